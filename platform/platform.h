// The services the program asks of the desktop: message boxes, the message
// queue, window titles, menus, cursors and screen facts. The program is
// written against this interface only; platform/qt/ implements it with Qt,
// console.cpp without any toolkit (for ornim-convert, the core's tests and
// the fuzzers). Nothing here includes a toolkit header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using WindowId = std::uintptr_t; // 0 = no window
using MenuId = std::uintptr_t;   // 0 = no menu
using DropId = std::uintptr_t;   // files dropped on a window; 0 = none

// Message numbers. The program's own requests use Command with the command
// number in wParam.
enum MsgId : unsigned {
    MsgNull = 0,
    MsgCreate = 0x0001,
    MsgDestroy = 0x0002,
    MsgMove = 0x0003,
    MsgSize = 0x0005,
    MsgActivate = 0x0006,
    MsgSetFocus = 0x0007,
    MsgPaint = 0x000F,
    MsgClose = 0x0010,
    MsgQueryEndSession = 0x0011, // the desktop session is ending: may it? lParam 1: questions allowed
    MsgEndSession = 0x0016,      // wParam 1: the session ends now (after MsgQueryEndSession said yes)
    MsgQuit = 0x0012,
    MsgEraseBackground = 0x0014,
    MsgSetCursor = 0x0020,
    MsgKeyDown = 0x0100,
    MsgKeyUp = 0x0101,
    MsgChar = 0x0102,
    MsgInitDialog = 0x0110,
    MsgCommand = 0x0111,
    MsgTimer = 0x0113,
    MsgHScroll = 0x0114,
    MsgVScroll = 0x0115,
    MsgInitMenu = 0x0116,
    MsgMouseMove = 0x0200,
    MsgLButtonDown = 0x0201,
    MsgLButtonUp = 0x0202,
    MsgLButtonDblClk = 0x0203,
    MsgRButtonDown = 0x0204,
    MsgRButtonUp = 0x0205,
    MsgMouseWheel = 0x020A, // wParam: WheelParam; lParam: the point in the client
    MsgDropFiles = 0x0233, // wParam: the DropId (DragQueryFile reads it, DragFinish frees it)
    MsgQueryNewPalette = 0x030F,
    MsgPaletteChanged = 0x0311,
    MsgClipboardUpdate = 0x031D, // the clipboard's contents changed
    MsgUser = 0x0400,
};

struct Message {
    WindowId window = 0;
    unsigned id = MsgNull;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// Message-box styles and answers, as numbers (callers combine them).
enum BoxStyle : unsigned {
    BoxOk = 0x00,
    BoxOkCancel = 0x01,
    BoxYesNoCancel = 0x03,
    BoxYesNo = 0x04,
    BoxIconQuestion = 0x20,
    BoxIconExclamation = 0x30,
    BoxIconInformation = 0x40,
    // Which button Enter presses: the first unless one of these names
    // another.
    BoxDefaultButton2 = 0x100,
    BoxDefaultButton3 = 0x200,
};
enum BoxAnswer : int {
    AnswerNone = 0,
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerYes = 6,
    AnswerNo = 7,
};
// The answer of the button Enter presses in a box of `style`.
int DefaultBoxAnswer(unsigned style);

// SizeVertical and SizeHorizontal are the double arrows shown over an edge
// that can be dragged up and down, or left and right.
enum class Cursor { Arrow, Wait, Image, Pick, SizeVertical, SizeHorizontal };

// ---- Windows -----------------------------------------------------------------

using WindowProc = std::intptr_t (*)(WindowId window, unsigned msg, std::uintptr_t wParam,
                                     std::intptr_t lParam);
using DeviceContext = std::uintptr_t; // 0 = none
using AccelId = std::uintptr_t;       // 0 = none

// A rectangle in window or screen pixels; right and bottom are exclusive.
struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
};

enum ClassStyle : unsigned {
    ClassHRedraw = 0x0002, // repaint everything when the width changes
    ClassVRedraw = 0x0001, // ... or the height
    ClassDblClks = 0x0008, // double clicks arrive as their own message
};

struct WindowClass {
    std::string name;
    WindowProc proc = nullptr;
    unsigned style = 0;
    int menuResource = 0;        // menu bar of every window of the class; 0 = none
    long background = -1;        // ColorValue of the erase brush; -1 = none
};

