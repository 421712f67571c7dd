// The full-screen view: the current picture alone, centred on a black
// window over the whole screen the main window is on, scaled down (smoothly
// for true colour) when it is larger than that screen. It is also the
// slideshow's stage.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 144, the double click on the picture and the slideshow. Without
// a picture the view shows only black.
void EnterFullScreen();
// Every message box, a click or key in the view, and the slideshow.
void LeaveFullScreen();
// Shows the current picture again in the view (it was replaced); enters
// the view first when it is not shown.
void RepaintFullScreen();
platform::WindowId FullScreenWindow();

std::intptr_t FULLWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam);
// Paints the view into `dc` (0: the view's own context).
void PaintFullScreen(platform::DeviceContext dc);

// Where the picture lands in a view of `screenWidth` x `screenHeight`:
// pictures that fit keep their size, larger ones shrink keeping their
// shape; centred.
platform::WindowRect FullScreenPlacement(int width, int height, int screenWidth,
                                         int screenHeight);
