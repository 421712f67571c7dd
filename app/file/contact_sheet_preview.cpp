/*
 * Shows the contact-sheet layout in a modal dialog and lets the user edit it before the thumbnails
 * are read. RunContactSheetPreview points the file-wide state at the caller's entries and file
 * names for the length of the dialog. Every move, edge drag, global resize or Reset therefore
 * changes the caller's entries in place, even when the dialog is cancelled. The owner-drawn area
 * scales sheet co-ordinates into its pixels with SheetToPreview and PreviewToSheet. A mouse press
 * picks the current entry or one of its edges, mouse moves shift or resize it, and the release
 * ends the drag.
 */
#include "app/file/contact_sheet_preview.h"

#include "app/retouch/scroll_control.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "formats/filetypes.h"
#include "retouch/draw_text.h"
#include "services/app_state.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

using namespace platform;

constexpr int kHelp = 998;
constexpr int kHelpPreview = 78;

// Dialog 60. The caption gets the sheet's size when the dialog opens.
constexpr ControlTemplate kPreviewControls[] = {
    {CtlOwnerDraw, kPreviewArea, "", 6, 6, 240, 180, CtlTrackMouse},
    {CtlStatic, -1, "File:", 6, 192, 30, 8},
    {CtlStatic, kPreviewName, "", 38, 192, 208, 8},
    {CtlStatic, -1, "Size:", 6, 204, 30, 8},
    {CtlStatic, kPreviewSize, "", 38, 204, 64, 8},
    {CtlStatic, -1, "Format:", 106, 204, 36, 8},
    {CtlStatic, kPreviewFormat, "", 144, 204, 40, 8},
    {CtlStatic, -1, "Place:", 6, 216, 30, 8},
    {CtlStatic, kPreviewPlace, "", 38, 216, 146, 8},
    {CtlDefPushButton, 1, "OK", 254, 6, 64, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 254, 24, 64, 14},
    {CtlPushButton, kPreviewReset, "Reset", 254, 42, 64, 14},
    {CtlPushButton, kHelp, "&Help", 254, 60, 64, 14},
    {CtlStatic, -1, "Global resize:", 254, 84, 64, 8},
    {CtlVScrollBar, kPreviewGlobal, "", 254, 96, 10, 90, CtlGroup},
    {CtlStatic, kPreviewGlobalValue, "100", 268, 137, 30, 8},
};
constexpr DialogTemplate kPreviewDialog{"Contact sheet preview", 326, 230, kPreviewControls,
                                        int(std::size(kPreviewControls))};
ORNIM_DIALOG_TEMPLATE(kPreviewDialog);

Backend& P() { return Current(); }

// Set only while RunContactSheetPreview runs; entries and files are null outside it. current
// indexes both vectors, which have the same length.
struct PreviewState {
    std::vector<ContactEntry>* entries = nullptr;
    const std::vector<std::string>* files = nullptr;
    int width = 0, height = 0; // the sheet
    int current = 0;
    bool moving = false;
    int edge = 0; // the edge being dragged (ThumbnailEdge), 0 when none
    int lastX = 0, lastY = 0;
    ScrollControl global;
} state;

// The preview area's size in pixels, at least 1 in each direction so the mappings keep a positive
// divisor.
struct Area {
    int w = 1, h = 1;
};

Area AreaOf(WindowId dialog) {
    const WindowRect r = P().GetDlgItemRect(dialog, kPreviewArea);
    return {std::max(1, r.Width()), std::max(1, r.Height())};
}