enum WindowStyle : unsigned {
    StyleOverlapped = 0x00CF0000, // caption, system menu, sizing frame, min/max boxes
    StylePopup = 0x80000000,
    StyleVisible = 0x10000000,
    StyleHScroll = 0x00100000,
    StyleVScroll = 0x00200000,
};

enum ShowCommand : int {
    ShowHide = 0,
    ShowNormal = 1,
    ShowMinimized = 2,
    ShowMaximized = 3,
    ShowNoActivate = 4,
    ShowShow = 5,
    ShowMinNoActive = 7,
    ShowRestore = 9,
};

// wParam of MsgSize.
enum SizeKind : int { SizeRestored = 0, SizeMinimized = 1, SizeMaximized = 2 };

// Flags of SetWindowPos.
enum PosFlags : unsigned { PosNoSize = 0x1, PosNoMove = 0x2, PosNoActivate = 0x10 };

enum ScrollBarId : int { BarHorizontal = 0, BarVertical = 1, BarBoth = 3 };

// wParam of MsgHScroll / MsgVScroll (the thumb position rides in lParam).
enum ScrollCode : int {
    ScrollLineUp = 0,
    ScrollLineDown = 1,
    ScrollPageUp = 2,
    ScrollPageDown = 3,
    ScrollThumbPosition = 4,
    ScrollThumbTrack = 5,
    ScrollTop = 6,
    ScrollBottom = 7,
    ScrollEnd = 8,
};

// Key codes of MsgKeyDown (wParam) and of accelerator tables.
enum KeyCode : int {
    KeyBack = 0x08,
    KeyTab = 0x09,
    KeyReturn = 0x0D,
    KeyEscape = 0x1B,
    KeySpace = 0x20,
    KeyPageUp = 0x21,
    KeyPageDown = 0x22,
    KeyEnd = 0x23,
    KeyHome = 0x24,
    KeyLeft = 0x25,
    KeyUp = 0x26,
    KeyRight = 0x27,
    KeyDown = 0x28,
    KeyInsert = 0x2D,
    KeyDelete = 0x2E,
    // '0'..'9' and 'A'..'Z' are their ASCII codes.
    KeyF1 = 0x70,   // F2..F12 follow it
    KeyPlus = 0xBB,  // the '=' / '+' key and the keypad's '+'
    KeyMinus = 0xBD, // the '-' key and the keypad's '-'
};
// Modifier bits of a key message's lParam (and of accelerator entries).
enum KeyModifier : unsigned { ModShift = 0x04, ModControl = 0x08, ModAlt = 0x10 };
inline constexpr int kKeyModifierShift = 24; // lParam = modifiers << kKeyModifierShift
// The wheel: mouse-key bits (0x04 Shift, 0x08 Control) in the low 16 bits,
// the turn in the high 16 bits as a signed number, kWheelNotch for each
// notch away from the user.
inline constexpr int kWheelNotch = 120;
inline std::uintptr_t WheelParam(unsigned keys, int delta) {
    return std::uintptr_t(keys & 0xFFFF) | (std::uintptr_t(std::uint16_t(std::int16_t(delta))) << 16);
}
inline int WheelDelta(std::uintptr_t wParam) { return int(std::int16_t((wParam >> 16) & 0xFFFF)); }
inline unsigned WheelKeys(std::uintptr_t wParam) { return unsigned(wParam & 0xFFFF); }

// Mouse messages: lParam = x | (y << 16) in client pixels; wParam = buttons.
inline std::intptr_t MakePointParam(int x, int y) {
    return std::intptr_t((unsigned(x) & 0xFFFF) | ((unsigned(y) & 0xFFFF) << 16));
}
inline int PointParamX(std::intptr_t l) { return int(std::int16_t(l & 0xFFFF)); }
inline int PointParamY(std::intptr_t l) { return int(std::int16_t((l >> 16) & 0xFFFF)); }

// ---- Menus and accelerators (resource tables are plain data) --------------

