// The colour pickers: the 24-bit colour dialog (three sliders and a swatch)
// and the palette dialog (the current picture's colour table as 16 x 16
// cells), the commands built on them (Palette entry, Background color) and
// their use by other dialogs (text colours, the contact sheet background).
#pragma once

#include "platform/platform.h"
#include "settings/settings.h"

#include <cstdint>

// The 24-bit dialog on `color` (red in the low byte); true with the new
// colour on OK, false (colour unchanged) otherwise.
bool PickColor(platform::WindowId owner, ColorRef& color);
// The palette dialog on the current picture, starting at `index` (0 when
// it is not an entry of the table); true with the chosen entry on OK.
bool PickPaletteIndex(platform::WindowId owner, int& index);
// The 24-bit dialog editing entry `index` of the current picture's colour
// table live; OK keeps the new colour (the picture is changed), Cancel puts
// the old one back.
bool EditPaletteEntry(int index);

// Command 185: pick an entry of a palette picture, then edit it.
void PaletteEntryCommand();
// Command 115: the background colour (true colour) or index (palette).
void BackgroundColorCommand();

std::intptr_t COLOR24DLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam);
std::intptr_t PALETTEDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam);

// ---- Shared by the two dialogs' files -------------------------------------------

// The dialogs were opened by command 115 or 185 rather than from another
// dialog: placed as small dialogs, the dropper allowed.
bool PickerFromMainWindow();
// The colour table the palette dialog and the live edit work on (the
// picture's own table as it was, while the picture may show another).
RgbQuad* PickerWorkTable();
