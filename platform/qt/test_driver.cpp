/*
 * Drives the program through its Qt backend the way a person would, and reads back what the
 * toolkit shows. The constructor installs hooks on the backend so that message boxes are answered
 * from the `expected_` script, and so that titles and drawn bands are recorded. The destructor
 * removes those hooks. Input is built as real Qt key, mouse and wheel events and sent straight to
 * the window's client widget. Messages the program posts only run when `PumpUntilIdle` or
 * `PumpFor` turns the loop, through the replaceable `dispatch` step. The reading methods look up a
 * window with `backend_.Find` and return an empty or default result when the id is unknown.
 */
#include "platform/qt/test_driver.h"

#include "platform/qt/qt_backend.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace platform::qt {

// Special keys map one by one. Function keys map by offset, so `KeyF1 + 4` gives `Qt::Key_F5`, up
// to 24 of them; any other value is passed through as the Qt code.
int QtKeyFor(int key) {
    switch (key) {
    case KeyBack:
        return Qt::Key_Backspace;
    case KeyTab:
        return Qt::Key_Tab;
    case KeyReturn:
        return Qt::Key_Return;
    case KeyEscape:
        return Qt::Key_Escape;
    case KeySpace:
        return Qt::Key_Space;
    case KeyPageUp:
        return Qt::Key_PageUp;
    case KeyPageDown:
        return Qt::Key_PageDown;
    case KeyEnd:
        return Qt::Key_End;
    case KeyHome:
        return Qt::Key_Home;
    case KeyLeft:
        return Qt::Key_Left;
    case KeyUp:
        return Qt::Key_Up;
    case KeyRight:
        return Qt::Key_Right;
    case KeyDown:
        return Qt::Key_Down;
    case KeyInsert:
        return Qt::Key_Insert;
    case KeyDelete:
        return Qt::Key_Delete;
    case KeyPlus:
        return Qt::Key_Plus;
    case KeyMinus:
        return Qt::Key_Minus;
    default:
        break;
    }
    if (key >= KeyF1 && key < KeyF1 + 24)
        return Qt::Key_F1 + (key - KeyF1);
    return key; // letters and digits
}

namespace {

// Each KeyModifier bit that is set adds its Qt modifier, so zero gives no modifiers.
Qt::KeyboardModifiers QtModifiers(unsigned modifiers) {
    Qt::KeyboardModifiers mods;
    if (modifiers & ModShift)
        mods |= Qt::ShiftModifier;
    if (modifiers & ModControl)
        mods |= Qt::ControlModifier;
    if (modifiers & ModAlt)
        mods |= Qt::AltModifier;
    return mods;
}

} // namespace

// A `dynamic_cast` to a reference throws `std::bad_cast` if `backend` is not a `QtBackend`. The
// hooks below capture `this`, which is why the destructor must clear them.
TestDriver::TestDriver(Backend& backend) : backend_(dynamic_cast<QtBackend&>(backend)) {
    backend_.boxHook = [this](WindowId, const std::string& text, const std::string& caption,
                              unsigned style) { return OnBox(text, caption, style); };
    backend_.onTitle = [this](WindowId, const std::string& text) {
        titles.push_back(text);
        if (onTitle)
            onTitle(text);
    };
    backend_.onDrawDib = [this](WindowId, const WindowRect& r) { drawn.push_back(r); };
    dispatch = [this](const Message& msg) {
        if (!backend_.TranslateAccelerator(msg.window, msg))
            backend_.DispatchMessage(msg);
    };
}

// The hooks point back into this object, so they are cleared before it goes away, and the band
// limit goes back to 0 (no limit) for whatever runs next.
TestDriver::~TestDriver() {
    other_.reset();
    backend_.boxHook = nullptr;
    backend_.onTitle = nullptr;
    backend_.onDrawDib = nullptr;
    backend_.bandLimit = 0;
}

void TestDriver::ExpectBox(const std::string& text, int answer) {
    expected_.emplace_back(text, answer);
}

void TestDriver::ExpectBoxEnter(const std::string& text) { expected_.emplace_back(text, kPressEnter); }

namespace {

int AnswerOf(QMessageBox* box, QAbstractButton* button) {
    return AnswerOfButton(button ? int(box->standardButton(button)) : int(QMessageBox::NoButton));
}

} // namespace