enum MenuFlags : unsigned {
    MenuGrayed = 0x0001,
    MenuChecked = 0x0008,
    MenuPopup = 0x0010,  // starts a popup; its items follow until an entry with MenuEnd
    MenuEnd = 0x0080,    // last entry of its popup (or of the menu bar)
    MenuSeparator = 0x0800,
};
struct MenuEntry {
    unsigned flags = 0;
    int id = 0; // command number; 0 for popups and separators
    const char* text = "";
};
struct AccelEntry {
    unsigned modifiers = 0; // KeyModifier bits
    int key = 0;            // KeyCode
    int command = 0;
};

// Resources are registered once at start-up by the program.
void RegisterMenuResource(int id, const MenuEntry* entries, int count);
// The entries of a menu resource, or nullptr (count 0) when none is registered.
const MenuEntry* FindMenuResource(int id, int& count);
void RegisterAccelResource(const std::string& name, const AccelEntry* entries, int count);
const AccelEntry* FindAccelResource(const std::string& name, int& count);

// ---- Drawing -------------------------------------------------------------------

struct PaletteEntry {
    std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

// Rows of a device-independent bitmap handed to DrawDibRows: `lines` stored
// rows (bottom-up, `rowBytes` apart) starting at `bits`, each `width`
// pixels of 8 bits (colour table) or 24 bits (blue, green, red).
struct DibRows {
    int width = 0;
    int lines = 0;
    int bitCount = 8;
    std::uint32_t rowBytes = 0;
    const std::uint8_t* bits = nullptr;
    const std::uint8_t* colorTable = nullptr; // 4 bytes an entry: blue, green, red, 0
    int numColors = 0;
    // Colours come from the palette selected into the context: pixel values
    // index it directly (palette-relative painting).
    bool paletteRelative = false;
};

// Where DrawDibScaled puts a whole picture: picture pixel (x, y) covers
// the device pixels from (x * scale - originX, y * scale - originY) to the
// next pixel's, counted from the client's top-left device pixel. `smooth`
// averages the pixels a device pixel covers (true colour, scale below 1);
// otherwise each device pixel shows the picture pixel under its centre.
struct DibPlacement {
    double scale = 1;
    double originX = 0, originY = 0;
    bool smooth = false;
};

struct PaintInfo {
    DeviceContext dc = 0;
    WindowRect rcPaint; // the update rectangle
    bool erase = false;
};



struct ScreenMetrics {
    int width = 1024;             // whole screen
    int height = 768;
    int fullScreenClientWidth = 1024;  // client area of a maximised window
    int fullScreenClientHeight = 720;  // (without the menu bar)
    int menuHeight = 20;
    int bitsPerPixel = 24;
    bool hasPalette = false;
    // Sizes of the window furniture, as a maximised window would have them.
    int frameWidth = 4;           // one side of the sizing frame
    int frameHeight = 4;
    int captionHeight = 20;
    int hScrollHeight = 16;       // height of a horizontal scroll bar
    int vScrollWidth = 16;        // width of a vertical scroll bar
    int minWindowWidth = 100;     // the narrowest outer width a window may have
    // The part of the screen windows may use (without the desktop's panels),
    // in screen co-ordinates.
    int workLeft = 0, workTop = 0;
    int workWidth = 1024, workHeight = 768;
};

// ---- Dialogs from templates ------------------------------------------------------

enum ControlKind : int {
    CtlPushButton,
    CtlDefPushButton, // the button Enter presses
    CtlCheckBox,      // toggles itself when clicked
    CtlRadioButton,   // checks itself and clears the others of its group
    CtlEdit,
    CtlStatic,
    CtlListBox,
    CtlComboBox,      // a drop-down list to choose from
    CtlHScrollBar,
    CtlVScrollBar,
    CtlGroupBox,
    CtlOwnerDraw,     // painted by the dialog procedure (MsgDrawItem); its left-button
                      // presses, moves while pressed and releases reach the procedure as
                      // MsgLButtonDown, MsgMouseMove, MsgLButtonUp (wParam: the control,
                      // lParam: the point in the control's pixels); with CtlTrackMouse
                      // every move over it arrives, button held or not
};

enum ControlStyle : unsigned {
    CtlGroup = 0x00020000,    // starts a new group (of radio buttons)
    CtlDisabled = 0x08000000,
    CtlHidden = 0x00000100,
    CtlReadOnly = 0x00000800, // edit fields
    CtlCenter = 0x00000001,   // static texts
    CtlRight = 0x00000002,
    CtlSort = 0x00000002,     // list and combo boxes keep their items sorted
    CtlExtendedSel = 0x00004000, // list boxes: several items chosen with Shift and Control
    CtlTrackMouse = 0x00000400,  // owner-drawn controls: mouse moves without a button too
};

// A control in dialog units: a quarter of the font's average character
// width across, an eighth of its height down.
struct ControlTemplate {
    ControlKind kind = CtlStatic;
    int id = 0;
    const char* text = "";
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned style = 0;
};

struct DialogTemplate {
    const char* caption = "";
    int cx = 0, cy = 0; // dialog units
    const ControlTemplate* controls = nullptr;
    int count = 0;
};

// Notification codes in the high 16 bits of a dialog's MsgCommand wParam
// (the control number is in the low 16 bits).
enum ControlNotify : unsigned {
    NotifyClicked = 0,
    NotifySelChange = 1,
    NotifyDblClk = 2,
    NotifyKillFocus = 0x0200, // an edit field lost the keyboard focus
    NotifyEditChange = 0x0300,
};
inline constexpr unsigned MsgDrawItem = 0x002B; // lParam: const DrawItemInfo*
struct DrawItemInfo {
    int control = 0;
    DeviceContext dc = 0;
    WindowRect rect; // the control's whole area
};
// Dialog scroll bars report to the dialog as MsgHScroll / MsgVScroll with
// the code in wParam and lParam = thumb | (control number << 16).
inline int ScrollParamControl(std::intptr_t l) { return int((l >> 16) & 0xFFFF); }
inline int ScrollParamThumb(std::intptr_t l) { return int(std::int16_t(l & 0xFFFF)); }

// ---- Common file dialogs ------------------------------------------------------

// Controls of the file dialogs that their hook reads and writes.
enum FileDialogControl : int { FileNameControl = 1152, FileTypeControl = 1136 };
// High word of the type list's MsgCommand when its selection changed.
inline constexpr unsigned kListSelectionChanged = 1;

enum FileDialogFlags : unsigned {
    FileOverwritePrompt = 0x0002,
    FileHideReadOnly = 0x0004,
    FileShowHelp = 0x0010,
    FileEnableHook = 0x0020,
    FilePathMustExist = 0x0800,
    FileMustExist = 0x1000,
    FileNoReadOnlyReturn = 0x8000,
};

struct FileFilter {
    std::string label;   // shown in the type list
    std::string pattern; // "*.bmp;*.dib"
};

struct FileDialogRequest {
    WindowId owner = 0;
    std::string title;
    std::vector<FileFilter> filters;
    int filterIndex = 1;    // 1-based; on return the type chosen
    std::string fileName;   // first text of the name field; on return the full path
    std::string fileTitle;  // on return the chosen file's name part
    std::string initialDir; // empty: the current directory
    unsigned flags = 0;     // FileDialogFlags
    // Receives MsgInitDialog once the dialog is up, then MsgCommand with:
    // FileTypeControl | kListSelectionChanged << 16 after the user picked a
    // type, the commands it posted, and 998 for F1 and the Help button.
    WindowProc hook = nullptr;
};

// ---- Help ------------------------------------------------------------------------

struct HelpTopic {
    int context = 0;   // the number callers open it by
    std::string title;
    std::string body;  // simple HTML; "help:N" links open topic N
};

// The toolkit behind the program. One is installed at a time; the console
// backend is installed until a program installs another.
class Backend {
public:
    virtual ~Backend() = default;

