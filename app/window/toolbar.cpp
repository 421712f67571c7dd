/*
 * Runs a floating popup toolbar beside the main window. Expanded, it shows command buttons in two
 * columns under a caption strip; collapsed, it is one caption button over the right end of the
 * menu bar. All state is in the one record tb. A button pressed under capture posts its command to
 * the main window on release. RefreshToolbarButtons copies each command's grayed menu state onto
 * its button. A 200 ms timer clears stale presses and drives the hover legends in a second popup.
 * While busy, the expanded bar collapses and returns afterwards. CreateToolbar must run first, and
 * nothing is placed before MarkToolbarStarted.
 */
#include "app/window/toolbar.h"

#include "services/app_state.h"
#include "app/window/toolbar_icons.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <algorithm>
#include <iterator>

namespace {

platform::Backend& P() { return platform::Current(); }

// Maps a button index to its legend and main-window command. The index also fixes the button's
// place (even index left column, odd right) and its first picture, kFirstToolbarPicture plus the
// index.
constexpr ToolbarButton kButtons[kToolbarButtons] = {
    {"Open file", 152},        {"Save file", 154},        {"Multiple open", 190},
    {"Undo", 159},             {"Cut", 160},              {"Copy", 161},
    {"Paste", 162},            {"Crop", 166},             {"Resize", 164},
    {"Add text", 169},         {"Flip horizontal", 170},  {"Flip vertical", 171},
    {"Rotate left", 172},      {"Rotate right", 173},     {"Gamma correction", 174},
    {"Color balance", 181},    {"Contrast enhance", 182}, {"HSV adjust", 179},
    {"YCbCr adjust", 180},     {"Interactive RGB", 175},  {"Exp enhance", 177},
    {"Log enhance", 176},      {"SineH enhance", 178},    {"Grayscale", 183},
    {"Negative", 184},         {"Image filters", 186},    {"Palette entry", 185},
    {"Full screen", 144},      {"Interface options", 194}, {"JPEG I/O options", 116},
    {"About Ornim", 128},      {"HELP!", 127},
};
// Legend of the collapsed form's button; its command 0 is never posted, as MouseUp handles this
// button apart.
constexpr ToolbarButton kCaptionButton = {"Open ToolBar", 0};

// The right button's functions.
constexpr int kReopenCommand = 195;
// Right-button functions exist only for buttons 0, 1 and kJpegButton; MouseDown ignores a right
// press on any other.
constexpr int kSaveCommand = 153;
constexpr int kJpegButton = 29;

// Timer 1 ticks every 200 ms. A legend waits kLegendTicks ticks on one button, about 800 ms after
// the pointer is first seen there.
constexpr int kTimer = 1;
constexpr int kTimerMs = 200;
constexpr int kLegendTicks = 5;
// Besides the buttons, the entries hold the caption button at kToolbarCaptionButton, and the last
// entry holds the picture the JPEG button trades with.
constexpr int kEntries = kToolbarPictureCount;
constexpr int kNone = -1;

// Colours of the classic three-dimensional look.
constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kFace = 0xC0C0C0,
                        kShadow = 0x808080, kCaption = 0x000080, kYellow = 0xFFFF00,
                        kBlue = 0x0000FF;

// x, y are the client coordinates of the button's top-left corner, set by LayOutExpanded. The
// caption entry keeps 0, 0 from State{}, its place in the collapsed window.
struct Entry {
    int x = 0, y = 0;
    bool pressed = false;
    bool disabled = false;
    int picture = 0;
};

struct State {
    bool created = false;
    platform::WindowId window = 0;
    platform::WindowId legend = 0;
    Entry entries[kEntries];
    bool collapsed = false;
    bool left = false;
    // Set when busy collapsed an expanded bar, so the end of busy expands it again; a collapse by
    // the user leaves it false.
    bool busyCollapsed = false;
    // Set by ShowToolbar once it has laid the bar out, cleared by HideToolbar.
    bool shown = false;
    bool started = false;
    bool captionPressed = false;
    // 0 or 1: which of its two pictures the JPEG button holds now.
    int jpegSet = 0;
    int pressedButton = kNone;
    bool pressedRight = false;
    bool pressedActive = false; // the mouse is captured for a press
    // The legend's button at the previous tick, and how many ticks the pointer has stayed on it.
    int lastUnder = kNone;
    int ticks = 0;
    bool legendShown = false;
    int legendButton = kNone;
    std::string legendText;
    bool timerAvailable = false;
    // Nesting depth of BeginToolbarBusy calls; busy ends when it falls back to zero.
    int busyCount = 0;
    bool refreshing = false;
} tb;

// The busy state is kept as the caption button's disabled flag.
bool Busy() { return tb.entries[kToolbarCaptionButton].disabled; }

// Half-open: the right and bottom edges lie outside, so a 24-wide button at x 3 covers x 3 to 26.
bool Inside(int x, int y, int left, int top, int width, int height) {
    return x >= left && y >= top && x < left + width && y < top + height;
}

bool InsideButton(int index, int x, int y) {
    const Entry& e = tb.entries[index];
    return Inside(x, y, e.x, e.y, kToolbarButtonWidth, kToolbarButtonHeight);
}

bool InsideWindow(int x, int y) {
    const platform::WindowRect r = P().GetClientRect(tb.window);
    return Inside(x, y, 0, 0, r.Width(), r.Height());
}

// The first button holding the client point, or kNone.
int ButtonAt(int x, int y) {
    for (int i = 0; i < kToolbarButtons; ++i)
        if (InsideButton(i, x, y))
            return i;
    return kNone;
}

void Fill(platform::DeviceContext dc, int x, int y, int width, int height, std::uint32_t c) {
    P().FillRect(dc, {x, y, x + width, y + height}, c);
}
// Row and Column draw one-pixel lines from `from` to `to` inclusive, relative to the button at bx,
// by.
void Row(platform::DeviceContext dc, int bx, int by, int row, int from, int to, std::uint32_t c) {
    Fill(dc, bx + from, by + row, to - from + 1, 1, c);
}
void Column(platform::DeviceContext dc, int bx, int by, int col, int from, int to,
            std::uint32_t c) {
    Fill(dc, bx + col, by + from, 1, to - from + 1, c);
}

void DrawPicture(platform::DeviceContext dc, int number, int x, int y) {
    // A picture number with no picture draws nothing; pictures are drawn 16 x 15.
    if (const char* svg = ToolbarPicture(number))
        P().DrawSvg(dc, {x, y, x + 16, y + 15}, svg);
}

// A button of 24 x 23 at (bx, by), raised or pressed, with its picture.
void DrawButton(platform::DeviceContext dc, int bx, int by, bool pressed, int picture) {
    // A black outline on all four sides, without the corner pixels. Pressed, it adds a shadow on
    // the inner top and left edges; raised, a white highlight there and a two-pixel shadow along
    // the bottom and right.
    Fill(dc, bx + 1, by + 1, 22, 21, kFace);
    Column(dc, bx, by, 0, 1, 21, kBlack);
    Column(dc, bx, by, 23, 1, 21, kBlack);
    Row(dc, bx, by, 0, 1, 22, kBlack);
    Row(dc, bx, by, 22, 1, 22, kBlack);
    if (pressed) {
        Row(dc, bx, by, 1, 1, 22, kShadow);
        Column(dc, bx, by, 1, 2, 21, kShadow);
        // Pressed, the picture moves one pixel right and down, from 3, 4 to 4, 5.
        DrawPicture(dc, picture, bx + 4, by + 5);
    } else {
        Row(dc, bx, by, 1, 1, 21, kWhite);
        Column(dc, bx, by, 1, 2, 20, kWhite);
        Column(dc, bx, by, 22, 1, 21, kShadow);
        Row(dc, bx, by, 21, 1, 22, kShadow);
        Column(dc, bx, by, 21, 2, 21, kShadow);
        Row(dc, bx, by, 20, 2, 22, kShadow);
        DrawPicture(dc, picture, bx + 3, by + 4);
    }
}

// The caption button shows the disabled picture while busy; any other button shows it while
// disabled.
int PictureOf(int index) {
    const Entry& e = tb.entries[index];
    if (index == kToolbarCaptionButton)
        return Busy() ? kDisabledPicture : kCaptionPicture;
    return e.disabled ? kDisabledPicture : e.picture;
}

void DrawEntry(platform::DeviceContext dc, int index) {
    const Entry& e = tb.entries[index];
    // The caption's pressed look comes from captionPressed, and a busy caption is never drawn
    // pressed; other buttons use their entry's flag.
    const bool pressed = index == kToolbarCaptionButton ? tb.captionPressed && !Busy() : e.pressed;
    DrawButton(dc, e.x, e.y, pressed, PictureOf(index));
}

void RedrawEntry(int index) {
    // Draws straight onto the window outside a paint, and only while the window is visible.
    if (!tb.window || !P().IsWindowVisible(tb.window))
        return;
    if (platform::DeviceContext dc = P().GetDC(tb.window)) {
        DrawEntry(dc, index);
        P().ReleaseDC(tb.window, dc);
    }
}

void PaintExpanded(platform::DeviceContext dc) {
    Fill(dc, 0, 0, kToolbarWidth, kToolbarHeight, kFace);
    // The frame, and the strip along the top that moves and collapses it.
    Fill(dc, 0, 0, kToolbarWidth, 1, kBlack);
    Fill(dc, 0, kToolbarHeight - 1, kToolbarWidth, 1, kBlack);
    Fill(dc, 0, 0, 1, kToolbarHeight, kBlack);
    Fill(dc, kToolbarWidth - 1, 0, 1, kToolbarHeight, kBlack);
    // The strip covers kToolbarStripHeight rows under the top edge, with a black line below;
    // MouseDown counts that line as part of the strip.
    Fill(dc, 0, kToolbarStripHeight, kToolbarWidth, 1, kBlack);
    Fill(dc, 1, 1, kToolbarWidth - 2, kToolbarStripHeight - 1, kCaption);
    // The small box at the strip's left end: a raised square.
    Fill(dc, 0, 0, 14, kToolbarStripHeight + 1, kBlack);
    Fill(dc, 1, 1, 12, kToolbarStripHeight - 1, kFace);
    Fill(dc, 4, 3, 6, 3, kWhite);
    Fill(dc, 5, 4, 5, 2, kShadow);
    for (int i = 0; i < kToolbarButtons; ++i)
        DrawEntry(dc, i);
}

void Paint(platform::WindowId window) {
    platform::PaintInfo info;
    platform::DeviceContext dc = P().BeginPaint(window, info);
    if (dc) {
        // Collapsed, the window holds only the caption button at 0, 0.
        if (tb.collapsed)
            DrawEntry(dc, kToolbarCaptionButton);
        else
            PaintExpanded(dc);
    }
    P().EndPaint(window, info);
}

// ---- Legends -------------------------------------------------------------------

void ShowLegendFor(int index) {
    HideLegend();
    if (!tb.legend || index == kNone)
        return;
    const char* text = index == kToolbarCaptionButton ? kCaptionButton.legend
                                                      : kButtons[index].legend;
    int textWidth = 0, textHeight = 0;
    P().TextLineExtent(text, textWidth, textHeight);
    // The legend is eight pixels wider and four taller than its text.
    const int width = textWidth + 8, height = textHeight + 4;
    const platform::WindowRect bar = P().GetWindowRect(tb.window);
    const platform::WindowRect desk = P().DesktopRect();
    const Entry& e = tb.entries[index];
    const int buttonLeft = bar.left + e.x;
    // The text is centred on 19 pixels from the button's top.
    const int top = bar.top + e.y + (19 - textHeight) / 2;
    int x;
    // A right-column button (odd index) puts the legend to its right, moving it left if it would
    // reach the desktop's right edge. Left-column buttons and the caption put it to the left with
    // an 8-pixel gap, moving it right if it would leave the desktop.
    if (index != kToolbarCaptionButton && index % 2 == 1) {
        x = buttonLeft + kToolbarButtonWidth;
        if (x + width >= desk.right)
            x = buttonLeft - width - 8;
    } else {
        x = buttonLeft - width - 8;
        if (x < desk.left)
            x = buttonLeft + kToolbarButtonWidth;
    }
    tb.legendText = text;
    tb.legendButton = index;
    P().SetWindowPos(tb.legend, x, top, width, height, platform::PosNoActivate);
    P().ShowWindow(tb.legend, platform::ShowNoActivate);
    // Repainted at once, so the new text, which PaintLegend reads from legendText, appears with
    // the window.
    P().InvalidateRect(tb.legend, nullptr, true);
    P().UpdateWindow(tb.legend);
    tb.legendShown = true;
}

void PaintLegend(platform::WindowId window) {
    platform::PaintInfo info;
    platform::DeviceContext dc = P().BeginPaint(window, info);
    if (dc) {
        const platform::WindowRect r = P().GetClientRect(window);
        // A one-pixel black border around a yellow field, with blue text.
        P().FillRect(dc, r, kBlack);
        P().FillRect(dc, {1, 1, r.right - 1, r.bottom - 1}, kYellow);
        P().DrawTextLine(dc, r, tb.legendText, kBlue);
    }
    P().EndPaint(window, info);
}

// Every click hides the legend and restarts the wait, so a legend shows only after the pointer
// rests again.
void ResetLegendCount() {
    HideLegend();
    tb.ticks = 0;
    tb.lastUnder = kNone;
}

// The button under the pointer for the legends: kNone outside the toolbar,
// over a disabled button or between buttons.
int ButtonUnderPointer(bool& insideWindow) {
    int x = 0, y = 0;
    insideWindow = P().GetCursorClientPos(tb.window, x, y) && InsideWindow(x, y);
    if (!insideWindow)
        return kNone;
    // Collapsed, the whole window counts as the caption button.
    if (tb.collapsed)
        return kToolbarCaptionButton;
    const int i = ButtonAt(x, y);
    return i != kNone && !tb.entries[i].disabled ? i : kNone;
}

void LegendTick() {
    // Legends stay hidden before the start, while busy, when the bar is hidden and when the option
    // is off.
    if (!tb.started || Busy() || !P().IsWindowVisible(tb.window) ||
        GetOption(Opt::ShowToolBarLegend) == 0) {
        HideLegend();
        return;
    }
    bool inside = false;
    const int under = ButtonUnderPointer(inside);
    // Once a legend is up, it follows the pointer to another button at the next tick without a new
    // wait. Leaving the window, or moving onto a gap or a disabled button, hides it.
    if (tb.legendShown) {
        if (!inside)
            HideLegend();
        else if (under != tb.legendButton) {
            HideLegend();
            if (under != kNone)
                ShowLegendFor(under);
        }
        tb.lastUnder = under;
        return;
    }
    // Example: a tick that first finds button 5 sets ticks to 1, the next four ticks on button 5
    // raise it to 5 and the legend shows, and a gap resets it to 0.
    if (under == kNone || under != tb.lastUnder) {
        tb.lastUnder = under;
        tb.ticks = under == kNone ? 0 : 1;
        return;
    }
    if (++tb.ticks >= kLegendTicks) {
        tb.ticks = 0;
        ShowLegendFor(under);
    }
}

// ---- Layout --------------------------------------------------------------------

void LayOutExpanded() {
    const platform::ScreenMetrics m = P().GetScreenMetrics();
    const platform::WindowRect d = P().DesktopRect();
    const platform::WindowRect main = P().GetWindowRect(MainWindow());
    const int fx = m.frameWidth, fy = m.frameHeight, cy = m.captionHeight, my = m.menuHeight;
    // On the right, the bar's left edge sits on the main window's right edge less the frame width.
    // On the left, its right edge sits at the main window's left edge plus the frame width. Both
    // positions are then kept on the desktop, and the top sits below caption, menu and frame.
    int x = tb.left ? main.left + fx - kToolbarWidth : main.right - fx;
    x = std::max(d.left, std::min(d.right - kToolbarWidth, x));
    const int y = std::max(d.top, std::min(d.bottom - kToolbarHeight, main.top + cy + my + fy));
    for (int i = 0; i < kToolbarButtons; ++i) {
        // Two columns 24 pixels apart and a row every 22 pixels under the strip, so buttons 0 and
        // 1 share the first row. ToolbarButtonOrigin repeats this formula.
        tb.entries[i].x = 3 + (i % 2) * 24;
        tb.entries[i].y = 11 + 22 * (i / 2);
    }
    P().SetWindowPos(tb.window, x, y, kToolbarWidth, kToolbarHeight, platform::PosNoActivate);
    P().ShowWindow(tb.window, platform::ShowNoActivate);
    P().InvalidateRect(tb.window, nullptr, true);
    P().UpdateWindow(tb.window);
    // Collapsed redraws skip the buttons, so their grayed states are brought up to date here.
    RefreshToolbarButtons();
}

// Window managers here draw the caption bar themselves and leave no room
// in it: the collapsed toolbar sits at the right end of the menu bar,
// centred on the bar's height.
void LayOutCollapsed() {
    const platform::ScreenMetrics m = P().GetScreenMetrics();
    const platform::WindowRect main = P().GetWindowRect(MainWindow());
    const int fx = m.frameWidth, fy = m.frameHeight, cy = m.captionHeight, my = m.menuHeight;
    // Example with a 24-pixel button: a main window whose right edge is 800, with frame 4, gives x
    // = 800 - 4 - 24 - 1 = 771.
    const int x = main.right - fx - kToolbarButtonWidth - 1;
    // Centred on the menu bar's height, which starts below the caption and frame.
    const int y = main.top + cy + fy + (my - kToolbarButtonHeight) / 2;
    P().SetWindowPos(tb.window, x, y, kToolbarButtonWidth, kToolbarButtonHeight,
                     platform::PosNoActivate);
    P().ShowWindow(tb.window, platform::ShowNoActivate);
    P().InvalidateRect(tb.window, nullptr, true);
    P().UpdateWindow(tb.window);
}

// The capture keeps mouse messages coming here after the pointer leaves the button, so MouseMove
// can redraw it and MouseUp sees the release.
void Press(int index, bool right) {
    tb.entries[index].pressed = true;
    tb.pressedButton = index;
    tb.pressedRight = right;
    tb.pressedActive = true;
    RedrawEntry(index);
    P().SetCapture(tb.window);
}

void RightFunction(int index) {
    switch (index) {
    case 0:
        P().PostMessage({MainWindow(), platform::MsgCommand, std::uintptr_t(kReopenCommand), 0});
        break;
    case 1:
        P().PostMessage({MainWindow(), platform::MsgCommand, std::uintptr_t(kSaveCommand), 0});
        break;
    case kJpegButton: {
        // Switches the JPEG decompression setup between 0 and 1 and swaps the button's picture to
        // match; no command is posted.
        const int set = GetOption(Opt::JpegDecompressionSetup) != 0 ? 0 : 1;
        SetOption(Opt::JpegDecompressionSetup, set);
        SetJpegSetPicture(set);
        break;
    }
    default:
        break;
    }
}

void MouseDown(int x, int y, bool right) {
    ResetLegendCount();
    // While busy no press starts, the collapsed button's included.
    if (Busy())
        return;
    // Only the left button presses the collapsed button; the bar expands on the release, in
    // MouseUp.
    if (tb.collapsed) {
        if (right)
            return;
        tb.captionPressed = true;
        tb.pressedActive = true;
        RedrawEntry(kToolbarCaptionButton);
        P().SetCapture(tb.window);
        return;
    }
    // Strip clicks act on the press. The box hides the bar and collapses it, the rest of the strip
    // switches its side, and ShowToolbar lays it out again.
    if (y < kToolbarStripHeight + 1) {
        if (right)
            return;
        if (x <= 14) {
            P().ShowWindow(tb.window, platform::ShowHide);
            tb.collapsed = true;
        } else {
            tb.left = !tb.left;
        }
        ShowToolbar();
        return;
    }
    const int i = ButtonAt(x, y);
    if (i == kNone || tb.entries[i].disabled)
        return;
    if (right && i != 0 && i != 1 && i != kJpegButton)
        return;
    Press(i, right);
}

void MouseMove(int x, int y) {
    if (!tb.pressedActive)
        return;
    if (tb.collapsed) {
        const bool inside = InsideWindow(x, y);
        // The pressed look follows whether the pointer is over the pressed button and is redrawn
        // only when that changes.
        if (inside != tb.captionPressed) {
            tb.captionPressed = inside;
            RedrawEntry(kToolbarCaptionButton);
        }
    } else if (tb.pressedButton != kNone) {
        Entry& e = tb.entries[tb.pressedButton];
        const bool inside = InsideButton(tb.pressedButton, x, y);
        if (inside != e.pressed) {
            e.pressed = inside;
            RedrawEntry(tb.pressedButton);
        }
    }
}

void MouseUp(int x, int y, bool right) {
    ResetLegendCount();
    if (!tb.pressedActive)
        return;
    if (Busy()) {
        tb.pressedActive = false;
        P().ReleaseCapture();
        return;
    }
    if (tb.collapsed) {
        // A right release does not end a left press of the collapsed button.
        if (right)
            return;
        tb.pressedActive = false;
        P().ReleaseCapture();
        tb.captionPressed = false;
        // The bar expands only when released over the button. busyCollapsed is cleared, so a later
        // end of busy does not act on this expand.
        if (InsideWindow(x, y)) {
            tb.collapsed = false;
            tb.busyCollapsed = false;
            ShowToolbar();
        } else {
            RedrawEntry(kToolbarCaptionButton);
        }
        return;
    }
    // A release of the other mouse button leaves the press and the capture in place.
    if (tb.pressedButton == kNone || right != tb.pressedRight)
        return;
    const int i = tb.pressedButton;
    tb.pressedActive = false;
    tb.pressedButton = kNone;
    P().ReleaseCapture();
    tb.entries[i].pressed = false;
    RedrawEntry(i);
    // The command goes out only when the release is over the same button. It is posted, so it runs
    // after this handler has returned.
    if (!InsideButton(i, x, y))
        return;
    if (right)
        RightFunction(i);
    else
        P().PostMessage({MainWindow(), platform::MsgCommand, std::uintptr_t(kButtons[i].command), 0});
}

void TimerTick() {
    // A press whose release went elsewhere (the capture was lost) ends here.
    if (!tb.pressedActive) {
        if (tb.captionPressed) {
            tb.captionPressed = false;
            RedrawEntry(kToolbarCaptionButton);
        }
        for (int i = 0; i < kToolbarButtons; ++i)
            if (tb.entries[i].pressed) {
                tb.entries[i].pressed = false;
                RedrawEntry(i);
            }
    }
    LegendTick();
}

void SetBusyFlag(bool busy) {
    // Acts only on a change, so repeated calls with the same value do nothing.
    if (!tb.created || Busy() == busy)
        return;
    tb.entries[kToolbarCaptionButton].disabled = busy;
    if (busy) {
        // An active press is abandoned; no command follows it.
        if (tb.pressedActive) {
            tb.pressedActive = false;
            tb.pressedButton = kNone;
            tb.captionPressed = false;
            for (Entry& e : tb.entries)
                e.pressed = false;
            P().ReleaseCapture();
        }
        // A shown, expanded bar collapses, and busyCollapsed records that busy did it.
        if (tb.shown && !tb.collapsed) {
            HideLegend();
            P().ShowWindow(tb.window, platform::ShowHide);
            tb.collapsed = true;
            tb.busyCollapsed = true;
        }
        if (tb.shown)
            ShowToolbar();
    } else {
        // Only a collapse made by busy is undone; a bar the user collapsed stays collapsed.
        if (tb.busyCollapsed) {
            tb.busyCollapsed = false;
            tb.collapsed = false;
        }
        if (tb.shown)
            ShowToolbar();
    }
}

} // namespace

