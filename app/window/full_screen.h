// The full-screen view: the current picture alone, centred on a black
// window over the whole screen the main window is on, scaled down (smoothly
// for true colour) when it is larger than that screen. It is also the
// slideshow's stage.
#pragma once

#include "image/dib_image.h"
#include "platform/platform.h"

#include <cstdint>

// Command 144, the double click on the picture and the slideshow. Without
// a picture the view shows only black.
void EnterFullScreen();
// Every message box, a click or key in the view, and the slideshow.
void LeaveFullScreen();
// Shows the current picture again in the view (it was replaced); enters
// the view first when it is not shown. The copy kept of the picture before
// is dropped; `prepared`, when given, is the current picture already made
// the size the view shows it (by FullScreenCopy) and is taken when it is of
// that size.
void RepaintFullScreen(DIBImage* prepared = nullptr);
// The size of the view's inside while it is shown, else an empty rectangle.
platform::WindowRect FullScreenClientRect();
// Makes into `copy` the picture as a view of `screenWidth` x `screenHeight`
// shows it: shrunk to fit, averaging true colour. False when the picture
// fits as it is or no copy could be made. Uses nothing but the two
// pictures, so it runs on any thread.
bool FullScreenCopy(DIBImage& picture, int screenWidth, int screenHeight, DIBImage& copy);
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