    // A modal box; returns the answer, or AnswerNone when no box could be shown.
    virtual int MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                           unsigned style) = 0;

    // The queue. PeekMessage removes and returns a waiting message without
    // blocking; GetMessage waits and returns false for the quit message.
    virtual bool PeekMessage(Message& msg) = 0;
    virtual bool GetMessage(Message& msg) = 0;
    virtual bool TranslateAccelerator(WindowId window, const Message& msg) = 0;
    virtual std::intptr_t DispatchMessage(const Message& msg) = 0;
    virtual void PostMessage(const Message& msg) = 0;
    virtual std::intptr_t SendMessage(const Message& msg) = 0;
    virtual void PostQuitMessage(int code) = 0;

    virtual void SetWindowText(WindowId window, const std::string& text) = 0;
    virtual std::string GetWindowText(WindowId window) = 0;

    // Replaces the window's menu bar by the menu resource `resource`
    // (returns its menu), or by a menu made before.
    virtual MenuId LoadMenu(int resource) = 0;
    virtual MenuId GetMenu(WindowId window) = 0;
    virtual void SetMenu(WindowId window, MenuId menu) = 0;
    virtual void DestroyMenu(MenuId menu) = 0;
    virtual void DrawMenuBar(WindowId window) = 0;

    virtual void SetCursor(Cursor cursor) = 0;
    // Mouse capture: while set, the window gets the mouse messages wherever
    // the mouse is (client co-ordinates may then lie outside the client).
    virtual void SetCapture(WindowId) {}
    virtual void ReleaseCapture() {}
    // Where the mouse is, in the window's client co-ordinates.
    virtual bool GetCursorClientPos(WindowId, int& x, int& y) {
        x = y = 0;
        return false;
    }
    virtual ScreenMetrics GetScreenMetrics() = 0;

