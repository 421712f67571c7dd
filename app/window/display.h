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
void ClientToPicture(int& x, int& y);

// The paint message's body (device context and update rectangle).
void PaintMain(platform::DeviceContext dc, const platform::WindowRect& update);
// Command 197: repaint a band the device refused, in quarters.
void RepaintInQuarters(std::intptr_t bandParam);
// Realises `palette` (default: the current picture's) for `window`
// (default: the main window); true when the system palette changed.
bool RealizeImagePalette(platform::WindowId window = 0, const LogicalPalette* palette = nullptr);
void RepaintAll(bool erase);
void PlaceWindow();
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
