// A template dialog's controls coloured as the program asks (see
// platform/control_colors.h).
#pragma once

#include "platform/platform.h"

class QWidget;

namespace platform::qt {

// Asks for the colours of a control of `kind` (or, with `isDialog`, of the
// dialog itself) and gives them to `widget`. Colours come from the style's
// palette; a text that would not stand out from its background keeps the
// style's own colours.
void ApplyControlColors(QWidget* widget, ControlKind kind, bool isDialog);

} // namespace platform::qt