const ToolbarButton& ToolbarButtonAt(int index) {
    // Any index outside the button range, the caption's included, gives the caption's legend.
    return index >= 0 && index < kToolbarButtons ? kButtons[index] : kCaptionButton;
}

bool CreateToolbar(bool collapsed, bool left) {
    if (tb.created)
        return true;
    // Every picture must be present before anything is built; a missing one makes the creation
    // fail.
    for (int n = kFirstToolbarPicture; n < kFirstToolbarPicture + kToolbarPictureCount; ++n)
        if (!ToolbarPicture(n))
            return false;
    // The classes are registered once per run, even when the toolbar is destroyed and built again.
    static bool registered = false;
    if (!registered) {
        platform::WindowClass tools;
        tools.name = kToolbarClassName;
        tools.proc = TOOLBARWNDPROC;
        tools.background = long(kFace);
        platform::WindowClass legend;
        legend.name = kLegendClassName;
        legend.proc = LEGENDWNDPROC;
        legend.background = long(kYellow);
        if (!P().RegisterClass(tools) || !P().RegisterClass(legend))
            return false;
        registered = true;
    }
    // All state starts fresh; a failure below leaves created false, so a later call builds again.
    tb = State{};
    tb.window = P().CreateWindow(kToolbarClassName, "", platform::StylePopup, 0, 0, kToolbarWidth,
                                 kToolbarHeight, MainWindow());
    if (!tb.window)
        return false;
    // The legend is owned by the toolbar window; if it cannot be made, the toolbar window is
    // destroyed too.
    tb.legend = P().CreateWindow(kLegendClassName, "", platform::StylePopup, 0, 0, 40, 16,
                                 tb.window);
    if (!tb.legend) {
        P().DestroyWindow(tb.window);
        tb.window = 0;
        return false;
    }
    for (int i = 0; i < kEntries; ++i)
        tb.entries[i].picture = kFirstToolbarPicture + i;
    // Without the timer no tick runs, so neither legends nor the clearing of stale presses happen.
    tb.timerAvailable = P().SetTimer(tb.window, kTimer, kTimerMs);
    if (!tb.timerAvailable && GetOption(Opt::ShowToolBarLegend))
        WarnBox("Toolbar timer is not available, toolbar legends will not be displayed");
    // Placement waits for ShowToolbar; nothing is shown here.
    tb.collapsed = collapsed;
    tb.left = left;
    tb.created = true;
    return true;
}

