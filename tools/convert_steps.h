// The operations ornim-convert applies between loading and saving, in the
// order of the command line. Each family of options (retouch, geometry ...)
// lives in a file of its own and is listed in ornim_convert.cpp.
#pragma once

#include "image/dib_image.h"

#include <functional>
#include <string>
#include <vector>

// One operation on the loaded picture: false on failure, with `error` set to
// a message that names the option.
using ConvertStep = std::function<bool(DIBImage& image, std::string& error)>;

struct ConvertOptionFamily {
    // Lines for --help, each ending with a newline.
    const char* help;
    // Looks at argv[i]: 0 when the option is not of this family; 1 when it
    // was taken (i advanced past its values, a step appended); -1 when it is
    // of this family but wrong (`error` says why).
    int (*parse)(int argc, char** argv, int& i, std::vector<ConvertStep>& steps,
                 std::string& error);
};
