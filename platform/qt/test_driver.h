// Drives the real program through the Qt backend in tests, standing in only
// for the person at the keyboard: it answers message boxes from a script
// and records every box, sends keys, clicks, menu choices and scroll-bar
// actions through the toolkit, pumps until idle, and reads back the title,
// the menu state, the geometry, the scroll bars and the painted pixels.
// No toolkit header here.
#pragma once

#include "platform/console.h"
#include "platform/platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform::qt {

class QtBackend;

struct MenuItemState {
    bool found = false;
    std::string text;
    bool enabled = false;
    bool checked = false;
};

struct ScrollBarState {
    bool shown = false;
    int min = 0, max = 0, pos = 0;
};

class TestDriver {
public:
    // `backend` must be the one CreateQtBackend made.
    explicit TestDriver(Backend& backend);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // ---- Message boxes. Each box must match the next expected text exactly;
    // it then gets the scripted answer. Any other box is recorded as
    // unexpected, reported through onUnexpected, and answered cautiously
    // (OK, No or Cancel).
    void ExpectBox(const std::string& text, int answer = AnswerOk);
    // The next box must have this text; it is really shown, and the driver
    // presses Enter in it as a person would. Its record tells which button
    // the box had as its default and which one Enter pressed.
    void ExpectBoxEnter(const std::string& text);
    const std::vector<BoxRecord>& Boxes() const { return boxes_; }
    const std::vector<std::string>& Unexpected() const { return unexpected_; }
    std::size_t PendingExpectations() const { return expected_.size(); }
    std::function<void(const std::string&)> onUnexpected;

    // ---- Acting.
    // What the loop does with each message (the program installs its own
    // loop step; by default accelerators, then dispatch).
    std::function<void(const Message&)> dispatch;
    // Runs the toolkit's events and the program's queue until both are quiet
    // (or a long while has passed: then Idle() tells that it never became so).
    void PumpUntilIdle();
    bool Idle() const;
    // Keeps pumping for a while (timers fire meanwhile).
    void PumpFor(int milliseconds);
    void PostCommand(WindowId window, int command, std::intptr_t lParam = 0);
    // A key press as the keyboard would deliver it (KeyCode, KeyModifier bits).
    void PressKey(WindowId window, int key, unsigned modifiers = 0);
    void Click(WindowId window, int x, int y, bool right = false);
    // One button pressed or released, or the mouse moved with the buttons
    // still down, at client point (x, y); the buttons held stay pressed
    // across moves.
    void MouseDown(WindowId window, int x, int y, bool right = false);
    void MouseUp(WindowId window, int x, int y, bool right = false);
    void MouseMove(WindowId window, int x, int y);
    // Puts the pointer over client point (x, y) of the window, as a person
    // resting the mouse there (no button, no move message).
    void PointAt(WindowId window, int x, int y);
    // Activates a window of another program, leaving ours inactive.
    void ActivateOtherWindow();
    // Chooses the item with this command number from the window's menu bar
    // as shown now; false when the bar has no such item or it is greyed.
    bool ChooseMenuItem(WindowId window, int command);
    // Acts on a scroll bar as its arrows, page areas and thumb do
    // (ScrollCode; `thumb` for the thumb codes).
    void ScrollBarAction(WindowId window, int bar, int code, int thumb = 0);
    // Resizes the window by its frame as the window manager does while the
    // user drags it: each outer size in turn, the window held at it (the
    // program's own size requests refused) until the drag ends.
    void DragFrame(WindowId window, const std::vector<std::pair<int, int>>& outerSizes);
    // Turns the mouse wheel over the client area: `notches` steps away from
    // the user (negative: towards), with KeyModifier bits held.
    void Wheel(WindowId window, int notches, unsigned modifiers = 0);
    // The same over client point (x, y).
    void WheelAt(WindowId window, int x, int y, int notches, unsigned modifiers = 0);
    // The desktop's panels: windows may use only `area` of the screen (an
    // empty rectangle gives back the whole screen).
    void SetWorkArea(const WindowRect& area);
    // The desktop's session manager ends the session (questions allowed or
    // not), as at logout; true when the program agreed to end.
    bool EndSession(bool mayAsk);
    // Asks the window to close, as its close box does.
    void Close(WindowId window);
    // The quit message came through PumpUntilIdle.
    bool quitSeen = false;

    // ---- Reading.
    std::string Title(WindowId window) const;
    std::vector<std::string> titles; // every title set, in order
    // Called whenever a title is set (tests act during long operations here).
    std::function<void(const std::string&)> onTitle;
    std::vector<std::string> MenuBarTitles(WindowId window) const;
    MenuItemState MenuItem(WindowId window, int command) const;
    WindowRect WindowGeometry(WindowId window) const;
    WindowRect ClientRect(WindowId window) const;
    // The window without the frame the window manager puts around it
    // (menu bar and client area), as the toolkit believes it is: on a real
    // X display the test compares it with what the server has.
    WindowRect InnerGeometry(WindowId window) const;
    ScrollBarState ScrollBar(WindowId window, int bar) const;
    // The painted pixel of the client area as a colour value.
    std::uint32_t Pixel(WindowId window, int x, int y) const;
    // A pixel of the surface in the screen's own pixels (2 x 2 of them a
    // client pixel on a 200 % screen).
    std::uint32_t DevicePixel(WindowId window, int x, int y) const;
    // Destination of every band of rows drawn, in order.
    std::vector<WindowRect> drawn;
    // Makes the device refuse bands of more than `pixels` pixels (0: none).
    void SetBandLimit(long pixels);
    bool Visible(WindowId window) const;
    // The face of the minimised window: false when it shows the program's
    // own icon; pixels as colour values.
    bool HasPaintedIcon(WindowId window) const;
    std::uint32_t IconPixel(WindowId window, int x, int y) const;

private:
    int OnBox(const std::string& text, const std::string& caption, unsigned style);
    QtBackend& backend_;
    static constexpr int kPressEnter = -1;
    std::deque<std::pair<std::string, int>> expected_;
    std::vector<BoxRecord> boxes_;
    std::vector<std::string> unexpected_;
    unsigned buttons_ = 0; // Qt::MouseButtons held by MouseDown
    std::unique_ptr<QWidget> other_;
};

} // namespace platform::qt
