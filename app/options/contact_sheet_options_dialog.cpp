/*
 * Runs the modal Contact Sheet Options dialog. It loads the sheet size option, the caption text
 * settings and three colours, and writes them back only on OK. While the dialog is open, the
 * colours live in a file-level copy. The colour buttons edit that copy through the colour picker
 * and invalidate their owner-drawn patch, which MsgDrawItem then paints from the same copy. Cancel
 * stores nothing, and the next opening reloads the copy from the settings.
 */
#include "app/options/contact_sheet_options_dialog.h"

#include "app/retouch/color_pickers.h"
#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "platform/text.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <iterator>
#include <string>

namespace {

using namespace platform;

// The font ids come from the shared font constants used by ShowFontStyle and ReadFontFields. The
// four size radio buttons must stay consecutive from kSize640 to kSize1280, with 128 and 129
// between, because the size index is their offset from kSize640.
enum : int {
    kForeground = 102,
    kTransparent = kFontTransparent,
    kBackground = 104,
    kForePatch = 105,
    kBackPatch = 106,
    kFace = kFontFace,
    kPoints = kFontPoints,
    kBold = kFontBold,
    kItalic = kFontItalic,
    kUnderline = kFontUnderline,
    kStrikeout = kFontStrikeout,
    kLeft = 121,
    kCenter = 122,
    kRight = 123,
    kSize640 = 127,
    kSize1280 = 130,
    kSheetPatch = 131,
    kSheetColor = 132,
    kHelp = 998,
};
constexpr int kHelpContactSheet = 39;

// Dialog 57.
constexpr ControlTemplate kContaControls[] = {
    {CtlGroupBox, -1, "Sheet size", 6, 4, 110, 62},
    {CtlRadioButton, kSize640, "640 x &480", 12, 16, 90, 10, CtlGroup},
    {CtlRadioButton, 128, "800 x &600", 12, 28, 90, 10},
    {CtlRadioButton, 129, "1024 x &768", 12, 40, 90, 10},
    {CtlRadioButton, kSize1280, "1280 x &1024", 12, 52, 90, 10},
    {CtlGroupBox, -1, "Sheet background", 122, 4, 110, 62},
    {CtlOwnerDraw, kSheetPatch, "", 130, 18, 94, 20},
    {CtlPushButton, kSheetColor, "Edit color", 130, 44, 94, 14, CtlGroup},
    {CtlGroupBox, -1, "Captions", 6, 70, 226, 150},
    {CtlStatic, -1, "&Name:", 12, 84, 40, 8},
    {CtlComboBox, kFace, "", 54, 82, 172, 90, CtlGroup | CtlSort},
    {CtlStatic, -1, "&Points:", 12, 100, 40, 8},
    {CtlComboBox, kPoints, "", 54, 98, 50, 90, CtlGroup},
    {CtlCheckBox, kBold, "B&old", 12, 116, 60, 10, CtlGroup},
    {CtlCheckBox, kItalic, "&Italic", 12, 128, 60, 10},
    {CtlCheckBox, kUnderline, "Under&line", 78, 116, 70, 10},
    {CtlCheckBox, kStrikeout, "Stri&keout", 78, 128, 70, 10},
    {CtlRadioButton, kLeft, "&Left", 156, 104, 60, 10, CtlGroup},
    {CtlRadioButton, kCenter, "&Center", 156, 116, 60, 10},
    {CtlRadioButton, kRight, "&Right", 156, 128, 60, 10},
    {CtlOwnerDraw, kForePatch, "", 12, 146, 60, 16},
    {CtlPushButton, kForeground, "&Foreground", 78, 147, 70, 14, CtlGroup},
    {CtlOwnerDraw, kBackPatch, "", 12, 168, 60, 16},
    {CtlPushButton, kBackground, "&Background", 78, 169, 70, 14, CtlGroup},
    {CtlCheckBox, kTransparent, "&Transparent text background", 12, 196, 200, 10, CtlGroup},
    {CtlDefPushButton, 1, "OK", 240, 8, 54, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 240, 26, 54, 14},
    {CtlPushButton, kHelp, "&Help", 240, 44, 54, 14},
};
constexpr DialogTemplate kContaDialog{"Contact Sheet Options", 302, 226, kContaControls,
                                      int(std::size(kContaControls))};
ORNIM_DIALOG_TEMPLATE(kContaDialog);

Backend& P() { return Current(); }

// The colours being edited; stored only by OK.
struct Colours {
    // Filled from the settings by InitDialog each time the dialog opens.
    ColorRef fore = 0, back = 0, sheet = 0;
} colours;

void InitDialog(WindowId dialog) {
    PlaceLargeDialog(dialog);
    const TextSettings& t = ContactText();
    // The size option is an index from 0 to 3 over the four radio buttons; an out-of-range value
    // shows 800 x 600, which is index 1.
    int dim = GetOption(Opt::ContaDim);
    if (dim < 0 || dim > 3)
        dim = 1;
    P().CheckRadioButton(dialog, kSize640, kSize1280, kSize640 + dim);
    // The checkbox means transparent while the setting means opaque, so the two are inverted. The
    // Background button is enabled only for opaque text.
    P().CheckDlgButton(dialog, kTransparent, t.opaque ? 0 : 1);
    P().EnableDlgItem(dialog, kBackground, t.opaque != 0);
    ShowFontStyle(dialog, t);
    // Alignment 1 is left, 2 is right and any other value is centered; Accept writes 0 for
    // centered.
    P().CheckRadioButton(dialog, kLeft, kRight,
                         t.alignment == 1 ? kLeft : t.alignment == 2 ? kRight : kCenter);
    colours = {t.foreColor, t.backColor, GetContactBackgroundSetting()};

    P().ResetItems(dialog, kFace);
    if (TextRenderer* text = Text())
        for (const std::string& family : text->FontFamilies())
            P().AddItemString(dialog, kFace, family);
    // A face stored with its foundry selects its family.
    const std::string family = FontFamilyName(t.faceName);
    // When the family is not in the list, the first entry of the sorted combo box is selected.
    int face = 0;
    for (int i = 0, n = P().GetItemCount(dialog, kFace); i < n; ++i)
        if (P().GetItemString(dialog, kFace, i) == family) {
            face = i;
            break;
        }
    P().SetItemSelection(dialog, kFace, face);
    FillPointSizes(dialog, t.points);
}

void Accept(WindowId dialog) {
    // Only the checked radio button writes the option, with its offset as the index: 1024 x 768,
    // id 129, stores 2.
    for (int id = kSize640; id <= kSize1280; ++id)
        if (P().IsDlgButtonChecked(dialog, id))
            SetOption(Opt::ContaDim, id - kSize640);
    TextSettings& t = ContactText();
    // The sheet colour goes to its own setting, while foreground and background go into the
    // caption text settings.
    SetContactBackgroundSetting(colours.sheet);
    t.foreColor = colours.fore;
    t.backColor = colours.back;
    ReadFontFields(dialog, t);
    t.alignment = P().IsDlgButtonChecked(dialog, kLeft) ? 1 : P().IsDlgButtonChecked(dialog, kRight) ? 2 : 0;
}

void Choose(WindowId dialog, ColorRef& colour, int patch) {
    // The colour is edited in place, and the patch is repainted only when the picker returns true.
    if (PickColor(dialog, colour))
        P().InvalidateDlgItem(dialog, patch);
}

void PaintPatch(const DrawItemInfo& item) {
    // Any control other than the two caption patches is painted with the sheet colour, which
    // covers kSheetPatch.
    const ColorRef c = item.control == kForePatch   ? colours.fore
                       : item.control == kBackPatch ? colours.back
                                                    : colours.sheet;
    PaintFramedPatch(item, MakeColor(RefRed(c), RefGreen(c), RefBlue(c)));
}

} // namespace

