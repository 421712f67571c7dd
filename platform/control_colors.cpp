/*
 * Keeps the one colour handler the program sets and asks it; with none set every request answers
 * false.
 */
#include "platform/control_colors.h"

namespace platform {

namespace {
ControlColorHandler colorHandler = nullptr;
}

void SetControlColorHandler(ControlColorHandler handler) { colorHandler = handler; }

bool AskControlColors(ColorRequest request, ControlColors& colors) {
    return colorHandler && colorHandler(request, colors);
}

} // namespace platform
