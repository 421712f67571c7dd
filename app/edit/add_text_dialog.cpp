/*
 * Runs the Add Text dialog. AddTextCommand clamps a rectangle (the selection, or 0..200 inclusive,
 * 201 by 201 pixels) to the picture, copies those pixels into the area image as a floating area,
 * keeps the rectangle and any colour table in `state`, and opens the modal dialog. While the
 * dialog is open, most changes of the text, font, style, colours or the four bars render again:
 * Render stores the controls into the shared text settings, copies the untouched pixels under the
 * rectangle into the area again, and draws the text on that copy, so one rendering never lands on
 * another. OK renders once more and stores; Cancel keeps only the typed text.
 */
#include "app/edit/add_text_dialog.h"

#include "app/document.h"
#include "app/edit/selection.h"
#include "app/retouch/color_pickers.h"
#include "app/retouch/scroll_control.h"
#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "retouch/draw_text.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace platform;

enum : int {
    kText = 101,
    kForeground = 102,
    kTransparent = kFontTransparent,
    kBackground = 104,
    kForePatch = 105,
    kBackPatch = 106,
    kLeftBar = 107,
    kLeftText = 108,
    kTopBar = 109,
    kTopText = 110,
    kWidthBar = 111,
    kWidthText = 112,
    kHeightBar = 113,
    kHeightText = 114,
    kFace = kFontFace,
    kPoints = kFontPoints,
    kBold = kFontBold,
    kItalic = kFontItalic,
    kUnderline = kFontUnderline,
    kStrikeout = kFontStrikeout,
    kLeft = 121,
    kCenter = 122,
    kRight = 123,
    kHorizontal = 124,
    kUp = 125,
    kDown = 126,
    kFontNote = 127,
    kSmooth = 128,
    kExec = 24,
    kHelp = 998,
};
// Help topic that the Help button opens.
constexpr int kHelpAddText = 32;
// The longest text the dialog takes, in bytes (cut at a character).
constexpr std::size_t kMaxText = 253;

// Dialog 54.
constexpr ControlTemplate kAddTextControls[] = {
    {CtlStatic, -1, "Te&xt:", 6, 8, 30, 8},
    {CtlEdit, kText, "", 38, 6, 246, 14, CtlGroup},
    {CtlGroupBox, -1, "Rectangle", 6, 26, 150, 70},
    {CtlStatic, -1, "Left", 12, 38, 30, 8},
    {CtlHScrollBar, kLeftBar, "", 44, 37, 80, 10, CtlGroup},
    {CtlStatic, kLeftText, "0", 126, 38, 26, 8, CtlRight},
    {CtlStatic, -1, "Top", 12, 52, 30, 8},
    {CtlHScrollBar, kTopBar, "", 44, 51, 80, 10, CtlGroup},
    {CtlStatic, kTopText, "0", 126, 52, 26, 8, CtlRight},
    {CtlStatic, -1, "Width", 12, 66, 30, 8},
    {CtlHScrollBar, kWidthBar, "", 44, 65, 80, 10, CtlGroup},
    {CtlStatic, kWidthText, "1", 126, 66, 26, 8, CtlRight},
    {CtlStatic, -1, "Height", 12, 80, 30, 8},
    {CtlHScrollBar, kHeightBar, "", 44, 79, 80, 10, CtlGroup},
    {CtlStatic, kHeightText, "1", 126, 80, 26, 8, CtlRight},
    {CtlGroupBox, -1, "Direction", 162, 26, 72, 50},
    {CtlRadioButton, kHorizontal, "&Horizontal", 168, 38, 62, 10, CtlGroup},
    {CtlRadioButton, kUp, "Vertical &Up", 168, 50, 62, 10},
    {CtlRadioButton, kDown, "Vertical &Down", 168, 62, 62, 10},
    {CtlGroupBox, -1, "Alignment", 240, 26, 56, 50},
    {CtlRadioButton, kLeft, "&Left", 246, 38, 46, 10, CtlGroup},
    {CtlRadioButton, kCenter, "&Center", 246, 50, 46, 10},
    {CtlRadioButton, kRight, "&Right", 246, 62, 46, 10},
    {CtlGroupBox, -1, "Font", 6, 100, 150, 98},
    {CtlStatic, -1, "&Name:", 12, 114, 30, 8},
    {CtlComboBox, kFace, "", 44, 112, 106, 90, CtlGroup | CtlSort},
    {CtlStatic, -1, "&Points:", 12, 130, 30, 8},
    {CtlComboBox, kPoints, "", 44, 128, 40, 90, CtlGroup},
    {CtlCheckBox, kBold, "B&old", 12, 146, 60, 10, CtlGroup},
    {CtlCheckBox, kItalic, "&Italic", 12, 158, 60, 10},
    {CtlCheckBox, kUnderline, "Under&line", 76, 146, 70, 10},
    {CtlCheckBox, kStrikeout, "Stri&keout", 76, 158, 70, 10},
    {CtlStatic, kFontNote, "", 12, 172, 140, 22},
    {CtlGroupBox, -1, "Colors", 162, 80, 134, 118},
    {CtlOwnerDraw, kForePatch, "", 168, 94, 40, 14},
    {CtlPushButton, kForeground, "&Foreground", 214, 94, 70, 14, CtlGroup},
    {CtlOwnerDraw, kBackPatch, "", 168, 114, 40, 14},
    {CtlPushButton, kBackground, "&Background", 214, 114, 70, 14, CtlGroup},
    {CtlCheckBox, kTransparent, "&Transparent text background", 168, 136, 124, 10, CtlGroup},
    {CtlCheckBox, kSmooth, "&Smooth edges", 168, 150, 124, 10, CtlGroup},
    {CtlDefPushButton, 1, "OK", 304, 6, 54, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 304, 24, 54, 14},
    {CtlPushButton, kExec, "&Exec", 304, 42, 54, 14},
    {CtlPushButton, kHelp, "&Help", 304, 60, 54, 14},
};
constexpr DialogTemplate kAddTextDialog{"Add Text", 366, 204, kAddTextControls,
                                        int(std::size(kAddTextControls))};