void DestroyToolbar() {
    if (!tb.created)
        return;
    if (tb.timerAvailable)
        P().KillTimer(tb.window, kTimer);
    if (tb.pressedActive)
        P().ReleaseCapture();
    P().DestroyWindow(tb.legend);
    P().DestroyWindow(tb.window);
    // Resetting tb makes every query report no toolbar and lets CreateToolbar run again.
    tb = State{};
}

void MarkToolbarStarted() { tb.started = true; }

void ShowToolbar() {
    // Needs a created, started toolbar and a main window that is not iconic.
    if (!tb.created || !tb.started || !MainWindow() || P().IsIconic(MainWindow()))
        return;
    tb.shown = true;
    if (tb.collapsed)
        LayOutCollapsed();
    else
        LayOutExpanded();
}

void HideToolbar() {
    if (!tb.created)
        return;
    HideLegend();
    P().ShowWindow(tb.window, platform::ShowHide);
    tb.shown = false;
}

void HideLegend() {
    if (tb.legendShown && tb.legend)
        P().ShowWindow(tb.legend, platform::ShowHide);
    tb.legendShown = false;
    tb.legendButton = kNone;
}

void RefreshToolbarButtons() {
    // A call while a refresh is running returns at once.
    if (!tb.created || tb.refreshing)
        return;
    tb.refreshing = true;
    SetJpegSetPicture(GetOption(Opt::JpegDecompressionSetup));
    const platform::MenuId menu = MainMenu();
    for (int i = 0; i < kToolbarButtons; ++i) {
        // With no menu, or a command the menu reports with a state below zero, the button counts
        // as enabled.
        const int state = menu ? P().MenuItemState(menu, kButtons[i].command) : -1;
        const bool disabled = state >= 0 && (state & platform::MenuGrayed);
        Entry& e = tb.entries[i];
        if (e.disabled != disabled) {
            e.disabled = disabled;
            if (disabled && tb.legendButton == i)
                HideLegend();
            // Collapsed, only the flag changes; the next expanded paint reads it.
            if (!tb.collapsed)
                RedrawEntry(i);
        }
    }
    tb.refreshing = false;
}

