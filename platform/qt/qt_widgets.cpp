// The widgets a window is made of: the top-level window, the frame that lays
// out the client and the scroll bars, and the client area that turns Qt's
// events into the window's messages.
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace platform::qt {

// Turns a scroll code into the bar's own action, so that the bar reports it through
// actionTriggered just as a click on the bar would; codes with no case here, such as ScrollEnd, do
// nothing. For the two thumb codes the bar is pressed, moved and let go. Letting go emits
// sliderReleased, so one ThumbTrack call gives a track message (through ScrollBarAction) and then
// a ThumbPosition and an end message (through ScrollBarReleased).
void PerformScrollAction(QScrollBar* sb, int code, int thumb) {
    switch (code) {
    case ScrollLineUp:
        sb->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case ScrollLineDown:
        sb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case ScrollPageUp:
        sb->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case ScrollPageDown:
        sb->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case ScrollTop:
        sb->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case ScrollBottom:
        sb->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case ScrollThumbTrack:
    case ScrollThumbPosition:
        // Dragging the thumb: the bar proposes positions, then lets go.
        sb->setSliderDown(true);
        // The bar clamps `thumb` to its range before SliderMove reports it.
        sb->setSliderPosition(thumb);
        sb->triggerAction(QAbstractSlider::SliderMove);
        sb->setSliderDown(false);
        break;
    default:
        break;
    }
}

namespace {

// Maps a Qt key to the program's KeyCode, or to 0 for a key with no code. PostKey drops keys that
// map to 0.
int KeyFromQt(int key) {
    switch (key) {
    case Qt::Key_Backspace:
        return KeyBack;
    case Qt::Key_Tab:
        return KeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyReturn;
    case Qt::Key_Escape:
        return KeyEscape;
    case Qt::Key_Space:
        return KeySpace;
    case Qt::Key_PageUp:
        return KeyPageUp;
    case Qt::Key_PageDown:
        return KeyPageDown;
    case Qt::Key_End:
        return KeyEnd;
    case Qt::Key_Home:
        return KeyHome;
    case Qt::Key_Left:
        return KeyLeft;
    case Qt::Key_Up:
        return KeyUp;
    case Qt::Key_Right:
        return KeyRight;
    case Qt::Key_Down:
        return KeyDown;
    case Qt::Key_Insert:
        return KeyInsert;
    case Qt::Key_Delete:
        return KeyDelete;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // Both the plus key and the equals key count as plus, so plus works without Shift.
        return KeyPlus;
    case Qt::Key_Minus:
        return KeyMinus;
    default:
        break;
    }
    // The function keys run in order in both sets: Qt::Key_F5 gives KeyF1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return KeyF1 + (key - Qt::Key_F1);
    // Qt reports the key rather than the character it types, so only the upper-case letter codes
    // arrive here.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // the same codes as ASCII
    return 0;
}

// Only Shift, Control and Alt are carried over; any other modifier is dropped.
unsigned ModifiersFromQt(Qt::KeyboardModifiers m) {
    unsigned mods = 0;
    if (m & Qt::ShiftModifier)
        mods |= ModShift;
    if (m & Qt::ControlModifier)
        mods |= ModControl;
    if (m & Qt::AltModifier)
        mods |= ModAlt;
    return mods;
}

void PostKey(QtBackend& backend, WindowId window, QKeyEvent* event, bool down) {
    int key = KeyFromQt(event->key());
    // A key with no KeyCode sends nothing at all, not even its character: a comma, for instance,
    // gives no MsgChar.
    if (!key)
        return;
    // Both the key message and the character message carry the modifier bits in lParam, shifted up
    // by kKeyModifierShift.
    std::intptr_t l = std::intptr_t(ModifiersFromQt(event->modifiers())) << kKeyModifierShift;
    backend.Enqueue({window, down ? unsigned(MsgKeyDown) : unsigned(MsgKeyUp),
                     std::uintptr_t(key), l});
    // Only on a press, and only the first character of the text when it is printable ASCII (0x20
    // to 0x7E). Shift+A gives a key-down for 'A' and then MsgChar 'A'; control characters and
    // non-ASCII text give the key message alone.
    if (down && !event->text().isEmpty() && event->text().at(0).unicode() >= 0x20 &&
        event->text().at(0).unicode() < 0x7F)
        backend.Enqueue({window, MsgChar, std::uintptr_t(event->text().at(0).unicode()), l});
}

} // namespace

// ---- Widgets ----------------------------------------------------------------

ClientWidget::ClientWidget(QtBackend& backend, Win& win, QWidget* parent)
    : QWidget(parent), backend_(backend), win_(win) {
    // paintEvent copies every pixel of the exposed area from the surface, so Qt need not clear the
    // area first. Tracking sends moves with no button held to mouseMoveEvent, and strong focus
    // lets the client take the keys.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ClientWidget::paintEvent(QPaintEvent* event) {
    // Invalid area is painted into the surface at once, with a message sent rather than queued, so
    // the copy below shows it. The painting flag keeps this from running again while a paint is
    // already under way.
    if (!win_.invalid.isEmpty() && !win_.painting && !win_.destroyed)
        backend_.SendMessage({win_.id, MsgPaint, 0, 0});
    QPainter painter(this);
    const qreal ratio = win_.surface.devicePixelRatio();
    const QRect r = event->rect();
    // The surface is in device pixels, so the source is scaled: at ratio 2 an exposed rect
    // (10,10,20,20) copies (20,20,40,40) from the surface.
    painter.drawImage(QRectF(r), win_.surface,
                      QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
}

void ClientWidget::resizeEvent(QResizeEvent*) { backend_.ClientResized(win_); }

void ClientWidget::PostMouse(unsigned msg, QMouseEvent* event) {
    // wParam flags: 0x01 while the left button is held, 0x02 right, 0x04 Shift, 0x08 Control. Qt's
    // buttons() leaves out the button just let go, so a left release has 0x01 clear.
    std::uintptr_t keys = 0;
    if (event->buttons() & Qt::LeftButton)
        keys |= 0x01;
    if (event->buttons() & Qt::RightButton)
        keys |= 0x02;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= 0x04;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= 0x08;
    QPoint p = event->position().toPoint();
    backend_.Enqueue({win_.id, msg, keys, MakePointParam(p.x(), p.y())});
}

void ClientWidget::mousePressEvent(QMouseEvent* event) {
    // A click that IsActivatingClick reports is dropped before any message is posted.
    if (IsActivatingClick(this, event))
        return;
    if (event->button() == Qt::LeftButton)
        PostMouse(MsgLButtonDown, event);
    else if (event->button() == Qt::RightButton)
        PostMouse(MsgRButtonDown, event);
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        PostMouse(MsgLButtonUp, event);
    else if (event->button() == Qt::RightButton)
        PostMouse(MsgRButtonUp, event);
}

void ClientWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click of any other button counts as a second press.
    if (event->button() != Qt::LeftButton)
        return mousePressEvent(event);
    // Only classes with ClassDblClks get a double-click message; for any other class the second
    // click is one more button-down.
    PostMouse((win_.cls.style & ClassDblClks) ? MsgLButtonDblClk : MsgLButtonDown, event);
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) { PostMouse(MsgMouseMove, event); }

void ClientWidget::wheelEvent(QWheelEvent* event) {
    // A sideways turn (a tilting wheel, a touchpad) arrives as a turn with
    // Shift held, which scrolls sideways.
    const QPoint angle = event->angleDelta();
    unsigned keys = 0;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= 0x04;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= 0x08;
    const QPoint p = event->position().toPoint();
    // When both axes turn, the vertical one is used; the Shift bit is forced on for a sideways
    // turn.
    const bool sideways = angle.y() == 0 && angle.x() != 0;
    const int delta = sideways ? angle.x() : angle.y();
    // A turn of zero sends nothing. The event is still accepted below, so Qt does not pass the
    // turn on to the parent widgets.
    if (delta != 0)
        backend_.Enqueue({win_.id, MsgMouseWheel,
                          WheelParam(sideways ? keys | 0x04 : keys, std::clamp(delta, -32768, 32767)),
                          MakePointParam(p.x(), p.y())});
    event->accept();
}

void ClientWidget::keyPressEvent(QKeyEvent* event) { PostKey(backend_, win_.id, event, true); }
void ClientWidget::keyReleaseEvent(QKeyEvent* event) { PostKey(backend_, win_.id, event, false); }

FrameWidget::FrameWidget(QtBackend& backend, Win& win, QWidget* parent)
    : QWidget(parent), backend_(backend), win_(win) {
    // The client and the bars cover the frame but for the corner between
    // the bars, which paintEvent fills; Qt need not clear the rest first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameWidget::resizeEvent(QResizeEvent*) { Arrange(); }

void FrameWidget::paintEvent(QPaintEvent* event) {
    QRegion uncovered = event->region();
    // Whatever the client and the visible bars do not cover is filled with the window colour; with
    // both bars shown, that is the corner between them.
    for (QWidget* child : {static_cast<QWidget*>(win_.client),
                           static_cast<QWidget*>(win_.bars[BarVertical]),
                           static_cast<QWidget*>(win_.bars[BarHorizontal])})
        if (child && child->isVisible())
            uncovered -= child->geometry();
    if (uncovered.isEmpty())
        return;
    QPainter painter(this);
    for (const QRect& r : uncovered)
        painter.fillRect(r, palette().window());
}

// Lays the children out from barShown. The vertical bar runs down the right edge, the horizontal
// one along the bottom, and the client takes the rest. For a 300x200 frame, an extent of 16 and
// both bars shown: vertical (284,0,16,184), horizontal (0,184,284,16), client 284x184, which
// leaves a 16x16 corner for paintEvent.
void FrameWidget::Arrange() {
    int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int w = width(), h = height();
    int vw = win_.barShown[BarVertical] ? extent : 0;
    int hh = win_.barShown[BarHorizontal] ? extent : 0;
    win_.bars[BarVertical]->setVisible(vw > 0);
    win_.bars[BarHorizontal]->setVisible(hh > 0);
    if (vw)
        win_.bars[BarVertical]->setGeometry(w - vw, 0, vw, std::max(0, h - hh));
    if (hh)
        win_.bars[BarHorizontal]->setGeometry(0, h - hh, std::max(0, w - vw), hh);
    win_.client->setGeometry(0, 0, std::max(0, w - vw), std::max(0, h - hh));
}

TopWindow::TopWindow(QtBackend& backend, Win& win) : backend_(backend), win_(win) {
    // The window can never be sized down to nothing.
    setMinimumSize(1, 1);
}

void TopWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from hiding the window. The close goes to the window procedure
    // as MsgClose; DefWindowProc answers that by destroying the window.
    event->ignore(); // the window procedure decides (and destroys the window)
    if (!win_.destroyed)
        backend_.SendMessage({win_.id, MsgClose, 0, 0});
}

void TopWindow::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }

void TopWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // For a top-level widget, x() and y() are the position of its frame, so MsgMove carries the
    // outer top-left corner.
    if (!win_.destroyed)
        backend_.SendMessage({win_.id, MsgMove, 0, MakePointParam(x(), y())});
}

void TopWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || win_.destroyed)
        return;
    // Minimizing sends a size of zero. Maximizing or restoring sends the client widget's size,
    // which leaves out the frame, the menu bar and the scroll bars.
    if (isMinimized()) {
        backend_.SendMessage({win_.id, MsgSize, SizeMinimized, 0});
    } else {
        QSize s = win_.client->size();
        backend_.SendMessage({win_.id, MsgSize,
                              std::uintptr_t(isMaximized() ? SizeMaximized : SizeRestored),
                              MakePointParam(s.width(), s.height())});
    }
}

bool TopWindow::event(QEvent* event) {
    if (!win_.destroyed) {
        // NoteActivation is told before the window procedure hears MsgActivate (1 on activation, 0
        // on deactivation). Qt always sees the event afterwards.
        if (event->type() == QEvent::WindowActivate)
            NoteActivation(this);
        if (event->type() == QEvent::WindowActivate)
            backend_.SendMessage({win_.id, MsgActivate, 1, 0});
        else if (event->type() == QEvent::WindowDeactivate)
            backend_.SendMessage({win_.id, MsgActivate, 0, 0});
    }
    return QMainWindow::event(event);
}

void TopWindow::keyPressEvent(QKeyEvent* event) {
    // The keys no child took end here. An open menu hands the keys it has
    // no use for to the menu bar, which passes them up to this window; they
    // belong to the menu all the same, as the accelerators wait until it
    // closes.
    if (QApplication::activePopupWidget())
        return;
    PostKey(backend_, win_.id, event, true);
}

} // namespace platform::qt
