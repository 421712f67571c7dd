// The services the program asks of the desktop: message boxes, the message
// queue, window titles, menus, cursors and screen facts. The program is
// written against this interface only; platform/qt/ implements it with Qt,
// console.cpp without any toolkit (for ornim-convert, the core's tests and
// the fuzzers). Nothing here includes a toolkit header.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using WindowId = std::uintptr_t; // 0 = no window
using MenuId = std::uintptr_t;   // 0 = no menu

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
    MsgDropFiles = 0x0233,
    MsgQueryNewPalette = 0x030F,
    MsgPaletteChanged = 0x0311,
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
};
enum BoxAnswer : int {
    AnswerNone = 0,
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerYes = 6,
    AnswerNo = 7,
};

enum class Cursor { Arrow, Wait, Image };

struct ScreenMetrics {
    int width = 1024;             // whole screen
    int height = 768;
    int fullScreenClientWidth = 1024;  // client area of a maximised window
    int fullScreenClientHeight = 720;  // (without the menu bar)
    int menuHeight = 20;
    int bitsPerPixel = 24;
    bool hasPalette = false;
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
    virtual ScreenMetrics GetScreenMetrics() = 0;
};

Backend& Current();
// Installs `backend` (not owned); nullptr returns to the console backend.
void Install(Backend* backend);

// The directory that holds "ornim.ini": $ORNIM_HOME, else
// $XDG_CONFIG_HOME/ornim, else ~/.config/ornim (created when missing).
std::string SettingsDirectory();

} // namespace platform
