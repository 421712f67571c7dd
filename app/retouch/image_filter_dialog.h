// Retouch > Image filters: the dialog that edits the twenty filters of the
// filter table and tries them on the picture, and its rename dialog.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 186: pictures of at least 5 x 5 pixels, after the offer to apply
// a floating area. OK keeps the picture as the last Exec left it
// (undoable), Cancel restores it exactly.
void ImageFilterCommand();

// The filter shown when the dialog opens (it stays from one use to the next).
int CurrentFilterIndex();

std::intptr_t FILTERDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam);
std::intptr_t FILTERNAMEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t lParam);