    // ---- What a windowing backend adds; the defaults suit a backend
    // without windows (every call fails quietly or does nothing).

    virtual bool RegisterClass(const WindowClass&) { return true; }
    // A StylePopup window made with a `parent` is owned by it: a small
    // window without frame that stays above its owner, never takes the
    // activation or the keyboard (ShowNoActivate shows it) and paints at
    // the screen's full resolution (twice the pixels on a 200 % display).
    virtual WindowId CreateWindow(const std::string& className, const std::string& title,
                                  unsigned style, int x, int y, int width, int height,
                                  WindowId parent) {
        return 0;
    }
    virtual void DestroyWindow(WindowId) {}
    // What a window procedure hands back for messages it does not handle
    // (closing destroys the window, painting validates, and so on).
    virtual std::intptr_t DefWindowProc(WindowId, unsigned msg, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
        return 0;
    }
    virtual void ShowWindow(WindowId, int showCommand) {}
    virtual bool IsIconic(WindowId) { return false; }
    virtual bool IsZoomed(WindowId) { return false; }
    virtual bool IsWindowVisible(WindowId) { return false; }
    // Outer rectangle in screen pixels; client rectangle from (0, 0) (scroll
    // bars and menu bar excluded).
    virtual WindowRect GetWindowRect(WindowId) { return {}; }
    virtual WindowRect GetClientRect(WindowId) { return {}; }
    // Moves and sizes the outer window (flags: PosFlags).
    virtual void SetWindowPos(WindowId, int x, int y, int width, int height, unsigned flags) {}
    // The narrowest outer width at which the window's present menu bar shows
    // all its titles on one line (0 when the bar never loses room).
    virtual int MenuBarFitWidth(WindowId) { return 0; }

