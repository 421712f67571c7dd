// Pieces several dialogs share: the layout and procedure of a rename dialog,
// colour patches, ending a dialog where it will open again, the font fields
// of the dialogs that set up a text.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <string>

struct TextSettings;

// The rename dialog: the current name in static kRenameOldName, the new name
// in edit kRenameNewName, then OK, Cancel and Help.
inline constexpr int kRenameOldName = 101;
inline constexpr int kRenameNewName = 102;
inline constexpr int kRenameHelp = 998;
inline constexpr int kRenameDialogHeight = 70;

// The width of a rename dialog whose two name fields are `fieldWidth` wide.
constexpr int RenameDialogWidth(int fieldWidth) { return 76 + fieldWidth + 8; }

// The controls of a rename dialog: the names `fieldWidth` wide, the three
// buttons `buttonWidth` wide, spread evenly over the dialog's width.
constexpr std::array<platform::ControlTemplate, 7> RenameControls(int fieldWidth,
                                                                  int buttonWidth) {
    using namespace platform;
    const int gap = (RenameDialogWidth(fieldWidth) - 16 - 3 * buttonWidth) / 2;
    const int step = buttonWidth + gap;
    return {{
        {CtlStatic, -1, "Current name:", 8, 10, 64, 10},
        {CtlStatic, kRenameOldName, "", 76, 10, fieldWidth, 10},
        {CtlStatic, -1, "&New name:", 8, 28, 64, 10},
        {CtlEdit, kRenameNewName, "", 76, 26, fieldWidth, 12, CtlGroup},
        {CtlDefPushButton, 1, "OK", 8, 48, buttonWidth, 14, CtlGroup},
        {CtlPushButton, 2, "Cancel", 8 + step, 48, buttonWidth, 14},
        {CtlPushButton, kRenameHelp, "&Help", 8 + 2 * step, 48, buttonWidth, 14},
    }};
}

// The procedure of a rename dialog for `name`. The dialog opens with the
// name in both fields; OK with an empty field does nothing, OK with a name
// hands it to `store` and ends the dialog with 1; Cancel ends it with 2;
// Help opens `helpTopic`.
std::intptr_t RenameDialogProc(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                               const std::string& name, int helpTopic,
                               void (*store)(const std::string& newName));

// A colour patch (an owner-drawn control): a one-pixel black frame around
// `colour`.
void PaintFramedPatch(const platform::DrawItemInfo& item, std::uint32_t colour);

// End a dialog with `result`, remembering where it stands so that the next
// small (large) dialog opens there.
void EndSmallDialog(platform::WindowId dialog, int result);
void EndLargeDialog(platform::WindowId dialog, int result);

// The font fields of a text dialog: the face and point size lists, the
// style boxes and the transparent background box.
inline constexpr int kFontTransparent = 103;
inline constexpr int kFontFace = 115;
inline constexpr int kFontPoints = 116;
inline constexpr int kFontBold = 117;
inline constexpr int kFontItalic = 118;
inline constexpr int kFontUnderline = 119;
inline constexpr int kFontStrikeout = 120;
inline constexpr int kMinFontPoints = 4, kMaxFontPoints = 127;

// The point sizes into their list, `points` selected (10 when out of range).
void FillPointSizes(platform::WindowId dialog, int points);
// The bold, italic, underline and strikeout boxes checked as `t` has them.
void ShowFontStyle(platform::WindowId dialog, const TextSettings& t);
// The face (when one is selected), point size (likewise), styles and
// background of the fields into `t`.
void ReadFontFields(platform::WindowId dialog, TextSettings& t);