// A rectangle in preview pixels (inclusive).
struct Frame {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Each sheet co-ordinate is scaled on its own axis; for example, left 300 on a 1200-wide sheet in
// a 240-pixel area gives 60.
Frame ThumbnailFrame(const ContactEntry& e, Area a) {
    return {SheetToPreview(e.left, state.width, a.w), SheetToPreview(e.top, state.height, a.h),
            SheetToPreview(e.right, state.width, a.w), SheetToPreview(e.bottom, state.height, a.h)};
}

// The caption's frame below the thumbnail, as the caption will be drawn:
// as wide as the thumbnail when the caption is wider (`tooWide`), else as
// wide as the caption and placed by the alignment.
Frame CaptionFrame(const ContactEntry& e, Area a, bool& tooWide) {
    // t is the caption's width in sheet pixels.
    const int w = e.Width(), t = e.captionWidth;
    tooWide = t > w;
    int left = e.left, right = e.right;
    if (!tooWide) {
        const int alignment = ContactText().alignment;
        // Alignment 1 puts the caption at the thumbnail's left, 2 at its right, and any other
        // value centres it. For example, a 200-wide thumbnail at left 100 with a 120-wide centred
        // caption starts at 140.
        left = alignment == 1 ? e.left : alignment == 2 ? e.right - t : e.left + (w - t) / 2;
        right = left + t;
    }
    // The caption's top is the preview row one below the thumbnail's bottom, converted to sheet
    // units and back again, which keeps the caption frame off the thumbnail's bottom line.
    const int below = SheetToPreview(e.bottom, state.height, a.h) + 1;
    const int top = PreviewToSheet(below, state.height, a.h);
    return {SheetToPreview(left, state.width, a.w), SheetToPreview(top, state.height, a.h),
            SheetToPreview(right, state.width, a.w),
            SheetToPreview(e.bottom + e.captionHeight, state.height, a.h)};
}

void DrawFrame(DeviceContext dc, Frame f, Area a, ColorValue colour) {
    // A frame wholly outside the area is skipped. One partly outside is clamped to the area's
    // edges so part of its outline is still drawn.
    if (f.right < 0 || f.bottom < 0 || f.left >= a.w || f.top >= a.h)
        return;
    f.left = std::clamp(f.left, 0, a.w - 1);
    f.right = std::clamp(f.right, 0, a.w - 1);
    f.top = std::clamp(f.top, 0, a.h - 1);
    f.bottom = std::clamp(f.bottom, 0, a.h - 1);
    // The fifth point repeats the top-left corner to close the rectangle.
    const int xy[] = {f.left, f.top, f.right, f.top, f.right, f.bottom,
                      f.left, f.bottom, f.left, f.top};
    P().Polyline(dc, xy, 5, colour, false);
}

void Paint(const DrawItemInfo& item) {
    const Area a{std::max(1, item.rect.Width()), std::max(1, item.rect.Height())};
    P().FillRect(item.dc, item.rect, MakeColor(255, 255, 255));
    if (!state.entries)
        return;
    // Low-colour displays get cyan, yellow and magenta in place of red, blue and green.
    const bool low = IsLowColorDisplay();
    const ColorValue current = low ? MakeColor(0, 255, 255) : MakeColor(255, 0, 0);
    const ColorValue other = low ? MakeColor(255, 255, 0) : MakeColor(0, 0, 255);
    const ColorValue caption = other;
    const ColorValue tooWide = low ? MakeColor(255, 0, 255) : MakeColor(0, 255, 0);
    const std::vector<ContactEntry>& entries = *state.entries;
    // The current entry last, so that its frame shows over its neighbours'.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < int(entries.size()); ++i) {
            // Pass 0 draws every entry except the current one; pass 1 draws only the current one.
            if ((i == state.current) != (pass == 1))
                continue;
            const ContactEntry& e = entries[std::size_t(i)];
            bool wide = false;
            // A caption wider than its thumbnail gets its own colour. Each caption frame is drawn
            // before its thumbnail frame.
            const Frame c = CaptionFrame(e, a, wide);
            DrawFrame(item.dc, c, a, wide ? tooWide : caption);
            DrawFrame(item.dc, ThumbnailFrame(e, a), a, i == state.current ? current : other);
        }
}