    // Painting. Invalid areas collect until MsgPaint runs; UpdateWindow runs
    // it at once. ScrollWindow moves the client pixels and invalidates the
    // uncovered strip.
    virtual void InvalidateRect(WindowId, const WindowRect* rect, bool erase) {}
    virtual void ValidateRect(WindowId, const WindowRect* rect) {}
    virtual void UpdateWindow(WindowId) {}
    virtual void ScrollWindow(WindowId, int dx, int dy) {}
    virtual DeviceContext BeginPaint(WindowId, PaintInfo& info) { return 0; }
    virtual void EndPaint(WindowId, const PaintInfo& info) {}
    virtual DeviceContext GetDC(WindowId) { return 0; }
    virtual void ReleaseDC(WindowId, DeviceContext) {}
    virtual void FillRect(DeviceContext, const WindowRect&, std::uint32_t colorValue) {}
    // Fills with an 8 x 8 pattern (64 colour values, rows from the top),
    // aligned to the window's client origin as the platform's pattern
    // brushes are.
    virtual void FillRectPattern(DeviceContext, const WindowRect&, const std::uint32_t* pattern) {}
    // Clipping of a context: a rectangle to keep, or one to cut out.
    virtual void IntersectClipRect(DeviceContext, const WindowRect&) {}
    virtual void ExcludeClipRect(DeviceContext, const WindowRect&) {}
    virtual void ResetClip(DeviceContext) {}
    // A one-pixel line through `count` points (x, y pairs in `xy`), in
    // `colorValue`, or exclusive-or'ed with what is there (drawing the same
    // line twice then leaves the pixels as they were).
    virtual void Polyline(DeviceContext, const int* xy, int count, std::uint32_t colorValue,
                          bool xorMode) {}
    // Draws `rows.lines` rows with their top-left at (x, y), columns from
    // `srcX` for `width` pixels; returns the lines drawn, 0 on failure.
    virtual int DrawDibRows(DeviceContext, int x, int y, int width, int srcX, const DibRows& rows) {
        return 0;
    }
    // Draws the part of the client rectangle `rect` that `rows` (the whole
    // picture) covers when placed as `at` says, in device pixels; false when
    // the device refused.
    virtual bool DrawDibScaled(DeviceContext, const WindowRect& rect, const DibRows& rows,
                               const DibPlacement& at) {
        return false;
    }
    // Device pixels per client pixel of the window (2 on a 200 % screen).
    virtual double DevicePixelRatio(WindowId) { return 1; }
    // The face of a minimised window: a context over an icon-sized image
    // that EndIconPaint puts up as the window's icon; ResetIcon brings back
    // the program's own icon.
    virtual DeviceContext BeginIconPaint(WindowId, int& width, int& height) {
        width = height = 0;
        return 0;
    }
    virtual void EndIconPaint(WindowId, DeviceContext) {}
    virtual void ResetIcon(WindowId) {}
    // Logical palettes: select one into a context (the previous one is
    // returned as entries), realise it; RealizePalette returns the number of
    // system palette entries that changed (always 0 without a palette display).
    virtual void SelectPalette(DeviceContext, const PaletteEntry* entries, int count,
                               bool background) {}
    virtual int RealizePalette(DeviceContext) { return 0; }
    // A picture described in SVG, scaled into `rect` as sharp as the
    // device allows; false when it cannot be drawn.
    virtual bool DrawSvg(DeviceContext, const WindowRect& rect, const std::string& svg) {
        return false;
    }
    // One line of text in the desktop's interface font, centred in `rect`,
    // in `colorValue`, over what is there; TextLineExtent measures such a
    // line (false when there is no font).
    virtual void DrawTextLine(DeviceContext, const WindowRect& rect, const std::string& text,
                              std::uint32_t colorValue) {}
    virtual bool TextLineExtent(const std::string& text, int& width, int& height) {
        width = height = 0;
        return false;
    }

    // Scroll bars of a window. A range with min == max hides the bar, any
    // other range shows it.
    virtual void SetScrollRange(WindowId, int bar, int min, int max, bool redraw) {}
    virtual void GetScrollRange(WindowId, int bar, int& min, int& max) { min = max = 0; }
    virtual int SetScrollPos(WindowId, int bar, int pos, bool redraw) { return 0; }
    virtual int GetScrollPos(WindowId, int bar) { return 0; }
    virtual void ShowScrollBar(WindowId, int bar, bool show) {}

    // Timers: MsgTimer with the timer's number in wParam.
    virtual bool SetTimer(WindowId, int id, int milliseconds) { return false; }
    virtual void KillTimer(WindowId, int id) {}

    // Menus. Items are found by command number; popups by position.
    virtual void EnableMenuItem(MenuId, int command, bool enable) {}
    virtual void CheckMenuItem(MenuId, int command, bool check) {}
    virtual void SetMenuItemText(MenuId, int command, const std::string& text) {}
    virtual void SetPopupTitle(MenuId, int position, const std::string& text) {}
    // The item's MenuGrayed and MenuChecked bits; -1 when the menu has no
    // item with this command number.
    virtual int MenuItemState(MenuId, int command) { return -1; }

    // Accelerator tables: loaded by name, used by TranslateAccelerator for
    // the window they are attached to.
    virtual AccelId LoadAccelerators(const std::string& name) {
        int n = 0;
        return FindAccelResource(name, n) ? AccelId(1) : 0;
    }
    virtual void UseAccelerators(WindowId, AccelId) {}

