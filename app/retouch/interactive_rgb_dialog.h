// Interactive RGB (command 175): tone curves per channel, drawn by hand or
// from the function list of the settings, applied inside a retouch context.
#pragma once

#include "platform/platform.h"

#include <cstdint>

void InteractiveRgbCommand();

std::intptr_t IRGBDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam);
std::intptr_t NEWFUNCDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam);
// The templates, for whoever lists the dialogs: 48 and 49.
const platform::DialogTemplate& InteractiveRgbDialogTemplate();
const platform::DialogTemplate& FunctionDefinitionDialogTemplate();
