// The palette dialog: the current picture's colour table as 16 x 16 cells,
// one of which is chosen; while it is open the picture can show only the
// chosen entry's pixels in their colour (the rest masked black or white).
#include "app/retouch/color_pickers.h"

#include "app/document.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "resources/command_ids.h"
#include "services/app_state.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace platform;

// kGrid is the owner-drawn control that holds the 16 x 16 cells.
enum : int {
    kIndexText = 101,
    kColorText = 102,
    kMask = 103,
    kBlack = 104,
    kWhite = 105,
    kDropper = 106,
    kGrid = 120,
    kHelp = 998,
};
constexpr int kHelpPalette = 73;

// Dialog 50.
constexpr ControlTemplate kPaletteControls[] = {
    {CtlOwnerDraw, kGrid, "", 6, 6, 176, 176},
    {CtlStatic, -1, "Index:", 190, 6, 30, 8},
    {CtlStatic, kIndexText, "0", 222, 6, 30, 8},
    {CtlStatic, kColorText, "(0,0,0)", 190, 18, 66, 8},
    {CtlCheckBox, kMask, "Mask selection using:", 190, 34, 96, 10, CtlGroup},
    {CtlRadioButton, kBlack, "Black", 198, 46, 60, 10, CtlGroup},
    {CtlRadioButton, kWhite, "White", 198, 58, 60, 10},
    {CtlPushButton, kDropper, "Dropper", 190, 76, 54, 14, CtlGroup},
    {CtlDefPushButton, 1, "OK", 190, 132, 54, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 190, 150, 54, 14},
    {CtlPushButton, kHelp, "&Help", 190, 168, 54, 14},
};
constexpr DialogTemplate kPaletteDialog{"Select Color Palette Entry", 294, 188, kPaletteControls,
                                        int(std::size(kPaletteControls))};
ORNIM_DIALOG_TEMPLATE(kPaletteDialog);

Backend& P() { return Current(); }

// One shared state for the single dialog. pickedIndex carries the caller's index in and the choice
// out through PickPaletteIndex. width and height are refreshed at Init and on each paint, and
// Swatch and CellAt both use them.
struct Grid {
    bool locked = false; // the picture is locked while the dialog is open
    int count = 0;       // entries of the table
    int pickedIndex = 0;
    int width = 0, height = 0; // the grid control's client size
    std::vector<PaletteEntry> palette; // on palette displays: the picture's palette
} grid;

// Cell i's swatch: corner and size.
WindowRect Swatch(int i) {
    // Cell i sits at column i % 16 and row i / 16, and the swatch is inset 2 pixels on each side.
    // With width 160 and i = 17, the cell is 10 wide, x = 12 and the right edge is 18.
    const int x = 2 + (i % 16) * grid.width / 16, y = 2 + (i / 16) * grid.height / 16;
    return {x, y, x + grid.width / 16 - 4, y + grid.height / 16 - 4};
}

void ShowLabels(WindowId dialog) {
    // The labels read the work table, which holds the picture's own colours copied at Init, not
    // the masked table.
    const RgbQuad& c = PickerWorkTable()[grid.pickedIndex];
    P().SetDlgItemText(dialog, kIndexText, std::to_string(grid.pickedIndex));
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.red, c.green, c.blue);
    P().SetDlgItemText(dialog, kColorText, text);
}

// The picture's table: the work table, or with masking every entry black
// (or white) but the chosen one.
void ApplyMask() {
    DIBImage& image = CurrentImage();
    if (grid.count <= 0)
        return;
    const RgbQuad* work = PickerWorkTable();
    if (!GetOption(Opt::C8Mask)) {
        image.SetColorTable(work);
    } else {
        // With C8Black set the other entries become black; otherwise they become white.
        const std::uint8_t v = GetOption(Opt::C8Black) ? 0 : 255;
        RgbQuad shown[256];
        for (int i = 0; i < grid.count; ++i)
            shown[i] = RgbQuad{v, v, v, 0};
        // Only the chosen entry keeps its real colour, so only its pixels stay visible.
        shown[grid.pickedIndex] = work[grid.pickedIndex];
        image.SetColorTable(shown);
    }
    RepaintPicture(false);
}

// The size is taken from each draw, so hit testing follows the control's actual pixel size.
void Paint(const DrawItemInfo& item) {
    grid.width = item.rect.Width();
    grid.height = item.rect.Height();
    if (grid.count <= 0)
        return;
    // On palette displays, the picture's palette is selected into the device context first, so the
    // swatches show the picture's colours.
    if (!grid.palette.empty()) {
        P().SelectPalette(item.dc, grid.palette.data(), int(grid.palette.size()), false);
        P().RealizePalette(item.dc);
    }
    const RgbQuad* work = PickerWorkTable();
    for (int i = 0; i < grid.count; ++i)
        P().FillRect(item.dc, Swatch(i), MakeColor(work[i].red, work[i].green, work[i].blue));
    const WindowRect s = Swatch(grid.pickedIndex);
    // Draws a closed white frame 2 pixels outside the chosen swatch; the fifth point repeats the
    // first to close it.
    const int l = s.left - 2, t = s.top - 2, r = l + s.Width() + 3, b = t + s.Height() + 3;
    const int frame[] = {l, t, r, t, r, b, l, b, l, t};
    P().Polyline(item.dc, frame, 5, MakeColor(255, 255, 255), true);
}

