// Edit > Resize: the dialog that chooses the new size of the picture or of
// the selection area (typed, preset, or by ratio sliders, keeping the
// aspect ratio when asked), and the command that resamples.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 164.
void ResizeCommand();

// The template, for the tests that look at every dialog.
const platform::DialogTemplate& ResizeDialogTemplate();

std::intptr_t RESIZEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam);
