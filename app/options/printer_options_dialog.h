// "Printer Options": the horizontal and vertical print scale in percent,
// fitting to the page and centring on it.
#pragma once

#include "platform/platform.h"

std::intptr_t PRINTEROPTIONSDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                    std::intptr_t lParam);

// The menu's "&Printer..." command.
void PrinterOptionsCommand();
