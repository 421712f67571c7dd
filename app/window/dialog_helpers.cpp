/*
 * Implements the dialog pieces the header lays out. A shared rename procedure is called by each
 * rename dialog with its own name, help topic and store function. The file also paints framed
 * colour patches, ends dialogs after storing their position, and fills and reads the font fields
 * of text dialogs through the platform backend.
 */
#include "app/window/dialog_helpers.h"

#include "app/window/help.h"
#include "settings/settings.h"

using namespace platform;

std::intptr_t RenameDialogProc(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                               const std::string& name, int helpTopic,
                               void (*store)(const std::string& newName)) {
    Backend& p = Current();
    if (msg == MsgInitDialog) {
        p.SetDlgItemText(dialog, kRenameOldName, name);
        p.SetDlgItemText(dialog, kRenameNewName, name);
        p.SetDlgItemFocus(dialog, kRenameNewName);
        return 1;
    }
    // After initialisation only button clicks matter: the notification code is in the high 16 bits
    // of wParam and the control id in the low 16.
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case 1: {
        const std::string newName = p.GetDlgItemText(dialog, kRenameNewName);
        // An empty name leaves the dialog open and unchanged, so the user can correct it.
        if (newName.empty())
            return 1; // a name is never empty
        // store runs before the dialog ends and gets the field's text; the name argument itself is
        // never changed here.
        store(newName);
        p.EndDialog(dialog, 1);
        return 1;
    }
    case 2:
        p.EndDialog(dialog, 2);
        return 1;
    case kRenameHelp:
        OpenHelp(helpTopic);
        return 1;
    default:
        return 0;
    }
}

void PaintFramedPatch(const DrawItemInfo& item, std::uint32_t colour) {
    // Colour 0 fills the whole rectangle first, and the inner fill then leaves a one-pixel ring of
    // it. For example, a rect (0,0,20,10) is filled again at (1,1,19,9).
    Current().FillRect(item.dc, item.rect, 0); // the frame
    const WindowRect inner{item.rect.left + 1, item.rect.top + 1, item.rect.right - 1,
                           item.rect.bottom - 1};
    Current().FillRect(item.dc, inner, colour);
}

void EndSmallDialog(WindowId dialog, int result) {
    // The position is read while the dialog still exists, before EndDialog closes it.
    RememberSmallDialogPos(dialog);
    Current().EndDialog(dialog, result);
}

void EndLargeDialog(WindowId dialog, int result) {
    RememberLargeDialogPos(dialog);
    Current().EndDialog(dialog, result);
}

void FillPointSizes(WindowId dialog, int points) {
    Backend& p = Current();
    p.ResetItems(dialog, kFontPoints);
    // The list gets one item per size from kMinFontPoints to kMaxFontPoints, so a size's item
    // index is its value minus kMinFontPoints.
    for (int size = kMinFontPoints; size <= kMaxFontPoints; ++size)
        p.AddItemString(dialog, kFontPoints, std::to_string(size));
    if (points < kMinFontPoints || points > kMaxFontPoints)
        points = 10;
    // For example, 12 points selects index 8, and an out-of-range 200 falls back to 10, which is
    // index 6.
    p.SetItemSelection(dialog, kFontPoints, points - kMinFontPoints);
}

void ShowFontStyle(WindowId dialog, const TextSettings& t) {
    Backend& p = Current();
    p.CheckDlgButton(dialog, kFontBold, t.bold ? 1 : 0);
    p.CheckDlgButton(dialog, kFontItalic, t.italic ? 1 : 0);
    p.CheckDlgButton(dialog, kFontUnderline, t.underline ? 1 : 0);
    p.CheckDlgButton(dialog, kFontStrikeout, t.strikeout ? 1 : 0);
}

void ReadFontFields(WindowId dialog, TextSettings& t) {
    Backend& p = Current();
    const int face = p.GetItemSelection(dialog, kFontFace);
    // A selection below 0 means none is chosen, and the face already in t is kept. A chosen face
    // is cut to kFaceMaxChars characters.
    if (face >= 0)
        t.faceName = p.GetItemString(dialog, kFontFace, face).substr(0, TextSettings::kFaceMaxChars);
    const int points = p.GetItemSelection(dialog, kFontPoints);
    if (points >= 0)
        t.points = kMinFontPoints + points;
    t.bold = p.IsDlgButtonChecked(dialog, kFontBold) ? 1 : 0;
    t.italic = p.IsDlgButtonChecked(dialog, kFontItalic) ? 1 : 0;
    t.underline = p.IsDlgButtonChecked(dialog, kFontUnderline) ? 1 : 0;
    t.strikeout = p.IsDlgButtonChecked(dialog, kFontStrikeout) ? 1 : 0;
    // opaque is the inverse of the transparent box: a checked box gives 0.
    t.opaque = p.IsDlgButtonChecked(dialog, kFontTransparent) ? 0 : 1;
}