// Only the front expectation is checked. A box whose text does not match it leaves the expectation
// in place for a later box.
int TestDriver::OnBox(const std::string& text, const std::string& caption, unsigned style) {
    int answer;
    if (!expected_.empty() && expected_.front().first == text &&
        expected_.front().second == kPressEnter) {
        expected_.pop_front();
        boxes_.push_back({text, caption, style, AnswerNone, AnswerNone});
        // The record's answers start as `AnswerNone` and are filled in by the deferred press
        // below, after the backend has shown the box.
        const std::size_t record = boxes_.size() - 1;
        // Once the box is up: note its default button, press Enter, and
        // note what that pressed.
        auto press = std::make_shared<std::function<void(int)>>();
        *press = [this, record, press](int triesLeft) {
            // The lambda owns a `shared_ptr` to itself so that it can reschedule itself. It polls
            // every 10 ms, at most 500 times (about five seconds), until the box becomes the
            // active modal widget.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box && triesLeft > 0) {
                QTimer::singleShot(10, [press, triesLeft] { (*press)(triesLeft - 1); });
                return;
            }
            // Done (or given up): the cycle through the capture ends later,
            // outside this call.
            QTimer::singleShot(0, [press] { *press = nullptr; });
            if (!box)
                return;
            // The default button is read before Enter, while the box is still in its initial
            // state.
            boxes_[record].defaultAnswer = AnswerOf(box, box->defaultButton());
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            // Enter goes to the focused button if there is one, so it presses what a person's
            // Enter would press.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QApplication::sendEvent(target, &down);
            QApplication::sendEvent(target, &up);
            // `clickedButton` is null if Enter pressed nothing, and `AnswerOf` then reports
            // `QMessageBox::NoButton`.
            boxes_[record].answer = AnswerOf(box, box->clickedButton());
        };
        QTimer::singleShot(0, [press] { (*press)(500); });
        return -1;  // the backend shows the real box
    }
    if (!expected_.empty() && expected_.front().first == text) {
        answer = expected_.front().second;
        expected_.pop_front();
    } else {
        // The low four bits of the style select the button set, and the cautious answer is chosen
        // from it. For example, `BoxYesNo` gives `AnswerNo`, and a plain OK box gives `AnswerOk`.
        switch (style & 0x0F) {
        case BoxYesNo:
            answer = AnswerNo;
            break;
        case BoxOkCancel:
        case BoxYesNoCancel:
            answer = AnswerCancel;
            break;
        default:
            answer = AnswerOk;
            break;
        }
        unexpected_.push_back(text);
        if (onUnexpected)
            onUnexpected(text);
    }
    boxes_.push_back({text, caption, style, answer});
    return answer;
}

void TestDriver::PumpUntilIdle() {
    // Quiet means: a few rounds in a row in which neither the toolkit nor
    // the program's queue had anything to do.
    // A program that keeps posting to itself never gets quiet: give up after
    // a number of messages no test needs, and let Idle() say so.
    int quiet = 0, dispatched = 0;
    // The loop stops after three quiet rounds in a row, after 10000 rounds, or after 50000
    // dispatched messages, whichever comes first.
    for (int round = 0; round < 10000 && quiet < 3 && dispatched < 50000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Only the program's queue decides quietness here. Toolkit events handled in this round
        // may post new messages, which the next round sees.
        if (backend_.QueueEmpty()) {
            ++quiet;
            continue;
        }
        quiet = 0;
        Message msg;
        while (dispatched < 50000 && backend_.PeekMessage(msg)) {
            ++dispatched;
            // The quit message is not dispatched. Pumping stops at once, and anything still queued
            // behind it stays in the queue.
            if (msg.id == MsgQuit) {
                quitSeen = true;
                return;
            }
            dispatch(msg);
        }
    }
}

// With zero or negative `milliseconds`, this is a single `PumpUntilIdle`.
void TestDriver::PumpFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        PumpUntilIdle();
        // This waits up to 10 ms for new events, so timers can fire between pumps instead of the
        // loop spinning.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    PumpUntilIdle();
}

// This looks only at the program's queue, so it is false after `PumpUntilIdle` gave up on a
// program that keeps posting to itself.
bool TestDriver::Idle() const { return backend_.QueueEmpty(); }

// The command is only queued, as `wParam`. It runs on the next pump, not here.
void TestDriver::PostCommand(WindowId window, int command, std::intptr_t lParam) {
    backend_.PostMessage({window, MsgCommand, std::uintptr_t(command), lParam});
}

// The press and release are delivered synchronously to the client widget. An unknown window is
// ignored silently.
void TestDriver::PressKey(WindowId window, int key, unsigned modifiers) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    const Qt::KeyboardModifiers mods = QtModifiers(modifiers);
    QKeyEvent press(QEvent::KeyPress, QtKeyFor(key), mods);
    QCoreApplication::sendEvent(w->client, &press);
    QKeyEvent release(QEvent::KeyRelease, QtKeyFor(key), mods);
    QCoreApplication::sendEvent(w->client, &release);
}

// The press reports the button as held and the release reports none held. `buttons_` is not
// touched, so a click does not disturb a drag that `MouseDown` started.
void TestDriver::Click(WindowId window, int x, int y, bool right) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    QPointF local(x, y);
    QPointF global = w->client->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w->client, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w->client, &release);
}