ORNIM_DIALOG_TEMPLATE(kAddTextDialog);

Backend& P() { return Current(); }

// Shared by AddTextCommand and the dialog procedure for one dialog's life. An empty table marks a
// true-colour picture for PaintPatch and ChooseColour.
struct State {
    Rect rect;                  // the text rectangle, inclusive, in the picture
    std::vector<RgbQuad> table; // palette pictures: their colour table
    ScrollControl bars[4];      // left, top, width, height
} state;

// `text` cut to at most kMaxText bytes, at a character's start.
std::string CutText(const std::string& text) {
    // Bytes matching 10xxxxxx (masked with 0xC0 they give 0x80) continue a UTF-8 character. Take a
    // 300-byte text whose byte 253 is the second byte of a two-byte character: n steps back to
    // 252, so 252 bytes are kept and the character is not split.
    if (text.size() <= kMaxText)
        return text;
    std::size_t n = kMaxText;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// The pixels of `r` of the current picture into the area image: in place
// when it has that size already, else in a new block.
bool CopyUnderArea(const Rect& r) {
    DIBImage& image = CurrentImage();
    DIBImage& area = AreaImage();
    // Corners count inclusively: left 10 to right 19 gives w 10.
    const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    if (w <= 0 || h <= 0)
        return false;
    // The rows can be copied in place only when the size and the pixel kind match, because the row
    // copy assumes both images use 3 or 1 bytes a pixel; otherwise CopyRectFrom builds a new
    // block.
    if (area.HasImage() && area.Width() == w && area.Height() == h &&
        area.IsTrueColor() == image.IsTrueColor()) {
        DibLock from(image), to(area);
        if (!from || !to)
            return false;
        // A 5-pixel-wide rectangle at left 4 of a true-colour picture copies 15 bytes from byte 12
        // of each row.
        const std::size_t bytes = std::size_t(w) * (image.IsTrueColor() ? 3 : 1);
        const std::size_t offset = std::size_t(r.left) * (image.IsTrueColor() ? 3 : 1);
        for (int y = 0; y < h; ++y)
            std::memcpy(area.RowPtr(y), image.RowPtr(r.top + y) + offset, bytes);
        return true;
    }
    return area.CopyRectFrom(image, r.left, r.top, r.right, r.bottom) != 0;
}

// Returns the first checked button in the id range, or `first` when none is checked, so an
// unchecked group reads as its first choice.
int Checked(WindowId dialog, int first, int last) {
    for (int id = first; id <= last; ++id)
        if (P().IsDlgButtonChecked(dialog, id))
            return id;
    return first;
}

// The dialog's state into the text settings.
void Store(WindowId dialog) {
    TextSettings& t = NormalText();
    t.text = CutText(P().GetDlgItemText(dialog, kText));
    ReadFontFields(dialog, t);
    // The radio order gives the direction: horizontal 0, up 1, down 2.
    t.direction = Checked(dialog, kHorizontal, kDown) - kHorizontal;
    const int align = Checked(dialog, kLeft, kRight);
    // The alignment codes do not follow the button order: left 1, right 2, centre 0.
    t.alignment = align == kLeft ? 1 : align == kRight ? 2 : 0;
    SetOption(Opt::SmoothText, P().IsDlgButtonChecked(dialog, kSmooth) ? 1 : 0);
}

// The text drawn afresh over the unchanged pixels of the rectangle.
void Render(WindowId dialog) {
    // With an empty text nothing is stored or drawn, and the area keeps its last rendering.
    if (P().GetDlgItemText(dialog, kText).empty())
        return;
    Store(dialog);
    BeginWait();
    // The original pixels are copied back first, so each rendering starts from a clean copy; if
    // the copy fails, the area is repainted as it was.
    if (CopyUnderArea(state.rect))
        DrawTextIntoImage(AreaImage(), NormalText(), nullptr, GetOption(Opt::SmoothText) != 0);
    EndWait();
    RepaintAreaRect();
    P().UpdateWindow(MainWindow());
}

// The bars' ranges keep the rectangle inside the picture.
void NarrowRanges() {
    // Each position bar stops where the current size still fits, and each size bar stops where the
    // current position still fits. In a 640-pixel-wide picture with width 200, left can go up to
    // 440; with left 100, width can go up to 540.
    const DIBImage& image = CurrentImage();
    const int w = image.Width(), h = image.Height();
    ScrollControl* b = state.bars;
    b[0].SetRange(0, w - b[2].Pos());
    b[1].SetRange(0, h - b[3].Pos());
    b[2].SetRange(1, w - b[0].Pos());
    b[3].SetRange(1, h - b[1].Pos());
}

// After a bar's gesture: the area moves to the bars' rectangle.
void MoveRectangle(WindowId dialog) {
    const ScrollControl* b = state.bars;
    // The bars hold left, top, width and height; the inclusive rectangle runs from left to left +
    // width - 1.
    const Rect moved{b[0].Pos(), b[1].Pos(), b[0].Pos() + b[2].Pos() - 1,
                     b[1].Pos() + b[3].Pos() - 1};
    // The area moves only after the new pixels are in. On failure the old rectangle is copied
    // back, so the area still matches state.rect.
    if (CopyUnderArea(moved)) {
        state.rect = moved;
        SetSelectionRect(moved.left, moved.top, moved.right, moved.bottom);
        Render(dialog);
    } else {
        ReportNoMemoryFor(dialog);
        CopyUnderArea(state.rect);
        Render(dialog);
        RepaintAreaRect();
    }
    // Every move changes the other bars' limits, so the ranges are narrowed again each time.
    NarrowRanges();
}

// Lists the renderer's font families (none without a renderer) and selects the installed family
// nearest to the stored face. When the stored face itself is missing, it notes which family stands
// in for it.
void InitFonts(WindowId dialog, const TextSettings& t) {
    P().ResetItems(dialog, kFace);
    if (TextRenderer* text = Text())
        for (const std::string& family : text->FontFamilies())
            P().AddItemString(dialog, kFace, family);
    bool installed = false;
    const std::string family = NearestFontFamily(t.faceName, &installed);
    for (int i = 0, n = P().GetItemCount(dialog, kFace); i < n; ++i)
        if (P().GetItemString(dialog, kFace, i) == family) {
            P().SetItemSelection(dialog, kFace, i);
            break;
        }
    if (!installed && !family.empty())
        P().SetDlgItemText(dialog, kFontNote,
                           "\"" + t.faceName + "\" is not installed: " + family + " is used.");
    FillPointSizes(dialog, t.points);
}

// Direction values other than 1 and 2 show as horizontal, and alignment values other than 1 and 2
// show as centre, matching the codes Store writes. The closing render shows the text in the area
// at once.
void Init(WindowId dialog) {
    PlaceLargeDialog(dialog);
    const TextSettings& t = NormalText();
    P().SetDlgItemText(dialog, kText, t.text);
    const DIBImage& image = CurrentImage();
    const Rect& r = state.rect;
    state.bars[0].Attach(dialog, kLeftBar, kLeftText, 0, image.Width(), r.left, 8);
    state.bars[1].Attach(dialog, kTopBar, kTopText, 0, image.Height(), r.top, 8);
    state.bars[2].Attach(dialog, kWidthBar, kWidthText, 1, image.Width(), r.right - r.left + 1, 8);
    state.bars[3].Attach(dialog, kHeightBar, kHeightText, 1, image.Height(),
                         r.bottom - r.top + 1, 8);
    NarrowRanges();
    // The Background button works only for opaque text; the Transparent box shows the opposite
    // state.
    P().EnableDlgItem(dialog, kBackground, t.opaque != 0);
    P().CheckDlgButton(dialog, kTransparent, t.opaque ? 0 : 1);
    P().EnableDlgItem(dialog, kExec, !t.text.empty());
    P().CheckRadioButton(dialog, kHorizontal, kDown,
                         kHorizontal + (t.direction == 1 || t.direction == 2 ? t.direction : 0));
    P().CheckRadioButton(dialog, kLeft, kRight,
                         t.alignment == 1 ? kLeft : t.alignment == 2 ? kRight : kCenter);
    ShowFontStyle(dialog, t);
    P().CheckDlgButton(dialog, kSmooth, GetOption(Opt::SmoothText) ? 1 : 0);
    InitFonts(dialog, t);
    Render(dialog);
}

// A palette picture paints its patch with the table entry at the chosen index, with the table
// selected into the drawing context. An index outside the table falls back to the first entry for
// the foreground and the last for the background.
void PaintPatch(const DrawItemInfo& item) {
    const TextSettings& t = NormalText();
    const bool fore = item.control == kForePatch;
    std::uint32_t colour;
    if (!state.table.empty()) {
        int index = fore ? t.foreIndex : t.backIndex;
        const int count = int(state.table.size());
        if (index < 0 || index >= count)
            index = fore ? 0 : count - 1;
        const RgbQuad& q = state.table[std::size_t(index)];
        colour = MakeColor(q.red, q.green, q.blue);
        std::vector<PaletteEntry> palette;
        for (const RgbQuad& e : state.table)
            palette.push_back({e.red, e.green, e.blue, 0});
        P().SelectPalette(item.dc, palette.data(), int(palette.size()), false);
        P().RealizePalette(item.dc);
    } else {
        const ColorRef c = fore ? t.foreColor : t.backColor;
        colour = MakeColor(RefRed(c), RefGreen(c), RefBlue(c));
    }
    PaintFramedPatch(item, colour);
}

// A true-colour picture chooses an RGB colour and a palette picture an index into its table. A
// cancelled picker leaves the patch and the area as they were.
void ChooseColour(WindowId dialog, bool fore) {
    TextSettings& t = NormalText();
    bool chosen;
    if (state.table.empty())
        chosen = PickColor(dialog, fore ? t.foreColor : t.backColor);
    else
        chosen = PickPaletteIndex(dialog, fore ? t.foreIndex : t.backIndex);
    if (!chosen)
        return;
    P().InvalidateDlgItem(dialog, fore ? kForePatch : kBackPatch);
    Render(dialog);
}

void EndWith(WindowId dialog, int result) {
    // OK draws what the dialog shows, so a text typed and never rendered
    // by Exec or another change is not lost.
    if (result == 1) {
        Render(dialog);
        Store(dialog);
    } else
        NormalText().text = CutText(P().GetDlgItemText(dialog, kText));
    // Either way the text box's content is kept for the next opening; only OK also keeps the font,
    // direction, alignment and smoothing.
    EndLargeDialog(dialog, result);
}

} // namespace