void SetToolbarBusy(bool busy) { SetBusyFlag(busy); }

// Nested: each Begin needs one End, and busy ends with the last End; an End with a zero count does
// nothing.
void BeginToolbarBusy() {
    ++tb.busyCount;
    SetBusyFlag(true);
}

void EndToolbarBusy() {
    if (tb.busyCount > 0 && --tb.busyCount == 0)
        SetBusyFlag(false);
}

void ResetToolbarBusy() {
    // Drops all nesting at once and ends busy, whatever Begin calls are still open, after laying
    // the bar out again.
    tb.busyCount = 0;
    ShowToolbar();
    SetBusyFlag(false);
}

bool IsToolbarBusy() { return tb.created && Busy(); }

void SetJpegSetPicture(int set) {
    // Any nonzero set counts as 1.
    const int want = set != 0 ? 1 : 0;
    if (!tb.created || tb.jpegSet == want)
        return;
    // The pictures of button 29 and entry 34 change places with each set.
    std::swap(tb.entries[kJpegButton].picture, tb.entries[kEntries - 1].picture);
    // A second change swaps the pictures back, so the two alternate on the JPEG button.
    tb.jpegSet = want;
    if (!tb.collapsed)
        RedrawEntry(kJpegButton);
}

// 0 without a toolbar; otherwise the picture number the JPEG button shows now.
int ToolbarJpegSetPicture() { return tb.created ? tb.entries[kJpegButton].picture : 0; }

