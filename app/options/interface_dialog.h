// Options > Interface... (dialog 59): undo, the quantizing check at start,
// how the window follows the picture, the selection frame, the toolbar's
// legends, save questions, the icon, the full-screen view, where dropped
// files go, resizing on load, window position and the clipboard's format.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 194 (also the toolbar's "Interface options" button).
void InterfaceOptionsCommand();

std::intptr_t INTERFACEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                               std::intptr_t lParam);
