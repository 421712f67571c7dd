// The selection area: a rectangle of the picture marked with the mouse and
// shown as an animated frame. While it only marks pixels it can be moved and
// sized; dragging inside it detaches its pixels into AreaImage(), which then
// floats over the picture until it is applied (pasted back) or discarded.
#pragma once

#include "image/dib_image.h"

// ---- What other commands ask -----------------------------------------------------

bool IsSelectionDefined();
bool IsSelectionDetached();
// Being sized, moved or dragged (the title shows the rectangle then).
bool IsAreaBeingDragged();
// The transient state while a dragged area's old place is repainted.
bool IsAreaMoveRepaint();

// The rectangle in picture co-ordinates, inclusive.
Rect GetSelectionRect();
// Places the rectangle and repaints the old and the new place of the area.
void SetSelectionRect(int left, int top, int right, int bottom);

// Copies the selected pixels into AreaImage(); with `cut` the place they
// leave is filled with the background and the picture before the cut is
// the undo step. False (after "Not enough memory !") when it cannot.
bool DetachSelection(bool cut);
// Pastes the detached area back into the picture at its place (clipped)
// and removes the selection; the picture before is the undo step.
void ApplySelection();
// Forgets the selection (the timer stops, the frame goes).
void RemoveSelection();
// Before an operation that works on the whole picture. Mode 1 asks
// "Apply detached selection area ?" about a detached area (Yes applies it,
// No discards it, Cancel returns false); mode 0 discards it without asking.
// A selection that is not detached is removed in both modes.
bool ResolveDetached(int mode);
// Command 167.
void DiscardSelection();
// Command 168: applies a detached area.
void ApplySelectionCommand();

// The picture an area-aware command (copy, cut, paste, resize, redimension,
// flips, rotations) works on: AreaImage() when a selection is defined
// (detached first, cutting when `cutOnDetach`), CurrentImage() without
// one, nullptr when the detach failed or while a mouse button still sizes,
// moves or drags the area (the command then does nothing).
DIBImage* AreaCommandTarget(bool cutOnDetach);
// After an operation changed the area's pixels in place (a flip): repaints it.
void RefreshArea();
// After an operation changed the area's size (a rotation): keeps the old
// centre and takes the new size.
void RecentreArea();

// A pasted or captured area placed with SetSelectionRect: a defined
// selection, detached when asked, with its frame animating.
void StartAreaTimer(bool detached);

// ---- The main window's messages ---------------------------------------------------

// `cutOnDetach` is true for the left button, false for the right.
void SelectionMouseDown(int clientX, int clientY, bool cutOnDetach);
void SelectionMouseUp(int clientX, int clientY);
void SelectionMouseMove(int clientX, int clientY);
// Timer 2, every 100 ms while a selection exists.
void SelectionTimerTick();
inline constexpr int kAreaTimer = 2;

// ---- Frame -------------------------------------------------------------------------

void EraseFrame();
void DrawFrame();
void RepaintAreaRect();
// ThickAreaFrame: 4 pixels wide (handles 9 x 9), else 1 (handles 3 x 3).
void SetFrameThickness(bool thick);

// Start-up and shutdown.
void InitSelection();
void FreeSelectionBrushes();

// Run at the end of an undo that exchanged whole pictures: a selection
// that is not detached goes; a detached area stays.
void ClearSelectionAfterUndo();
