// The picture the window shows and the commands edit, as the commands and
// dialogs see it: the picture, whether it differs from its file, and the
// repaint after its pixels changed. The window's own code (app/window/)
// keeps the rest; nothing outside it needs the main window's header.
#pragma once

#include "services/app_state.h"

// The picture differs from its file.
void MarkChanged();
bool IsImageChanged();
void SetImageChanged(bool changed);

// Shows the picture again after its pixels or colours changed; `erase`
// clears the window first (the picture got smaller or moved).
void RepaintPicture(bool erase);
