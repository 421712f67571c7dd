// The colours every dialog of the program asks for its controls.
#pragma once

#include "platform/control_colors.h"

// The reply to the control-colour request of any dialog: false (the
// desktop's own colours) where the 3-D controls library draws the dialogs,
// and for message boxes, edit fields, list boxes and scroll bars; else the
// window-text colour on the window colour, over a button-face background.
bool DialogColor(platform::ColorRequest kind, platform::ControlColors& colors);
// The same rule on a platform of `version` (major * 100 + minor).
bool DialogColorOn(int version, platform::ColorRequest kind, platform::ControlColors& colors);