    // Common Open and Save dialogs. False when no file was chosen;
    // CommDlgExtendedError then tells why (0: the user cancelled).
    virtual bool GetOpenFileName(FileDialogRequest&) { return false; }
    virtual bool GetSaveFileName(FileDialogRequest&) { return false; }
    virtual unsigned CommDlgExtendedError() { return 0; }
    // The controls of the file dialog being shown, for its hook.
    virtual std::string GetFileDialogItemText(WindowId dialog, int control) { return {}; }
    virtual void SetFileDialogItemText(WindowId dialog, int control, const std::string& text) {}
    virtual int GetFileDialogSelection(WindowId dialog, int control) { return -1; }
    // Hands `command` to the hook as MsgCommand once the dialog has
    // finished what it is doing now.
    virtual void PostFileDialogCommand(WindowId dialog, int command) {}

    // The help window: shows `topics` at the one with `context` (0: the
    // contents). False when no help can be shown.
    virtual bool ShowHelp(WindowId owner, const std::string& caption,
                          const std::vector<HelpTopic>& topics, int context) {
        return false;
    }
    virtual void CloseHelp() {}

    // Lets other programs of the desktop session send command numbers to
    // `window` (they arrive as MsgUser, sent, not posted); the window
    // procedure's result is the reply. False when the session has no way in.
    virtual bool AcceptRemoteCommands(WindowId window) { return false; }
    virtual void StopRemoteCommands() {}

    // The desktop clipboard. Pictures cross it as packed device-independent
    // bitmaps: the 40-byte info header, the colour table (clrUsed entries,
    // or 2^bits when 0, for 1, 4 and 8 bits; three masks for bit fields)
    // and the rows, bottom-up or top-down as the header says.
    // True while the clipboard holds a picture in a form GetClipboardPicture reads.
    virtual bool ClipboardHasPicture() { return false; }
    // Empties the clipboard and puts the picture on it (8 or 24 bits,
    // uncompressed): as a device-independent bitmap and as PNG, or, with
    // `nativeImage`, in the toolkit's own image form instead of the bitmap.
    // False when the clipboard cannot take it.
    virtual bool SetClipboardPicture(const std::vector<std::uint8_t>& packedDib,
                                     bool nativeImage) {
        return false;
    }
    // The picture on the clipboard, whatever form another program gave it
    // in, as a packed bitmap of 1, 4, 8, 16, 24 or 32 bits; false when
    // there is none.
    virtual bool GetClipboardPicture(std::vector<std::uint8_t>& packedDib) { return false; }
    // From now on `window` gets MsgClipboardUpdate whenever the contents change.
    virtual void WatchClipboard(WindowId window) {}

    // Dialogs from templates, run modally: the procedure gets MsgInitDialog
    // (lParam = `param`) and then the controls' messages; the result is
    // what it hands EndDialog, or -1 when no dialog could be made.
    virtual int DialogBox(WindowId owner, const DialogTemplate& dialog, WindowProc proc,
                          std::intptr_t param) {
        return -1;
    }
    virtual void EndDialog(WindowId dialog, int result) {}
    virtual void SetDlgItemText(WindowId dialog, int control, const std::string& text) {}
    virtual std::string GetDlgItemText(WindowId dialog, int control) { return {}; }
    virtual void CheckDlgButton(WindowId dialog, int control, int state) {}
    virtual int IsDlgButtonChecked(WindowId dialog, int control) { return 0; }
    // Checks `control` and clears the others numbered first..last.
    virtual void CheckRadioButton(WindowId dialog, int first, int last, int control) {}
    virtual void EnableDlgItem(WindowId dialog, int control, bool enable) {}
    virtual bool IsDlgItemEnabled(WindowId dialog, int control) { return false; }
    virtual void ShowDlgItem(WindowId dialog, int control, bool show) {}
    virtual void SetDlgItemFocus(WindowId dialog, int control) {}
    // List and combo boxes. Choosing by program sends no notification.
    virtual int AddItemString(WindowId dialog, int control, const std::string& text) {
        return -1;
    }
    virtual void ResetItems(WindowId dialog, int control) {}
    virtual int GetItemCount(WindowId dialog, int control) { return 0; }
    virtual std::string GetItemString(WindowId dialog, int control, int index) { return {}; }
    virtual int GetItemSelection(WindowId dialog, int control) { return -1; }
    virtual void SetItemSelection(WindowId dialog, int control, int index) {}
    // Lists of several chosen items (CtlExtendedSel): the chosen ones in
    // list order; choosing or unchoosing one (index -1: all of them) sends
    // no notification. DeleteItem removes one item.
    virtual std::vector<int> GetSelectedItems(WindowId dialog, int control) { return {}; }
    virtual void SetItemSelected(WindowId dialog, int control, int index, bool selected) {}
    virtual void DeleteItem(WindowId dialog, int control, int index) {}
    // Dialog scroll bars: they move only when the procedure sets them.
    virtual void SetDlgScrollRange(WindowId dialog, int control, int min, int max) {}
    virtual void SetDlgScrollPos(WindowId dialog, int control, int pos) {}
    virtual int GetDlgScrollPos(WindowId dialog, int control) { return 0; }
    // Asks an owner-drawn control to be painted again.
    virtual void InvalidateDlgItem(WindowId dialog, int control) {}
    // The pointer's shape while it is over `control` (until set again).
    virtual void SetDlgItemCursor(WindowId dialog, int control, Cursor cursor) {}
    // Where a control lies in the dialog's client area, in pixels.
    virtual WindowRect GetDlgItemRect(WindowId dialog, int control) { return {}; }
    // The desktop's colour chooser for a colour reference (red in the low
    // byte); false when the user cancelled or there is none.
    virtual bool ChooseColor(WindowId owner, const std::string& title, std::uint32_t& colorRef) {
        return false;
    }