// `buttons_` is updated before the event is built, so the press lists the new button among those
// held. For example, left down then right down reports left and right together.
void TestDriver::MouseDown(WindowId window, int x, int y, bool right) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    buttons_ |= unsigned(button);
    QPointF local(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, local, w->client->mapToGlobal(local), button,
                      Qt::MouseButtons(int(buttons_)), Qt::NoModifier);
    QCoreApplication::sendEvent(w->client, &press);
}

// The button is removed before the event is built, so the release reports only the buttons still
// held. After left and right down, right up reports left.
void TestDriver::MouseUp(WindowId window, int x, int y, bool right) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    buttons_ &= ~unsigned(button);
    QPointF local(x, y);
    QMouseEvent release(QEvent::MouseButtonRelease, local, w->client->mapToGlobal(local), button,
                        Qt::MouseButtons(int(buttons_)), Qt::NoModifier);
    QCoreApplication::sendEvent(w->client, &release);
}

void TestDriver::MouseMove(WindowId window, int x, int y) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    QPointF local(x, y);
    QMouseEvent move(QEvent::MouseMove, local, w->client->mapToGlobal(local), Qt::NoButton,
                     Qt::MouseButtons(int(buttons_)), Qt::NoModifier);
    QCoreApplication::sendEvent(w->client, &move);
}

// This moves the real cursor and sends nothing itself. Any event comes from the toolkit noticing
// the move.
void TestDriver::PointAt(WindowId window, int x, int y) {
    if (Win* w = backend_.Find(window))
        QCursor::setPos(w->client->mapToGlobal(QPoint(x, y)));
}

// The helper widget is created once, 50 by 50, and reused on later calls. Pumping afterwards
// delivers the activation change to the program.
void TestDriver::ActivateOtherWindow() {
    if (!other_) {
        other_ = std::make_unique<QWidget>();
        other_->resize(50, 50);
    }
    other_->show();
    other_->activateWindow();
    QApplication::setActiveWindow(other_.get());
    PumpUntilIdle();
}

// A disabled action is not triggered, just as a greyed item cannot be chosen.
bool TestDriver::ChooseMenuItem(WindowId window, int command) {
    QAction* action = backend_.FindAction(window, command);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// `bar` indexes `bars`, so any other value is refused before the lookup.
void TestDriver::ScrollBarAction(WindowId window, int bar, int code, int thumb) {
    Win* w = backend_.Find(window);
    if (!w || (bar != BarHorizontal && bar != BarVertical))
        return;
    PerformScrollAction(w->bars[bar], code, thumb);
}

void TestDriver::DragFrame(WindowId window, const std::vector<std::pair<int, int>>& outerSizes) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    // The original limits are saved because `setFixedSize` overwrites both the minimum and the
    // maximum.
    const QSize minimum = w->top->minimumSize(), maximum = w->top->maximumSize();
    for (auto [width, height] : outerSizes) {
        // The frame is measured again at each step and subtracted from the outer size. For
        // example, with an outer size of 400 by 300, a frame geometry of 410 by 330 and an inner
        // geometry of 400 by 300, the frame is 10 by 30 and the inner size is set to 390 by 270.
        // The size is clamped to at least 1.
        const QRect fg = w->top->frameGeometry(), g = w->top->geometry();
        w->top->setFixedSize(std::max(1, width - (fg.width() - g.width())),
                             std::max(1, height - (fg.height() - g.height())));
        PumpUntilIdle();
    }
    // The drag ends here: the saved limits come back, and the program may resize the window again.
    w->top->setMinimumSize(minimum);
    w->top->setMaximumSize(maximum);
}

// The wheel turns at the middle of the client area, for example at (200, 150) in a 400 by 300
// client.
void TestDriver::Wheel(WindowId window, int notches, unsigned modifiers) {
    if (Win* w = backend_.Find(window))
        WheelAt(window, w->client->width() / 2, w->client->height() / 2, notches, modifiers);
}

void TestDriver::WheelAt(WindowId window, int x, int y, int notches, unsigned modifiers) {
    Win* w = backend_.Find(window);
    if (!w)
        return;
    const Qt::KeyboardModifiers mods = QtModifiers(modifiers);
    QPointF local(x, y);
    // Each notch is 120 units of vertical angle delta, which is one standard wheel step. So 2
    // notches give 240, and negative notches scroll towards the user.
    QWheelEvent wheel(local, w->client->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->client, &wheel);
}

// The rectangle is converted from left/top plus width and height. The backend decides what an
// empty one means.
void TestDriver::SetWorkArea(const WindowRect& area) {
    backend_.workAreaOverride = QRect(area.left, area.top, area.Width(), area.Height());
}