// A collapse made by busy does not count, as the bar returns once busy ends.
bool IsToolbarCollapsed() { return tb.collapsed && !tb.busyCollapsed; }
bool IsToolbarLeft() { return tb.left; }
bool IsToolbarShown() { return tb.created && tb.shown && P().IsWindowVisible(tb.window); }
bool IsToolbarTimerAvailable() { return tb.timerAvailable; }

platform::WindowId ToolbarWindow() { return tb.window; }
platform::WindowId LegendWindow() { return tb.legend; }
bool IsLegendShown() { return tb.legendShown; }
std::string LegendText() { return tb.legendShown ? tb.legendText : std::string(); }
bool IsToolbarButtonDisabled(int index) {
    return index >= 0 && index < kEntries && tb.entries[index].disabled;
}
bool IsToolbarButtonPressed(int index) {
    if (index == kToolbarCaptionButton)
        return tb.captionPressed;
    return index >= 0 && index < kToolbarButtons && tb.entries[index].pressed;
}

void ToolbarButtonOrigin(int index, int& x, int& y) {
    // The same grid as LayOutExpanded, usable before any layout; the caption button is at 0, 0.
    x = 3 + (index % 2) * 24;
    y = 11 + 22 * (index / 2);
    if (index == kToolbarCaptionButton)
        x = y = 0;
}