// An unknown type shows an empty Format field.
const char* FormatName(int type) {
    switch (type) {
    case FT_WINDOWS_BMP:
    case FT_OS2_BMP:
        return "BMP";
    case FT_GIF87A:
    case FT_GIF89A:
        return "GIF";
    case FT_JPEG:
        return "JPEG";
    case FT_TARGA:
        return "Targa";
    case FT_PCX:
        return "PCX";
    case FT_PNM:
        return "PPM";
    case FT_TIFF:
    case FT_TIFF_COMPRESSED:
        return "TIFF";
    case FT_PNG:
        return "PNG";
    case FT_WEBP:
        return "WebP";
    case FT_AVIF:
        return "AVIF";
    case FT_HEIC:
        return "HEIC";
    case FT_JXL:
        return "JPEG XL";
    default:
        return "";
    }
}

void ShowPlace(WindowId dialog) {
    const ContactEntry& e = (*state.entries)[std::size_t(state.current)];
    char text[64];
    // Place shows the top-left corner, then the width and height, all in sheet pixels.
    std::snprintf(text, sizeof text, "(%d,%d) (%d,%d)", e.left, e.top, e.Width(), e.Height());
    P().SetDlgItemText(dialog, kPreviewPlace, text);
}

void ShowCurrent(WindowId dialog) {
    // With no entries, the fields are left as they are.
    if (state.entries->empty())
        return;
    const ContactEntry& e = (*state.entries)[std::size_t(state.current)];
    P().SetDlgItemText(dialog, kPreviewName, ContactCaption((*state.files)[std::size_t(state.current)]));
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", e.sourceWidth, e.sourceHeight);
    P().SetDlgItemText(dialog, kPreviewSize, size);
    P().SetDlgItemText(dialog, kPreviewFormat, FormatName(e.type));
    ShowPlace(dialog);
}

void Redraw(WindowId dialog) { P().InvalidateDlgItem(dialog, kPreviewArea); }

int EdgeAt(const Frame& f, int x, int y) {
    return FrameEdgeAt(f.left, f.top, f.right, f.bottom, x, y);
}

// The pointer over (x, y) when no drag is under way: a sizing arrow over an
// edge of the current thumbnail, else the arrow.
void ShowCursorAt(WindowId dialog, int x, int y) {
    if (!state.entries || state.entries->empty())
        return;
    const Frame f = ThumbnailFrame((*state.entries)[std::size_t(state.current)], AreaOf(dialog));
    P().SetDlgItemCursor(dialog, kPreviewArea, EdgeCursor(EdgeAt(f, x, y)));
}

void MouseDown(WindowId dialog, int x, int y) {
    std::vector<ContactEntry>& entries = *state.entries;
    if (entries.empty())
        return;
    const Area a = AreaOf(dialog);
    const Frame f = ThumbnailFrame(entries[std::size_t(state.current)], a);
    state.lastX = x;
    state.lastY = y;
    // The press tests the current thumbnail's edges first, then its inside, and only then the
    // other thumbnails. An edge of the current thumbnail therefore wins over an overlapping
    // neighbour.
    state.edge = EdgeAt(f, x, y);
    if (state.edge) {
        state.moving = false;
        return;
    }
    if (f.Holds(x, y)) {
        state.moving = true;
        return;
    }
    // A press on another thumbnail selects the first one in list order that holds the point and
    // starts moving it. A press on empty space selects nothing.
    for (int i = 0; i < int(entries.size()); ++i)
        if (ThumbnailFrame(entries[std::size_t(i)], a).Holds(x, y)) {
            state.current = i;
            state.moving = true;
            ShowCurrent(dialog);
            Redraw(dialog);
            return;
        }
}