void Select(WindowId dialog, int index) {
    grid.pickedIndex = index;
    // The grid is invalidated so the frame moves; the labels and the picture's mask follow the new
    // entry.
    P().InvalidateDlgItem(dialog, kGrid);
    ShowLabels(dialog);
    ApplyMask();
}

// The entry under a point of the grid, or -1.
int CellAt(std::intptr_t point) {
    const int x = PointParamX(point), y = PointParamY(point);
    // A grid smaller than 16 pixels in either direction, or a point outside the control, hits no
    // cell.
    if (grid.width < 16 || grid.height < 16 || x < 0 || y < 0 || x >= grid.width ||
        y >= grid.height)
        return -1;
    // The 2-pixel shift matches the swatch inset. With width 160 and x = 25, the column is 23 * 16
    // / 160 = 2.
    const int col = (x - 2) * 16 / grid.width, row = (y - 2) * 16 / grid.height;
    if (col < 0 || col > 15 || row < 0 || row > 15)
        return -1;
    const int index = row * 16 + col;
    // Cells past the table's size are empty. For a 16-colour picture, only row 0 can be chosen.
    return index < grid.count ? index : -1;
}

void Init(WindowId dialog) {
    DIBImage& image = CurrentImage();
    if (PickerFromMainWindow())
        PlaceSmallDialog(dialog);
    // The picture stays locked while the dialog is open. Without a picture, or if the lock fails,
    // count is 0 and the grid, labels and mask are left alone.
    grid.locked = image.HasImage() && image.Lock() != 0;
    grid.count = grid.locked ? image.GetNumColors() : 0;
    grid.palette.clear();
    if (grid.count > 0) {
        if (IsPaletteDisplay())
            if (const LogicalPalette* palette = image.GetHPalette())
                for (const LogicalPalette::Entry& e : palette->entries)
                    grid.palette.push_back({e.red, e.green, e.blue, e.flags});
        // The work table keeps the unmasked colours. End writes them back into the picture.
        image.CopyColorTableTo(PickerWorkTable());
    }
    const WindowRect r = P().GetDlgItemRect(dialog, kGrid);
    grid.width = r.Width();
    grid.height = r.Height();
    // An index from the caller that lies outside the table falls back to entry 0.
    if (grid.pickedIndex < 0 || grid.pickedIndex >= grid.count)
        grid.pickedIndex = 0;
    P().CheckDlgButton(dialog, kMask, GetOption(Opt::C8Mask) ? 1 : 0);
    P().CheckRadioButton(dialog, kBlack, kWhite, GetOption(Opt::C8Black) ? kBlack : kWhite);
    // The dropper is offered only when the dialog was opened from the main window.
    P().EnableDlgItem(dialog, kDropper, PickerFromMainWindow());
    if (grid.count > 0) {
        ShowLabels(dialog);
        ApplyMask();
    }
}

void End(WindowId dialog, int result) {
    DIBImage& image = CurrentImage();
    grid.palette.clear();
    if (grid.count > 0) {
        // Writing back the work table removes any mask before the picture is unlocked.
        image.SetColorTable(PickerWorkTable());
        RepaintPicture(false);
    }
    if (grid.locked)
        image.Unlock();
    grid.locked = false;
    if (PickerFromMainWindow())
        RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

std::intptr_t PALETTEDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog:
        Init(dialog);
        return 1;
    case MsgDrawItem:
        // lParam points to the control's draw information.
        Paint(*reinterpret_cast<const DrawItemInfo*>(lParam));
        return 1;
    case MsgLButtonDown:
    case MsgLButtonDblClk: {
        // For these mouse messages, wParam is taken as the id of the control that was clicked.
        if (int(wParam) != kGrid)
            return 0;
        const int index = CellAt(lParam);
        // A click that hits no cell is absorbed.
        if (index < 0)
            return 1;
        if (index != grid.pickedIndex)
            Select(dialog, index);
        // A double click selects the cell and closes the dialog as OK.
        if (msg == MsgLButtonDblClk)
            End(dialog, 1);
        return 1;
    }
    case MsgCommand:
        if ((wParam >> 16) != NotifyClicked)
            return 0;
        switch (int(wParam & 0xFFFF)) {
        case kMask:
            // The option is stored at once and the mask is reapplied, so the picture changes while
            // the dialog is still open.
            SetOption(Opt::C8Mask, P().IsDlgButtonChecked(dialog, kMask) ? 1 : 0);
            ApplyMask();
            return 1;
        case kBlack:
        case kWhite:
            // Both radio buttons land here, and the state of Black decides the colour.
            SetOption(Opt::C8Black, P().IsDlgButtonChecked(dialog, kBlack) ? 1 : 0);
            ApplyMask();
            return 1;
        case kDropper:
            // The dropper closes the dialog as Cancel, so PickPaletteIndex reports no choice. It
            // then posts the background pick command to the main window.
            End(dialog, 2);
            P().PostMessage({MainWindow(), MsgCommand, std::uintptr_t(cmd::kPickBackground), 0});
            return 1;
        case 1:
        case 2:
            End(dialog, int(wParam & 0xFFFF));
            return 1;
        case kHelp:
            OpenHelp(kHelpPalette);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// An owner of 0 means the main window. index is changed only when the dialog ends with OK.
bool PickPaletteIndex(WindowId owner, int& index) {
    grid.pickedIndex = index;
    if (P().DialogBox(owner ? owner : MainWindow(), kPaletteDialog, PALETTEDLGPROC, 0) != 1)
        return false;
    index = grid.pickedIndex;
    return true;
}