std::intptr_t TOOLBARWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam) {
    using namespace platform;
    switch (msg) {
    case MsgPaint:
        Paint(window);
        return 0;
    case MsgEraseBackground:
        // Paint covers the whole client area, so the background is not erased first.
        return 1; // the painter fills everything
    case MsgLButtonDown:
    case MsgRButtonDown:
        MouseDown(PointParamX(lParam), PointParamY(lParam), msg == MsgRButtonDown);
        return 0;
    case MsgLButtonUp:
    case MsgRButtonUp:
        MouseUp(PointParamX(lParam), PointParamY(lParam), msg == MsgRButtonUp);
        return 0;
    case MsgMouseMove:
        MouseMove(PointParamX(lParam), PointParamY(lParam));
        return 0;
    case MsgTimer:
        // Only this toolbar's own timer ticks; other timer ids are ignored.
        if (wParam == std::uintptr_t(kTimer))
            TimerTick();
        return 0;
    case MsgClose:
        // Close is ignored; the window goes only through DestroyToolbar.
        return 0; // it goes with the main window
    default:
        return P().DefWindowProc(window, msg, wParam, lParam);
    }
}

std::intptr_t LEGENDWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    switch (msg) {
    case platform::MsgPaint:
        PaintLegend(window);
        return 0;
    case platform::MsgEraseBackground:
        return 1;
    case platform::MsgClose:
        // The legend ignores close as well; it is destroyed with the toolbar.
        return 0;
    default:
        return P().DefWindowProc(window, msg, wParam, lParam);
    }
}
