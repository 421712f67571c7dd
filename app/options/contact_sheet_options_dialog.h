// Options > Contact Sheet... (dialog 57): the sheet size, its background,
// and the captions' font, colours and alignment.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 119 (owner: the main window) and the multiple-open dialog's
// "Setup" (owner: that dialog).
void ContactSheetOptionsCommand(platform::WindowId owner);

std::intptr_t CONTADLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam);
