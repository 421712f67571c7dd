// File > Multiple open... (dialog 58): files picked from folders into a
// list, with a preview, saved to or read from list files, and sent to a
// slideshow, a contact sheet, batch compression or the printer.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

// Command 190. On OK the batch list holds the chosen files and the main
// window gets command 801.
void MultipleOpenCommand();

std::intptr_t MULTOPENDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam);

// True when the file name `name` matches one of the ';'-separated patterns
// ("*.jpg;*.jpeg"), whatever the letter case; "*.*" matches every name,
// also one without a dot.
bool MatchesTypePattern(const std::string& name, const std::string& patterns);