// A scroll message goes to the bar whose scroll id matches, and the rectangle moves only when
// OnScroll reports a change. Command messages carry the control id in the low 16 bits of wParam
// and the notification code in the high bits.
std::intptr_t TADDTEXTDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog:
        Init(dialog);
        return 1;
    case MsgDrawItem:
        PaintPatch(*reinterpret_cast<const DrawItemInfo*>(lParam));
        return 1;
    case MsgHScroll: {
        const int control = ScrollParamControl(lParam);
        for (ScrollControl& bar : state.bars)
            if (bar.ScrollId() == control) {
                if (bar.OnScroll(int(wParam), ScrollParamThumb(lParam)))
                    MoveRectangle(dialog);
                return 1;
            }
        return 0;
    }
    case MsgCommand:
        break;
    default:
        return 0;
    }
    const int control = int(wParam & 0xFFFF);
    const unsigned notify = unsigned(wParam >> 16);
    // Typing only enables or disables Exec; the area renders on Exec, on OK or on another change.
    if (control == kText) {
        if (notify == NotifyEditChange)
            P().EnableDlgItem(dialog, kExec, !P().GetDlgItemText(dialog, kText).empty());
        return 1;
    }
    if ((control == kFace || control == kPoints) && notify == NotifySelChange) {
        Render(dialog);
        return 1;
    }
    // The remaining controls act only on a click.
    if (notify != NotifyClicked)
        return 0;
    switch (control) {
    case kBold:
    case kItalic:
    case kUnderline:
    case kStrikeout:
    case kLeft:
    case kCenter:
    case kRight:
    case kHorizontal:
    case kUp:
    case kDown:
    case kSmooth:
    case kExec:
        Render(dialog);
        return 1;
    case kTransparent:
        P().EnableDlgItem(dialog, kBackground, !P().IsDlgButtonChecked(dialog, kTransparent));
        Render(dialog);
        return 1;
    case kForeground:
    case kBackground:
        ChooseColour(dialog, control == kForeground);
        return 1;
    case 1:
    case 2:
        EndWith(dialog, control);
        return 1;
    case kHelp:
        OpenHelp(kHelpAddText);
        return 1;
    default:
        return 0;
    }
}