    // ---- The screen: full-screen windows and screen captures.
    // The rectangle (desktop co-ordinates) of the screen that holds most of
    // `window`; the whole screen of the metrics when it is not known.
    virtual WindowRect ScreenRectOf(WindowId window) {
        const ScreenMetrics m = GetScreenMetrics();
        return {0, 0, m.width, m.height};
    }
    // Shows `window` borderless over all of `screen`, above the desktop's
    // panels; with `onTop` it stays above the other programs' windows too.
    virtual void ShowFullScreen(WindowId window, const WindowRect& screen, bool onTop) {
        SetWindowPos(window, screen.left, screen.top, screen.Width(), screen.Height(), 0);
        ShowWindow(window, ShowNormal);
    }
    // How this desktop lets a program copy the screen: through the X server
    // at once, through the desktop portal (the user confirms each copy and
    // always gets the whole desktop), or not at all.
    enum class CaptureRoute { None, XServer, Portal };
    virtual CaptureRoute ScreenCaptureRoute() { return CaptureRoute::None; }
    // The whole desktop (every screen) in desktop co-ordinates.
    virtual WindowRect DesktopRect() { return ScreenRectOf(0); }
    // The window that has the keyboard focus, of whatever program: its outer
    // rectangle (with the window manager's frame) or its client area, in
    // desktop co-ordinates. False when no window is active or it cannot be known.
    virtual bool GetActiveWindowRect(bool clientArea, WindowRect& rect) { return false; }
    // Copies `rect` of the desktop as a packed 24-bit bitmap.
    enum class CaptureResult { Captured, Declined, NoMemory, Unavailable };
    virtual CaptureResult CaptureScreen(const WindowRect& rect, std::vector<std::uint8_t>& packedDib) {
        return CaptureResult::Unavailable;
    }

    // Files dropped from a file manager. A window that accepts drops gets
    // MsgDropFiles for each drop. DragQueryFile gives the number of local
    // files (index -1) or the full path of file `index` ("" past the end);
    // DragQueryRefused lists what the drop held that is not a local file
    // (other URIs), as given. DragFinish frees the drop; reading it
    // afterwards gives nothing.
    virtual void DragAcceptFiles(WindowId, bool accept) {}
    virtual int DragQueryFile(DropId, int index, std::string& name) {
        name.clear();
        return 0;
    }
    virtual std::vector<std::string> DragQueryRefused(DropId) { return {}; }
    virtual void DragFinish(DropId) {}
};

Backend& Current();
// Installs `backend` (not owned); nullptr returns to the console backend.
void Install(Backend* backend);

// The directory that holds "ornim.ini": $ORNIM_HOME, else
// $XDG_CONFIG_HOME/ornim, else ~/.config/ornim (created when missing).
std::string SettingsDirectory();

} // namespace platform
