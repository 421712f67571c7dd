/*
 * Keeps the picture's unsaved-change flag in one file-local boolean and forwards repaints to
 * RepaintAll.
 */
#include "app/document.h"

#include "app/window/display.h"

namespace {
bool imageChanged = false;
}

void MarkChanged() { imageChanged = true; }
bool IsImageChanged() { return imageChanged; }
void SetImageChanged(bool changed) { imageChanged = changed; }

void RepaintPicture(bool erase) { RepaintAll(erase); }
