// Options > Jpeg I/O... (dialog 40): the JPEG writer's quality, entropy
// optimisation and grayscale, and the reader's two decompression sets
// (Normal and Preview), one shown at a time.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 116 (owner: the main window) and the multiple-open dialog's
// "Setup" for batch compression (owner: that dialog).
void JpegOptionsCommand(platform::WindowId owner);

std::intptr_t JODLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                        std::intptr_t lParam);
