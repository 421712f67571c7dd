// Edit > Capture: the whole desktop, the active window or its client area,
// copied after the main window has got out of the way and brought in like
// a paste: as the picture when none is shown, else as a floating area.
#pragma once

#include "image/dib_image.h"
#include "platform/platform.h"

#include <cstdint>
#include <vector>

// The main window's timer that runs the capture once the other windows
// have repainted.
inline constexpr int kCaptureTimer = 10;
inline constexpr int kCaptureDelayMs = 3000;

// Commands 145 (active window), 146 (its client area), 148 (desktop):
// minimises the main window and starts the timer.
void StartCapture(int command);
// The timer has fired: finds the rectangle of the command and captures it.
void CaptureByCommand();
// Captures `rect` (desktop co-ordinates, right and bottom exclusive as the
// platform gives them). The clamped corners count inclusively, as the
// capture always has: (right - left + 1) x (bottom - top + 1) pixels.
void CaptureRect(platform::WindowRect rect);
// Brings a captured picture in: scaled into a defined selection, floating
// over a shown picture, or as the picture itself.
void AttachCapturedBlock(DIBImage& captured);