void MouseMove(WindowId dialog, int x, int y) {
    if (!state.moving && !state.edge) {
        ShowCursorAt(dialog, x, y);
        return;
    }
    // Does nothing when the point has not changed; otherwise the delta from the last point is
    // applied and the new point is remembered.
    if (x == state.lastX && y == state.lastY)
        return;
    const int dx = x - state.lastX, dy = y - state.lastY;
    state.lastX = x;
    state.lastY = y;
    const Area a = AreaOf(dialog);
    ContactEntry& e = (*state.entries)[std::size_t(state.current)];
    if (state.moving) {
        // A move maps left and top to preview pixels, adds the delta and maps them back, then
        // shifts right and bottom by the same sheet amount so the size is kept. For example, on a
        // 1200-wide sheet in 240 pixels, left 300 is 60; adding 5 gives 65, which maps back to
        // 325, so right also moves by 25.
        const int left = PreviewToSheet(SheetToPreview(e.left, state.width, a.w) + dx, state.width, a.w);
        const int top = PreviewToSheet(SheetToPreview(e.top, state.height, a.h) + dy, state.height, a.h);
        e.right += left - e.left;
        e.bottom += top - e.top;
        e.left = left;
        e.top = top;
    } else {
        // An edge drag maps only the dragged edge this way and leaves the change to
        // ResizeThumbnailEdge; the default case is the right edge.
        int position = 0;
        switch (state.edge) {
        case kEdgeBottom:
            position = PreviewToSheet(SheetToPreview(e.bottom, state.height, a.h) + dy, state.height, a.h);
            break;
        case kEdgeTop:
            position = PreviewToSheet(SheetToPreview(e.top, state.height, a.h) + dy, state.height, a.h);
            break;
        case kEdgeLeft:
            position = PreviewToSheet(SheetToPreview(e.left, state.width, a.w) + dx, state.width, a.w);
            break;
        default:
            position = PreviewToSheet(SheetToPreview(e.right, state.width, a.w) + dx, state.width, a.w);
            break;
        }
        ResizeThumbnailEdge(e, state.edge, position);
    }
    Redraw(dialog);
    ShowPlace(dialog);
}

void Reset(WindowId dialog) {
    const std::optional<FontDescription> font = CreateTextFont(ContactText());
    // A missing font is reported as low memory only when Text() is true; otherwise the layout runs
    // with whatever MeasureWithFont does without a font.
    if (!font && Text()) {
        ReportNoMemoryFor(dialog);
        return;
    }
    std::vector<std::string> captions;
    for (const std::string& f : *state.files)
        captions.push_back(ContactCaption(f));
    // Reset lays out every entry again with freshly made captions, discarding the moves and
    // resizes made so far.
    LayoutContactSheet(*state.entries, captions, state.width, state.height, MeasureWithFont(font));
    ShowCurrent(dialog);
    Redraw(dialog);
}

void InitDialog(WindowId dialog) {
    PlaceLargeDialog(dialog);
    char caption[64];
    std::snprintf(caption, sizeof caption, "Contact sheet preview (%dx%d)", state.width,
                  state.height);
    P().SetWindowText(dialog, caption);
    // Each opening starts at the first entry with no drag under way and a fresh global-resize
    // control.
    state.current = 0;
    state.moving = false;
    state.edge = 0;
    state.global = ScrollControl{};
    state.global.Attach(dialog, kPreviewGlobal, kPreviewGlobalValue, 20, 300, 100, 8);
    ShowCurrent(dialog);
}