std::intptr_t CONTADLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam) {
    if (msg == MsgInitDialog) {
        InitDialog(dialog);
        return 1;
    }
    if (msg == MsgDrawItem) {
        // For owner-drawn items, lParam carries a pointer to the DrawItemInfo describing the
        // control to paint.
        PaintPatch(*reinterpret_cast<const DrawItemInfo*>(lParam));
        return 1;
    }
    // Only button clicks are handled here; notifications from the font combo boxes fall through
    // unhandled.
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case kForeground:
        Choose(dialog, colours.fore, kForePatch);
        return 1;
    case kBackground:
        Choose(dialog, colours.back, kBackPatch);
        return 1;
    case kSheetColor:
        Choose(dialog, colours.sheet, kSheetPatch);
        return 1;
    case kTransparent:
        // Transparent text needs no background colour, so its button follows the checkbox.
        P().EnableDlgItem(dialog, kBackground, !P().IsDlgButtonChecked(dialog, kTransparent));
        return 1;
    case 1:
        // Accept runs before the dialog ends, while its controls can still be read.
        Accept(dialog);
        EndLargeDialog(dialog, 1);
        return 1;
    case 2:
        EndLargeDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kHelpContactSheet);
        return 1;
    default:
        return 0;
    }
}

void ContactSheetOptionsCommand(WindowId owner) {
    // The dialog's result is ignored, because OK has already stored the settings.
    P().DialogBox(owner ? owner : MainWindow(), kContaDialog, CONTADLGPROC, 0);
}
