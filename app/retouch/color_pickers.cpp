/*
 * Provides a 24-bit colour picker with red, green and blue sliders and an owner-drawn swatch. It
 * is used both to pick a colour and to edit one entry of a palette picture's colour table live.
 * The dialog reads and writes the file-level pickedColor. EditPaletteEntry copies the picture's
 * table into workTable and sets editEntryMode, so each slider change is pushed into the picture,
 * and the old entry is put back on Cancel. PaletteEntryCommand and BackgroundColorCommand hold a
 * FromMainWindow scope, which decides whether the dialog placement helpers run.
 */
#include "app/retouch/color_pickers.h"

#include "app/document.h"
#include "app/edit/floating_area.h"
#include "app/retouch/scroll_control.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "services/app_state.h"

#include <iterator>

namespace {

using namespace platform;

enum : int {
    kRedBar = 101,
    kGreenBar = 102,
    kBlueBar = 103,
    kRedText = 104,
    kGreenText = 105,
    kBlueText = 106,
    kSwatch = 120,
    kHelp = 998,
};
constexpr int kHelpColor24 = 40;

// Dialog 51.
constexpr ControlTemplate kColor24Controls[] = {
    {CtlStatic, -1, "Red", 6, 8, 30, 8},
    {CtlHScrollBar, kRedBar, "", 38, 7, 120, 10, CtlGroup},
    {CtlStatic, kRedText, "0", 162, 8, 20, 8, CtlRight},
    {CtlStatic, -1, "Green", 6, 24, 30, 8},
    {CtlHScrollBar, kGreenBar, "", 38, 23, 120, 10, CtlGroup},
    {CtlStatic, kGreenText, "0", 162, 24, 20, 8, CtlRight},
    {CtlStatic, -1, "Blue", 6, 40, 30, 8},
    {CtlHScrollBar, kBlueBar, "", 38, 39, 120, 10, CtlGroup},
    {CtlStatic, kBlueText, "0", 162, 40, 20, 8, CtlRight},
    {CtlOwnerDraw, kSwatch, "", 6, 56, 176, 30},
    {CtlDefPushButton, 1, "OK", 190, 6, 50, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 190, 24, 50, 14},
    {CtlPushButton, kHelp, "&Help", 190, 42, 50, 14},
};
constexpr DialogTemplate kColor24Dialog{"Select 24-bit Color", 248, 94, kColor24Controls,
                                        int(std::size(kColor24Controls))};
ORNIM_DIALOG_TEMPLATE(kColor24Dialog);

Backend& P() { return Current(); }

// The pickers' state.
RgbQuad pickedColor;          // the colour in the 24-bit dialog
// Set only while EditPaletteEntry's dialog runs; ShowEditedEntry does nothing at any other time.
bool editEntryMode = false;   // ... which edits entry editIndex of the picture's table
int editIndex = 0;
bool fromMainWindow = false;  // opened by command 115 or 185
// A working copy of the picture's colour table, also exposed through PickerWorkTable.
RgbQuad workTable[256];
ScrollControl bars[3];        // red, green, blue

// Sets fromMainWindow for the length of a command.
class FromMainWindow {
public:
    FromMainWindow() { fromMainWindow = true; }
    // The destructor clears the flag on every exit path, including early returns. Copying is
    // deleted so that only one object resets it.
    ~FromMainWindow() { fromMainWindow = false; }
    FromMainWindow(const FromMainWindow&) = delete;
    FromMainWindow& operator=(const FromMainWindow&) = delete;
};

// Maps slider index 0, 1 and 2 to the red, green and blue byte of pickedColor. The byte is
// returned by reference so the scroll handler can write through it.
std::uint8_t& Channel(int bar) {
    return bar == 0 ? pickedColor.red : bar == 1 ? pickedColor.green : pickedColor.blue;
}

// The live edit: the work table with the new colour becomes the picture's.
void ShowEditedEntry() {
    DIBImage& image = CurrentImage();
    // An index outside the picture's colour count is ignored, so workTable is never written out of
    // range.
    if (!editEntryMode || editIndex < 0 || editIndex >= image.GetNumColors())
        return;
    workTable[editIndex] = pickedColor;
    workTable[editIndex].reserved = 0;
    // The whole work table is set each time, so the picture shows the edit while the slider moves.
    image.SetColorTable(workTable);
    RepaintPicture(false);
}

void PaintSwatch(const DrawItemInfo& item) {
    const std::uint32_t colour = MakeColor(pickedColor.red, pickedColor.green, pickedColor.blue);
    if (IsPaletteDisplay()) {
        // The swatch's one colour realised, so that the fill finds it.
        const PaletteEntry entry{pickedColor.red, pickedColor.green, pickedColor.blue, 0};
        P().SelectPalette(item.dc, &entry, 1, false);
        P().RealizePalette(item.dc);
    }
    P().FillRect(item.dc, item.rect, colour);
}

void EndWith(WindowId dialog, int result) {
    if (fromMainWindow)
        RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

bool PickerFromMainWindow() { return fromMainWindow; }

RgbQuad* PickerWorkTable() { return workTable; }

std::intptr_t COLOR24DLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog:
        // PlaceSmallDialog runs only when the dialog was opened by one of the two main-window
        // commands.
        if (fromMainWindow)
            PlaceSmallDialog(dialog);
        for (int i = 0; i < 3; ++i)
            bars[i].Attach(dialog, kRedBar + i, kRedText + i, 0, 255, Channel(i), 8);
        return 1;
    case MsgDrawItem:
        PaintSwatch(*reinterpret_cast<const DrawItemInfo*>(lParam));
        return 1;
    case MsgHScroll: {
        const int control = ScrollParamControl(lParam);
        if (control < kRedBar || control > kBlueBar)
            return 0;
        ScrollControl& bar = bars[control - kRedBar];
        bar.OnScroll(int(wParam), ScrollParamThumb(lParam));
        // The swatch repaint and the live table update happen only when the new bar position
        // actually changes the channel.
        if (Channel(control - kRedBar) != std::uint8_t(bar.Pos())) {
            Channel(control - kRedBar) = std::uint8_t(bar.Pos());
            P().InvalidateDlgItem(dialog, kSwatch);
            ShowEditedEntry();
        }
        return 1;
    }
    case MsgCommand:
        if ((wParam >> 16) != NotifyClicked)
            return 0;
        switch (int(wParam & 0xFFFF)) {
        case 1:
        case 2:
            EndWith(dialog, int(wParam & 0xFFFF));
            return 1;
        case kHelp:
            OpenHelp(kHelpColor24);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

bool PickColor(WindowId owner, ColorRef& color) {
    pickedColor = RgbQuad{std::uint8_t(RefBlue(color)), std::uint8_t(RefGreen(color)),
                          std::uint8_t(RefRed(color)), 0};
    // color is written back only on OK. Any other result leaves it unchanged and returns false.
    if (P().DialogBox(owner ? owner : MainWindow(), kColor24Dialog, COLOR24DLGPROC, 0) != 1)
        return false;
    color = MakeColorRef(pickedColor.red, pickedColor.green, pickedColor.blue);
    return true;
}

bool EditPaletteEntry(int index) {
    DIBImage& image = CurrentImage();
    // An empty picture counts as zero colours, so every index is rejected.
    const int count = image.HasImage() ? image.GetNumColors() : 0;
    if (index < 0 || index >= count)
        return false;
    image.CopyColorTableTo(workTable);
    // The old entry is kept for Cancel, because the slider changes have already reached the
    // picture by then.
    const RgbQuad old = workTable[index];
    pickedColor = old;
    editIndex = index;
    editEntryMode = true;
    const int result = P().DialogBox(MainWindow(), kColor24Dialog, COLOR24DLGPROC, 0);
    // Cleared before the result is checked, so later picker dialogs do not touch the table.
    editEntryMode = false;
    // On OK the picture already holds the new colour, so only the changed mark is left to set.
    if (result == 1) {
        MarkChanged();
        return true;
    }
    workTable[index] = old;
    image.SetColorTable(workTable);
    RepaintPicture(false);
    return false;
}

namespace {

// The background index as the palette dialog starts from it.
int StartIndex(const DIBImage& image) {
    const int index = image.GetBackgroundIndex();
    // A background index outside the table, including a negative one, starts the choice at entry
    // 0.
    return index < 0 || index >= image.GetNumColors() ? 0 : index;
}

} // namespace

void PaletteEntryCommand() {
    DIBImage& image = CurrentImage();
    // The command needs a palette picture, and a floating area must be applied first; otherwise it
    // ends without a message.
    if (!image.HasImage() || image.IsTrueColor() || !ApplyFloatingAreaFirst())
        return;
    FromMainWindow scope;
    int index = StartIndex(image);
    if (PickPaletteIndex(MainWindow(), index))
        EditPaletteEntry(index);
}

void BackgroundColorCommand() {
    DIBImage& image = CurrentImage();
    FromMainWindow scope;
    // With no picture or a true-colour one, the background is an RGB value chosen in the 24-bit
    // picker and also stored as a setting. A palette picture gets a table index instead.
    if (!image.HasImage() || image.IsTrueColor()) {
        const ColorValue c = image.GetBackgroundColor();
        ColorRef ref = MakeColorRef(RedOf(c), GreenOf(c), BlueOf(c));
        if (PickColor(MainWindow(), ref)) {
            image.SetBackgroundColor(MakeColor(RefRed(ref), RefGreen(ref), RefBlue(ref)));
            SetBackgroundColorSetting(image.GetBackgroundColor());
        }
        return;
    }
    int index = StartIndex(image);
    if (PickPaletteIndex(MainWindow(), index))
        image.SetBackgroundIndex(index);
}