void EndWith(WindowId dialog, int result) {
    RememberLargeDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

// Rounds to the nearest value using 64-bit intermediates. For example, v 301 with area 240 and
// sheet 1200 gives (72240 + 600) / 1200 = 60. A sheet of 0 or less gives 0.
int SheetToPreview(int v, int sheet, int area) {
    if (sheet <= 0)
        return 0;
    return int((std::int64_t(v) * area + sheet / 2) / sheet);
}

// The inverse mapping with the same rounding. For example, v 60 in a 240 area on a 1200 sheet
// gives (72000 + 120) / 240 = 300. An area of 0 or less gives 0.
int PreviewToSheet(int v, int sheet, int area) {
    if (area <= 0)
        return 0;
    return int((std::int64_t(v) * sheet + area / 2) / area);
}

// An edge is hit within one pixel on either side, and only within the frame's span along that
// edge. At corners, and on frames narrower than three pixels, left wins over right and both win
// over top and bottom. For example, with left 10 and right 50, x 11 with y inside gives kEdgeLeft.
int FrameEdgeAt(int left, int top, int right, int bottom, int x, int y) {
    const bool betweenTopAndBottom = y >= top && y <= bottom;
    const bool betweenLeftAndRight = x >= left && x <= right;
    if (betweenTopAndBottom && std::abs(x - left) <= 1)
        return kEdgeLeft;
    if (betweenTopAndBottom && std::abs(x - right) <= 1)
        return kEdgeRight;
    if (betweenLeftAndRight && std::abs(y - top) <= 1)
        return kEdgeTop;
    if (betweenLeftAndRight && std::abs(y - bottom) <= 1)
        return kEdgeBottom;
    return 0;
}

// No edge (0), or any other value, gives the plain arrow.
platform::Cursor EdgeCursor(int edge) {
    switch (edge) {
    case kEdgeTop:
    case kEdgeBottom:
        return platform::Cursor::SizeVertical;
    case kEdgeLeft:
    case kEdgeRight:
        return platform::Cursor::SizeHorizontal;
    default:
        return platform::Cursor::Arrow;
    }
}

std::intptr_t CPREVIEWDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog:
        InitDialog(dialog);
        return 1;
    case MsgDrawItem:
        // Only the preview area is painted; other owner-drawn items are ignored.
        if (const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
            item && item->control == kPreviewArea)
            Paint(*item);
        return 1;
    case MsgLButtonDown:
        // Mouse messages carry the control id in wParam and the point in lParam.
        if (int(wParam) == kPreviewArea)
            MouseDown(dialog, PointParamX(lParam), PointParamY(lParam));
        return 1;
    case MsgMouseMove:
        if (int(wParam) == kPreviewArea)
            MouseMove(dialog, PointParamX(lParam), PointParamY(lParam));
        return 1;
    case MsgLButtonUp:
        // A release anywhere ends the drag, including a release outside the preview area.
        state.moving = false;
        state.edge = 0;
        if (int(wParam) == kPreviewArea)
            ShowCursorAt(dialog, PointParamX(lParam), PointParamY(lParam));
        return 1;
    case MsgVScroll:
        if (ScrollParamControl(lParam) == kPreviewGlobal &&
            state.global.OnScroll(int(wParam), ScrollParamThumb(lParam))) {
            // A position other than 100 is applied to every entry through GlobalResizeThumbnails,
            // and the bar is then set back to 100, so each scroll acts on the layout as it stands.
            if (state.global.Pos() != 100)
                GlobalResizeThumbnails(*state.entries, state.global.Pos());
            state.global.SetPos(100);
            ShowPlace(dialog);
            Redraw(dialog);
        }
        return 1;
    case MsgCommand:
        break;
    default:
        return 0;
    }
    // Only button clicks are handled from here, with the control id in the low word.
    if ((wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case 1:
        EndWith(dialog, 1);
        return 1;
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kPreviewReset:
        Reset(dialog);
        return 1;
    case kHelp:
        OpenHelp(kHelpPreview);
        return 1;
    default:
        return 0;
    }
}

bool RunContactSheetPreview(std::vector<ContactEntry>& entries,
                            const std::vector<std::string>& files, int width, int height) {
    // Nothing opens for an empty list or for lists of different lengths. The caller treats that
    // like a cancel and clears the sheet.
    if (entries.empty() || entries.size() != files.size())
        return false;
    state.entries = &entries;
    state.files = &files;
    state.width = width;
    state.height = height;
    const int result = P().DialogBox(MainWindow(), kPreviewDialog, CPREVIEWDLGPROC, 0);
    // The pointers are cleared after the dialog so that a later Paint draws only the white
    // background.
    state.entries = nullptr;
    state.files = nullptr;
    return result == 1;
}
