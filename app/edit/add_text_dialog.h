// Add Text (command 169): a text drawn into a detached selection area over
// the current picture with a chosen font, colours, alignment and direction,
// then applied or discarded like any detached area.
#pragma once

#include "platform/platform.h"

#include <cstdint>

void AddTextCommand();

std::intptr_t TADDTEXTDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam);
