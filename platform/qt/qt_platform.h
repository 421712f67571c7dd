// The Qt backend as the program sees it: no Qt header, only a way to make
// one. The backend owns the application object; make it before any window
// and keep it until the program ends.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace platform::qt {

// Creates the toolkit's application object (unless one exists) and the
// backend over it. The display class can be forced with the environment
// variable ORNIM_DISPLAY ("palette", "16" or "true").
std::unique_ptr<Backend> CreateQtBackend(int& argc, char** argv);

} // namespace platform::qt

// The same for the viewer, which loads the backend as a module and finds
// it by this name; the caller owns the result.
extern "C" platform::Backend* OrnimCreateQtBackend(int* argc, char** argv);