// Returns without a dialog when there is no picture, when the selection cannot be settled, or when
// the clamped rectangle lies outside the picture.
void AddTextCommand() {
    DIBImage& image = CurrentImage();
    if (!image.HasImage())
        return;
    Rect r{0, 0, 200, 200};
    if (IsSelectionDefined()) {
        r = GetSelectionRect();
        // A defined selection is settled first, and a false result stops the command.
        if (!ResolveDetached(1))
            return;
    }
    // The corners are clamped to the picture: the default 0..200 on a 120 by 80 picture becomes
    // 0..119 across and 0..79 down.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, image.Width() - 1);
    r.bottom = std::min(r.bottom, image.Height() - 1);
    if (r.right < r.left || r.bottom < r.top)
        return;
    BeginWait();
    const bool copied = AreaImage().CopyRectFrom(image, r.left, r.top, r.right, r.bottom) != 0;
    EndWait();
    // On failure the half-built area is cleared so that no empty area floats.
    if (!copied) {
        AreaImage().Clear();
        ReportNoMemory();
        return;
    }
    state.rect = r;
    SetSelectionRect(r.left, r.top, r.right, r.bottom);
    StartAreaTimer(true);
    RepaintAreaRect();
    state.table.clear();
    // For a palette picture, its table is copied up to its colour count for the colour patches and
    // the index picker.
    if (!image.IsTrueColor()) {
        RgbQuad table[256];
        image.CopyColorTableTo(table);
        state.table.assign(table, table + image.GetNumColors());
    }
    P().DialogBox(MainWindow(), kAddTextDialog, TADDTEXTDLGPROC, 0);
    // Cleared after the modal dialog returns, so a later true-colour use starts with no table.
    state.table.clear();
}