bool TestDriver::EndSession(bool mayAsk) { return backend_.EndSession(mayAsk); }

void TestDriver::Close(WindowId window) {
    // As the window manager asks: the request arrives with the next events.
    if (Win* w = backend_.Find(window))
        QCoreApplication::postEvent(w->top, new QCloseEvent());
}

std::string TestDriver::Title(WindowId window) const { return backend_.GetWindowText(window); }

// A window without a menu bar gives an empty list.
std::vector<std::string> TestDriver::MenuBarTitles(WindowId window) const {
    std::vector<std::string> result;
    Win* w = backend_.Find(window);
    if (!w || !w->menuBar)
        return result;
    for (QAction* a : w->menuBar->actions())
        result.push_back(a->text().toStdString());
    return result;
}

MenuItemState TestDriver::MenuItem(WindowId window, int command) const {
    MenuItemState state;
    QAction* a = backend_.FindAction(window, command);
    if (!a)
        return state;
    state.found = true;
    state.text = a->text().toStdString();
    state.enabled = a->isEnabled();
    // An action that is not checkable always reads as unchecked, even if its checked state says
    // otherwise.
    state.checked = a->isCheckable() && a->isChecked();
    return state;
}

WindowRect TestDriver::WindowGeometry(WindowId window) const {
    return backend_.GetWindowRect(window);
}

WindowRect TestDriver::ClientRect(WindowId window) const { return backend_.GetClientRect(window); }

// The toolkit's own geometry excludes the window manager's frame. An unknown window gives a
// default rectangle.
WindowRect TestDriver::InnerGeometry(WindowId window) const {
    QWidget* top = backend_.TopWidget(window);
    return top ? FromQRect(top->geometry()) : WindowRect{};
}

ScrollBarState TestDriver::ScrollBar(WindowId window, int bar) const {
    ScrollBarState s;
    Win* w = backend_.Find(window);
    if (!w || (bar != BarHorizontal && bar != BarVertical))
        return s;
    QScrollBar* sb = w->bars[bar];
    // A bar counts as shown only if the backend flags it as shown and the widget is also not
    // hidden.
    s.shown = w->barShown[bar] && !sb->isHidden();
    s.min = sb->minimum();
    s.max = sb->maximum();
    s.pos = sb->value();
    return s;
}

std::uint32_t TestDriver::Pixel(WindowId window, int x, int y) const {
    Win* w = backend_.Find(window);
    // Client co-ordinates; on a scaled screen the first device pixel of the
    // client pixel.
    const qreal ratio = w ? w->surface.devicePixelRatio() : 1;
    // Client coordinates are scaled to device pixels and truncated. At ratio 2, (3, 4) reads
    // device pixel (6, 8); at ratio 1.5, x = 3 becomes 4.
    x = int(x * ratio);
    y = int(y * ratio);
    if (!w || !w->surface.valid(x, y))
        return 0xFFFFFFFFu;
    QRgb c = w->surface.pixel(x, y);
    // The colour is packed as red << 16 | green << 8 | blue, and alpha is dropped.
    return (std::uint32_t(qRed(c)) << 16) | (std::uint32_t(qGreen(c)) << 8) | std::uint32_t(qBlue(c));
}

// Same packing as `Pixel`, but with no scaling: x and y address the surface directly.
std::uint32_t TestDriver::DevicePixel(WindowId window, int x, int y) const {
    Win* w = backend_.Find(window);
    if (!w || !w->surface.valid(x, y))
        return 0xFFFFFFFFu;
    QRgb c = w->surface.pixel(x, y);
    return (std::uint32_t(qRed(c)) << 16) | (std::uint32_t(qGreen(c)) << 8) | std::uint32_t(qBlue(c));
}

// The limit stays in force until it is changed again, or until the destructor resets it to 0.
void TestDriver::SetBandLimit(long pixels) { backend_.bandLimit = pixels; }

bool TestDriver::Visible(WindowId window) const { return backend_.IsWindowVisible(window); }

} // namespace platform::qt

namespace platform::qt {

// A window counts as having a painted icon when its icon image is non-null.
bool TestDriver::HasPaintedIcon(WindowId window) const {
    Win* w = backend_.Find(window);
    return w && !w->icon.isNull();
}

// Coordinates address the icon image directly. Missing and out-of-range points give the same
// 0xFFFFFFFF marker as `Pixel`.
std::uint32_t TestDriver::IconPixel(WindowId window, int x, int y) const {
    Win* w = backend_.Find(window);
    if (!w || !w->icon.valid(x, y))
        return 0xFFFFFFFFu;
    QRgb c = w->icon.pixel(x, y);
    return (std::uint32_t(qRed(c)) << 16) | (std::uint32_t(qGreen(c)) << 8) | std::uint32_t(qBlue(c));
}

} // namespace platform::qt
