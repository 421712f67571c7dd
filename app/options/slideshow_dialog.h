// Options > Slideshow... (dialog 37): cycling, full screen, and whether a
// slide's pause ends after a delay or on a click.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string_view>

// Command 117 (owner: the main window) and the multiple-open dialog's
// "Setup" (owner: that dialog).
void SlideshowOptionsCommand(platform::WindowId owner);

std::intptr_t SLIDEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam);

// The delay field's number: 0..32767 with blanks around it; -1 for any
// other text.
int ParseSlideDelay(std::string_view text);
