// Retouch > Macro retouch: the "Macro Retouch Setup" dialog (command 200,
// Ctrl+M), where the seventeen macros are chosen, renamed, edited, reset and
// run, and the one-keystroke run of the current macro (command 201, Ctrl+K).
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 201: runs the current macro on the shown picture as one change
// with one undo step. Escape (or command 600) between passes asks to cancel.
void RunCurrentMacro();
// Command 200: the dialog over the stored table; OK makes the macro chosen
// in the list the current one and stores the table; Exec and a double
// click also run it.
void MacroSetupCommand();

std::intptr_t ONEKEYDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam);
std::intptr_t KEYNAMEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam);
