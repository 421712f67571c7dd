// The main window's picture: banded painting, the image palette, the scroll
// state, the title, and how the window sizes and places itself for the
// picture it shows.
#pragma once

#include "image/dib_image.h"
#include "platform/platform.h"

struct ScrollState {
    int pageX = 0, pageY = 0;
    int posX = 0, posY = 0; // picture co-ordinate at the client's left and top edge
    int maxX = 0, maxY = 0;
    bool barsShown = true;  // positions live in the window's scroll bars
};
const ScrollState& Scroll();

void GetScrollPosition(int& x, int& y);
void SetScrollPosition(int x, int y);
void SetScrollRange(int maxX, int maxY);
void ShowScrollBars(bool show);
void SetPageSteps(int x, int y);
// Codes of platform::ScrollCode; moves the pixels and repaints the strip.
void ScrollHorizontal(int code, int thumb);
void ScrollVertical(int code, int thumb);
void ScrollBy(int dx, int dy);
// The mouse wheel: `delta` in platform::kWheelNotch units per notch away
// from the user; sideways with Shift held.
void ScrollByWheel(int delta, bool sideways);
// Client point to picture pixel (at any zoom; may lie outside the picture).
void ClientToPicture(int& x, int& y);
// The client rectangle that shows the picture's pixels from (left, top) up
// to but not including (right, bottom), before any cut to the picture.
platform::WindowRect PictureToClientRect(int left, int top, int right, int bottom);

// ---- Zoom: the display only, the picture's pixels never change --------------
// Device pixels per picture pixel: 1 (100 %) shows each picture pixel on
// one pixel of the screen, also on a screen whose desktop scales by 2.
double Zoom();
// The picture's size on the client at the current zoom.
int DisplayWidth();
int DisplayHeight();
// Sets the zoom (held to the steps' range), keeping the picture point under
// the client point (x, y) where it is; repaints.
void SetZoomAbout(double zoom, int clientX, int clientY);
// The next step up or down from the current zoom, about the client's centre.
void ZoomIn();
void ZoomOut();
// Whether a step up (1) or down (-1) is left.
bool CanZoom(int direction);
void ZoomActualSize();
// The zoom at which the whole picture fits the client.
void ZoomToFit();
// Whether that zoom differs from the current one (else Fit to window has
// nothing to do).
bool CanZoomToFit();
// Ctrl+wheel: a step a notch, about the client point (x, y).
void ZoomByWheel(int delta, int clientX, int clientY);
// The zoom commands (cmd::kZoomIn ... kZoomFit); nothing without a picture.
void ZoomCommand(int command);

// The paint message's body (device context and update rectangle).
void PaintMain(platform::DeviceContext dc, const platform::WindowRect& update);
// Command 197: repaint a band the device refused, in quarters.
void RepaintInQuarters(std::intptr_t bandParam);
// Realises `palette` (default: the current picture's) for `window`
// (default: the main window); true when the system palette changed.
bool RealizeImagePalette(platform::WindowId window = 0, const LogicalPalette* palette = nullptr);
void RepaintAll(bool erase);
void PlaceWindow();
// The client changed size: placed again, or once the user chose a zoom only
// the scroll ranges follow and the view stays where it is.
void FollowClientSize();
void MeasureMenuWidths();
void UpdateTitle();
bool PaintSuppressed();
// The minimised window's face: a thumbnail of the picture (setting
// ShowThumbsIcon), else the program's icon.
void PaintIconThumbnail();

// What the selection area tells the painter (installed by the selection
// area; without it there is no area).
struct AreaDisplayHooks {
    bool (*detached)() = nullptr;  // a detached area floats over the picture
    Rect (*pictureRect)() = nullptr; // its rectangle in picture co-ordinates
    bool (*tracking)() = nullptr;  // being sized, moved or dragged (the title shows it)
    bool (*transient)() = nullptr; // its transient repaint state: not drawn
};
void SetAreaDisplayHooks(const AreaDisplayHooks& hooks);
// Called after each placement so that the toolbar follows the window.
void SetToolbarFollowHook(void (*follow)());
