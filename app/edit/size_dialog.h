// The size dialog of New and Redimension: a width and a height, typed or
// taken from preset sizes (the desktop and the largest client area are
// measured each time it opens).
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Shows the dialog with `width` x `height`; on OK (result 1) writes the
// chosen size back. In redimension mode the caption names the picture or,
// in area mode, the selection area.
int ShowSizeDialog(int& width, int& height, bool redimensionMode, bool areaMode);

// The template, for the tests that look at every dialog.
const platform::DialogTemplate& SizeDialogTemplate();

std::intptr_t SIZEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam);
