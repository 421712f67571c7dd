// Dialogs from templates: real Qt controls at the template's positions (in
// dialog units scaled by the font), each reporting to the dialog procedure
// with its number, run in the dialog's own modal loop.
#include "platform/qt/qt_template_dialogs.h"
#include "platform/qt/qt_control_colors.h"

#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace platform::qt {

namespace {

// Queue of scripts waiting for dialogs: RunScript takes the front one for each dialog it runs on,
// in the order the dialogs are shown.
std::deque<DialogScript> scripts;
// Set by ScriptDialog and cleared only by ResetDialogRecord; while set, every dialog shown gets
// RunScript queued, even after the queue has run dry.
bool scripted = false;
// Counts the dialogs RunScript had to cancel: those with no script left, and those a script left
// open.
int unscripted = 0;
// Captions of the dialogs that reached their modal loop, in order; a dialog ended during
// MsgInitDialog is not recorded.
std::vector<std::string> shown;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A static text shows "&x" as x (the mnemonic) and "&&" as "&".
QString StaticText(const std::string& text) {
    // Each "&" skips itself and copies the character after it, so "&File" becomes "File" and
    // "a&&b" becomes "a&b"; a lone "&" at the very end is kept, because the index check fails
    // there.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return QString::fromStdString(out);
}

// A QDialog that never closes itself: reject does not call the base class, so Escape and the close
// box only send command 2, and the window goes away only when EndDialog calls done().
class TemplateDialog : public QDialog {
public:
    TemplateDialog(QtBackend& backend, WindowId id, QWidget* parent)
        : QDialog(parent), backend_(backend), id_(id) {}
    // Escape and the close box ask the procedure, as Cancel does.
    void reject() override { backend_.SendMessage({id_, MsgCommand, 2, 0}); }

protected:
    // F1 asks for the dialog's help, as its Help button does.
    void keyPressEvent(QKeyEvent* event) override {
        // Only a bare F1 is taken; with any modifier, and for every other key, QDialog's own
        // handling runs, which is where Enter and Escape reach the default button and reject.
        if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            backend_.SendMessage({id_, MsgCommand, 998, 0});
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the window open; the procedure decides, through EndDialog,
        // whether it closes.
        event->ignore();
        reject();
    }

private:
    QtBackend& backend_;
    WindowId id_;
};

// A control the procedure draws itself: each paint asks for a MsgDrawItem into an offscreen image,
// and mouse input goes back to the procedure as messages carrying the control number and the
// point.
class OwnerDrawWidget : public QWidget {
public:
    OwnerDrawWidget(QtBackend& backend, WindowId dialog, int control, bool tracking,
                    QWidget* parent)
        : QWidget(parent), backend_(backend), dialog_(dialog), control_(control) {
        // Render fills the whole image and paintEvent draws all of it, so Qt need not clear the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // With tracking on, moves with no button held are reported too; otherwise only moves while
        // the left button is down.
        setMouseTracking(tracking);
    }
    // Public so View::Pixel can read what the last Render drew.
    QImage image;

    // Lets the procedure paint the control into its image.
    void Render() {
        // Reallocated only when the widget's size changes; the fill gives any part the procedure
        // leaves unpainted the dialog's background colour.
        if (image.size() != size())
            image = QImage(size(), QImage::Format_RGB32);
        image.fill(palette().color(QPalette::Window));
        // The DC wraps this image and is deleted as soon as the message returns, and info lives on
        // this stack frame, so the procedure must not keep either past MsgDrawItem.
        DeviceContext dc = backend_.CreateSurfaceDc(dialog_, &image);
        DrawItemInfo info{control_, dc, WindowRect{0, 0, width(), height()}};
        backend_.SendMessage({dialog_, MsgDrawItem, std::uintptr_t(control_),
                              reinterpret_cast<std::intptr_t>(&info)});
        backend_.DeleteDc(dc);
    }

protected:
    // Renders afresh on each paint, so the picture always reflects the procedure's current state.
    void paintEvent(QPaintEvent*) override {
        Render();
        QPainter(this).drawImage(0, 0, image);
    }
    // Every press, of any button, first sends a command whose low half is the control number and
    // whose high half is zero; only a left press then sends MsgLButtonDown with the point.
    void mousePressEvent(QMouseEvent* event) override {
        backend_.SendMessage({dialog_, MsgCommand, std::uintptr_t(control_), 0});
        if (event->button() == Qt::LeftButton)
            Mouse(MsgLButtonDown, event);
    }
    // The second press of a double click: a press as before, then the
    // double click itself.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Qt delivers the second press of a double click here instead of to mousePressEvent, so a
        // left double click reports command, MsgLButtonDown, then MsgLButtonDblClk.
        mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            Mouse(MsgLButtonDblClk, event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if ((event->buttons() & Qt::LeftButton) || hasMouseTracking())
            Mouse(MsgMouseMove, event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            Mouse(MsgLButtonUp, event);
    }

private:
    // The point is relative to the widget, packed with MakePointParam into the message's second
    // parameter.
    void Mouse(unsigned msg, QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        backend_.SendMessage(
            {dialog_, msg, std::uintptr_t(control_), MakePointParam(at.x(), at.y())});
    }
    QtBackend& backend_;
    WindowId dialog_;
    int control_;
};

// A dialog scroll bar. A gesture on it ends (and the dialog is told, so
// that it works once per gesture) when a mouse button on an arrow or the
// page area is let go (a thumb drag ends with the bar's own release), with
// each key that moves it, and when the wheel has rested for a moment. The
// bar takes the focus from Tab and from clicks.
class DialogScrollBar : public QScrollBar {
public:
    // ScrollEnd is sent once this long has passed after the last wheel event the bar accepted.
    static constexpr int kWheelRestMs = 300;

    // ended is called once at the end of each gesture; StrongFocus lets both Tab and clicks give
    // the bar the focus.
    DialogScrollBar(Qt::Orientation orientation, QWidget* parent, std::function<void()> ended)
        : QScrollBar(orientation, parent), ended_(std::move(ended)) {
        setFocusPolicy(Qt::StrongFocus);
        wheelRest_.setSingleShot(true);
        wheelRest_.setInterval(kWheelRestMs);
        // Single-shot and restarted by each wheel event, so a burst of notches gives one ScrollEnd
        // after the last one.
        QObject::connect(&wheelRest_, &QTimer::timeout, this, [this] { ended_(); });
    }

    // A wheel gesture still waiting for its rest ends now (a button of the
    // dialog is about to act on what the bar shows).
    void FinishWheel() {
        // Does nothing when no wheel gesture is waiting, so a button click after the rest has
        // passed sends no second ScrollEnd.
        if (wheelRest_.isActive()) {
            wheelRest_.stop();
            ended_();
        }
    }

protected:
    // The keys of a scroll bar: left and up a line back, right and down a
    // line on, the Page keys a page, Home and End to the ends.
    void keyPressEvent(QKeyEvent* event) override {
        SliderAction action = SliderNoAction;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: action = SliderSingleStepSub; break;
        case Qt::Key_Right:
        case Qt::Key_Down: action = SliderSingleStepAdd; break;
        case Qt::Key_PageUp: action = SliderPageStepSub; break;
        case Qt::Key_PageDown: action = SliderPageStepAdd; break;
        case Qt::Key_Home: action = SliderToMinimum; break;
        case Qt::Key_End: action = SliderToMaximum; break;
        default: break;
        }
        // Any modifier other than the keypad flag makes the key the dialog's: Shift+Down, for
        // example, is ignored here and passed up.
        if (action == SliderNoAction || (event->modifiers() & ~Qt::KeypadModifier)) {
            event->ignore(); // the dialog's keys (Enter, Escape, shortcuts)
            return;
        }
        // A pending wheel end is reported first so the procedure sees the two gestures in order;
        // triggerAction then sends the scroll code through actionTriggered, and ended_ closes this
        // key's gesture.
        event->accept();
        FinishWheel();
        triggerAction(action);
        ended_();
    }
    void wheelEvent(QWheelEvent* event) override {
        // Only wheel events the base class accepted start or restart the rest timer.
        QScrollBar::wheelEvent(event);
        if (event->isAccepted())
            wheelRest_.start();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Read before the base release clears it: a thumb drag ends through sliderReleased, which
        // sends its own end, so it must not send a second one here.
        const bool dragging = isSliderDown();
        QScrollBar::mouseReleaseEvent(event);
        if (!dragging)
            ended_();
    }

private:
    std::function<void()> ended_;
    QTimer wheelRest_;
};

// Template co-ordinates are in dialog units: a quarter of the dialog
// font's average character width across and an eighth of its height down.
// The average is that of the 52 letters, rounded, as the templates were
// measured by; a font's own "average" figure is often far narrower than its
// letters, and texts laid out with it get cut.
struct DialogUnits {
    // x holds the average letter width and y the full font height; px and py in DialogBox divide
    // them by 4 and 8, and the 1 floors keep every unit non-zero.
    int x = 1, y = 1;
};
// letters/26 is twice the average letter width, and adding one before halving rounds it: 364
// pixels gives 14, then 15/2 = 7; 390 pixels gives 15, then 16/2 = 8, the 7.5 average rounded up.
DialogUnits DialogUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, fm.height())};
}

// The narrowest width at which a word-wrapped label shows all of its text
// within its height (one line at least).
int LabelWidthNeeded(const QLabel& label) {
    // Binary search between 1 and the width of the text unwrapped: for a label one line high no
    // narrower width fits, so the result is that full width.
    const QFontMetrics fm = label.fontMetrics();
    const QString text = label.text();
    const int flags = Qt::TextWordWrap;
    const int height = std::max(label.height(), fm.height());
    auto fits = [&](int width) {
        return fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), flags, text).height() <= height;
    };
    int lo = 1, hi = fm.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), flags, text).width();
    if (!fits(hi))
        return hi; // not even one line: the whole text on a line is the least
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // A width is accepted only if the wrapped text is no taller than the label and no wider
        // than the width itself; a word longer than the width spills out of the box, and this
        // check rejects that width.
        if (fits(mid) && fm.boundingRect(QRect(0, 0, mid, INT_MAX / 2), flags, text).width() <= mid)
            hi = mid;
        else
            lo = mid + 1;
    }
    return hi;
}

// Delivers posted events and then whatever else is pending, so the procedure's reactions to a
// simulated action are done before a script reads the dialog again.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Low 16 bits hold the control number and high 16 bits the notification code: control 5 with code
// 3 gives 0x30005.
void Notify(QtBackend& backend, WindowId dialog, int control, unsigned code) {
    backend.SendMessage(
        {dialog, MsgCommand, std::uintptr_t(unsigned(control) & 0xFFFF) | (std::uintptr_t(code) << 16), 0});
}

// Maps Qt slider actions to scroll codes; any other action gives -1, and the actionTriggered
// handler then sends nothing.
int ScrollCodeOf(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return ScrollLineUp;
    case QAbstractSlider::SliderSingleStepAdd:
        return ScrollLineDown;
    case QAbstractSlider::SliderPageStepSub:
        return ScrollPageUp;
    case QAbstractSlider::SliderPageStepAdd:
        return ScrollPageDown;
    case QAbstractSlider::SliderToMinimum:
        return ScrollTop;
    case QAbstractSlider::SliderToMaximum:
        return ScrollBottom;
    case QAbstractSlider::SliderMove:
        return ScrollThumbTrack;
    default:
        return -1;
    }
}

// Thumb in the low 16 bits and control in the high 16; higher bits of either are dropped. Thumb
// 300 for control 7 gives 0x7012C.
std::intptr_t ScrollParam(int thumb, int control) {
    return std::intptr_t((unsigned(thumb) & 0xFFFF) | ((unsigned(control) & 0xFFFF) << 16));
}

// The scripting view of one dialog, found by its id: reads go to the backend's dialog calls, and
// each action simulates input and then calls Settle, so later reads see the procedure's reactions.
class View : public DialogView {
public:
    View(QtBackend& backend, WindowId id) : backend_(backend), id_(id) {}

    WindowId Id() const override { return id_; }
    std::string Caption() const override { return backend_.GetWindowText(id_); }
    bool IsOpen() const override {
        QWidget* top = backend_.TopWidget(id_); // none once the dialog has ended
        return top && top->isVisible();
    }
    bool Has(int control) const override { return backend_.DlgItem(id_, control) != nullptr; }
    std::string Text(int control) const override { return backend_.GetDlgItemText(id_, control); }
    bool Checked(int control) const override {
        return backend_.IsDlgButtonChecked(id_, control) != 0;
    }
    bool Enabled(int control) const override { return backend_.IsDlgItemEnabled(id_, control); }
    bool Shown(int control) const override {
        QWidget* w = backend_.DlgItem(id_, control);
        return w && !w->isHidden();
    }
    std::vector<std::string> Items(int control) const override {
        std::vector<std::string> items;
        for (int i = 0, n = backend_.GetItemCount(id_, control); i < n; ++i)
            items.push_back(backend_.GetItemString(id_, control, i));
        return items;
    }
    int Selection(int control) const override {
        return backend_.GetItemSelection(id_, control);
    }
    int ScrollPos(int control) const override { return backend_.GetDlgScrollPos(id_, control); }
    // Check boxes and radio buttons compare their width with their size hint; static texts compare
    // it with LabelWidthNeeded, and report the template text with its ampersands. Other kinds are
    // left out.
    std::vector<TextFit> TextFits() const override {
        std::vector<TextFit> fits;
        const DialogRec* d = backend_.OpenDialog(id_);
        if (!d)
            return fits;
        for (const DialogRec::Control& c : d->controls) {
            if (auto* b = qobject_cast<QAbstractButton*>(c.widget);
                b && (c.kind == CtlCheckBox || c.kind == CtlRadioButton))
                fits.push_back({c.id, b->text().toStdString(), b->width(), b->sizeHint().width()});
            else if (auto* l = qobject_cast<QLabel*>(c.widget); l && c.kind == CtlStatic)
                fits.push_back({c.id, l->property("ornimText").toString().toStdString(), l->width(),
                                LabelWidthNeeded(*l)});
        }
        return fits;
    }
    // 0xFFFFFFFF means no owner-drawn control or a point outside its image; otherwise the control
    // is rendered afresh and the pixel returned as 0xRRGGBB.
    std::uint32_t Pixel(int control, int x, int y) const override {
        auto* w = dynamic_cast<OwnerDrawWidget*>(backend_.DlgItem(id_, control));
        if (!w)
            return 0xFFFFFFFFu;
        w->Render();
        if (!w->image.valid(x, y))
            return 0xFFFFFFFFu;
        QRgb c = w->image.pixel(x, y);
        return (std::uint32_t(qRed(c)) << 16) | (std::uint32_t(qGreen(c)) << 8) |
               std::uint32_t(qBlue(c));
    }

    // Buttons go through click(), which Qt ignores on a disabled button and which fires the
    // clicked handlers that notify; an owner-drawn control gets the notification directly, with no
    // mouse messages.
    void Click(int control) override {
        QWidget* w = backend_.DlgItem(id_, control);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else if (auto* o = dynamic_cast<OwnerDrawWidget*>(w); o && o->isEnabled()) {
            Notify(backend_, id_, control, NotifyClicked);
        }
        Settle();
    }
    // The whole text is set at once, so textChanged sends one NotifyEditChange; the focus goes
    // there first so that moving it away later sends NotifyKillFocus.
    void Type(int control, const std::string& text) override {
        if (auto* e = qobject_cast<QLineEdit*>(backend_.DlgItem(id_, control));
            e && e->isEnabled() && !e->isReadOnly()) {
            e->setFocus();
            e->setText(Q(text));
        }
        Settle();
    }
    void Focus(int control) override {
        if (QWidget* w = backend_.DlgItem(id_, control); w && w->isEnabled())
            w->setFocus();
        Settle();
    }
    // setCurrentIndex on a combo does not emit activated, so it is emitted by hand as a user
    // choice would. A list notifies only when the row changes, so choosing the current row sends
    // nothing.
    void Choose(int control, int index) override {
        QWidget* w = backend_.DlgItem(id_, control);
        if (auto* list = qobject_cast<QListWidget*>(w); list && list->isEnabled()) {
            list->setCurrentRow(index); // the list reports the change itself
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEnabled()) {
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        }
        Settle();
    }
    std::vector<int> Selected(int control) const override {
        return backend_.GetSelectedItems(id_, control);
    }
    // Each setCurrentRow may move the current row and so send NotifySelChange; indices out of
    // range are skipped.
    void Select(int control, const std::vector<int>& indices) override {
        auto* list = qobject_cast<QListWidget*>(backend_.DlgItem(id_, control));
        if (!list || !list->isEnabled())
            return;
        // As Control-clicks do: the caret moves to each item chosen.
        list->clearSelection();
        for (int i : indices)
            if (i >= 0 && i < list->count()) {
                list->setCurrentRow(i, QItemSelectionModel::Select);
                list->item(i)->setSelected(true);
            }
        Settle();
    }
    // The row is made current first, so a double click on a new row sends NotifySelChange before
    // NotifyDblClk.
    void DoubleClick(int control, int index) override {
        if (auto* list = qobject_cast<QListWidget*>(backend_.DlgItem(id_, control));
            list && list->isEnabled() && index >= 0 && index < list->count()) {
            list->setCurrentRow(index);
            emit list->itemDoubleClicked(list->item(index));
        }
        Settle();
    }
    // For arrows, page areas and ends, the synthetic release reaches
    // DialogScrollBar::mouseReleaseEvent with no drag under way, which sends ScrollEnd; thumb
    // codes get no release.
    void Scroll(int control, int code, int thumb) override {
        auto* sb = qobject_cast<QScrollBar*>(backend_.DlgItem(id_, control));
        if (!sb || !sb->isEnabled())
            return;
        PerformScrollAction(sb, code, thumb);
        // Arrows, page areas and ends: the button is let go at once.
        if (code != ScrollThumbTrack && code != ScrollThumbPosition) {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), QPointF(0, 0),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(sb, &release);
        }
        Settle();
    }
    // Right and bottom are one past the last pixel, in the dialog's co-ordinates; an unknown
    // control gives an empty rect.
    WindowRect ItemRect(int control) const override {
        QWidget* w = backend_.DlgItem(id_, control);
        return w ? WindowRect{w->x(), w->y(), w->x() + w->width(), w->y() + w->height()}
                 : WindowRect{};
    }
    // Press at the first point, a move with the left button held for each later point, release at
    // the last; a single point is a press and a release on the same spot.
    void Drag(int control, const std::vector<std::pair<int, int>>& points) override {
        QWidget* w = backend_.DlgItem(id_, control);
        if (!w || !w->isEnabled() || points.empty())
            return;
        auto send = [&](QEvent::Type type, std::pair<int, int> at, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
            const QPointF local(at.first, at.second);
            QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &event);
        };
        send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
        for (std::size_t i = 1; i < points.size(); ++i)
            send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
        Settle();
    }
    // The four events Qt delivers for a real double click; an owner-drawn control reports command,
    // down, up, command, down, double click and up.
    void DoubleClickAt(int control, int x, int y) override {
        QWidget* w = backend_.DlgItem(id_, control);
        if (!w || !w->isEnabled())
            return;
        const QPointF local(x, y);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, local, w->mapToGlobal(local), Qt::LeftButton,
                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &event);
        }
        Settle();
    }
    // A move with no button held: an owner-drawn control reports it only if it tracks the mouse.
    void Hover(int control, int x, int y) override {
        QWidget* w = backend_.DlgItem(id_, control);
        if (!w || !w->isEnabled())
            return;
        const QPointF local(x, y);
        QMouseEvent event(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
        Settle();
    }
    // An unknown control reports the arrow.
    Cursor CursorOver(int control) const override {
        QWidget* w = backend_.DlgItem(id_, control);
        return w ? CursorOfShape(w->cursor().shape()) : Cursor::Arrow;
    }
    void PressEnter() override { Key(Qt::Key_Return); }
    void PressEscape() override { Key(Qt::Key_Escape); }
    void PressF1() override { Key(Qt::Key_F1); }
    void PressKey(int key) override { Key(QtKeyFor(key)); }
    // 0 when the dialog has ended or the focus is on no control of the template.
    int FocusedControl() const override {
        QWidget* top = backend_.TopWidget(id_);
        const DialogRec* d = backend_.OpenDialog(id_);
        if (!top || !d)
            return 0;
        for (const DialogRec::Control& c : d->controls)
            if (c.widget && c.widget == top->focusWidget())
                return c.id;
        return 0;
    }
    // 120 per notch, sent at the control's centre; positive notches turn the wheel away from the
    // user.
    void Wheel(int control, int notches) override {
        QWidget* w = backend_.DlgItem(id_, control);
        if (!w)
            return;
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &wheel);
        Settle();
    }
    // Waits up to 10 ms per turn for events so timers fire meanwhile; Pause(kWheelRestMs) lets a
    // wheel gesture's rest expire and its ScrollEnd go out.
    void Pause(int milliseconds) override {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        Settle();
    }

private:
    // Only the press is sent, to the focused control or the dialog; a key the control ignores is
    // passed up to its parents, so Enter and Escape reach the dialog's own handling.
    void Key(int key) {
        QWidget* target = backend_.TopWidget(id_);
        if (!target)
            return;
        QWidget* focus = target->focusWidget() ? target->focusWidget() : target;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &press);
        Settle();
    }
    QtBackend& backend_;
    WindowId id_;
};

// Runs from the dialog's modal loop; a script that closes the dialog ends it there, and any other
// case is cancelled and counted.
void RunScript(QtBackend& backend, WindowId id) {
    if (!backend.IsDialog(id))
        return;
    View view(backend, id);
    if (!scripts.empty()) {
        DialogScript script = std::move(scripts.front());
        scripts.pop_front();
        script(view);
        // The dialog may be gone entirely or ended but not yet erased; both count as closed by the
        // script.
        if (!backend.IsDialog(id) || !view.IsOpen())
            return;
    }
    // No script, or one that left the dialog open: Cancel, as a careful user.
    ++unscripted;
    backend.SendMessage({id, MsgCommand, 2, 0});
    // If the procedure did not end the dialog on Cancel, it is ended here with 2 so exec returns
    // and the caller is not left waiting.
    if (backend.IsDialog(id))
        backend.EndDialog(id, 2);
}

} // namespace

// Once called, every later dialog is scripted: those shown after the queue empties are cancelled
// and counted in UnscriptedDialogs.
void ScriptDialog(DialogScript script) {
    scripted = true;
    scripts.push_back(std::move(script));
}
int UnscriptedDialogs() { return unscripted; }
std::size_t PendingDialogScripts() { return scripts.size(); }
const std::vector<std::string>& DialogsShown() { return shown; }
// The desktop font is captured on the first call, so sizes do not compound; zero or less restores
// it. New dialogs take their dialog units from this application font.
void SetDialogFontSize(int points) {
    static std::optional<QFont> desktop;
    if (!desktop)
        desktop = QApplication::font();
    QFont font = *desktop;
    if (points > 0)
        font.setPointSize(points);
    QApplication::setFont(font);
}

// Clears the queue, turns scripting off and zeroes the counts, so the next run starts with no
// leftovers.
void ResetDialogRecord() {
    scripts.clear();
    scripted = false;
    unscripted = 0;
    shown.clear();
}

// An ended dialog is treated as absent here, while DlgItem still finds its controls until
// DialogBox erases the record.
DialogRec* QtBackend::FindDialog(WindowId dialog) {
    auto it = dialogs_.find(dialog);
    return it == dialogs_.end() || it->second->ended ? nullptr : it->second.get();
}

QWidget* QtBackend::DlgItem(WindowId dialog, int control) {
    auto it = dialogs_.find(dialog);
    if (it == dialogs_.end())
        return nullptr;
    const DialogRec::Control* c = it->second->Find(control);
    return c ? c->widget : nullptr;
}

// The clip starts as the whole image; the image must outlive the DC, which the caller frees with
// DeleteDc.
DeviceContext QtBackend::CreateSurfaceDc(WindowId window, QImage* surface) {
    auto dc = std::make_unique<Dc>();
    dc->window = window;
    dc->surface = surface;
    dc->baseClip = QRegion(QRect(QPoint(0, 0), surface->size()));
    dc->clip = dc->baseClip;
    DeviceContext id = nextDc_++;
    dcs_[id] = std::move(dc);
    return id;
}

// Builds the dialog and its controls, stores the record so the procedure can reach them during
// MsgInitDialog, runs the modal loop unless the procedure ended the dialog in that message, then
// erases the record and returns EndDialog's result; a missing procedure gives -1.
int QtBackend::DialogBox(WindowId owner, const DialogTemplate& t, WindowProc proc,
                         std::intptr_t param) {
    if (!proc)
        return -1;
    const WindowId id = nextWindow_++;
    auto owned = std::make_unique<DialogRec>();
    DialogRec& rec = *owned;
    rec.id = id;
    rec.proc = proc;
    auto* dlg = new TemplateDialog(*this, id, TopWidget(owner));
    rec.dialog = dlg;
    dlg->setWindowTitle(Q(t.caption ? t.caption : ""));
    const DialogUnits units = DialogUnitsOf(dlg->font());
    // With units.x = 7, a template width of 200 becomes 200 * 7 / 4 = 350 pixels; with units.y =
    // 16, a height of 100 becomes 200.
    auto px = [&](int du) { return du * units.x / 4; };
    auto py = [&](int du) { return du * units.y / 8; };
    dlg->setFixedSize(px(t.cx), py(t.cy));
    ApplyControlColors(dlg, CtlStatic, true);

    // Raised at each control flagged CtlGroup, so controls before the first flag share group 0;
    // radio buttons exclude each other only within one group number.
    int group = 0;
    std::vector<QWidget*> groupBoxes;
    for (int i = 0; i < t.count; ++i) {
        const ControlTemplate& c = t.controls[i];
        if (c.style & CtlGroup)
            ++group;
        const int control = c.id;
        const std::string text = c.text ? c.text : "";
        QWidget* w = nullptr;
        switch (c.kind) {
        case CtlPushButton:
        case CtlDefPushButton: {
            auto* b = new QPushButton(Q(text), dlg);
            // With autoDefault off, focusing a push button does not make it the default, so Enter
            // keeps going to the template's default button.
            b->setAutoDefault(false);
            b->setDefault(c.kind == CtlDefPushButton);
            // Any wheel gesture still resting ends first, so the procedure gets its ScrollEnd
            // before the click.
            QObject::connect(b, &QPushButton::clicked, dlg, [this, id, control, dlg] {
                // The button acts on what the sliders show.
                // (Lists have scroll bars of their own: only the dialog's.)
                for (QScrollBar* bar : dlg->findChildren<QScrollBar*>())
                    if (auto* slider = dynamic_cast<DialogScrollBar*>(bar))
                        slider->FinishWheel();
                Notify(*this, id, control, NotifyClicked);
            });
            w = b;
            break;
        }
        case CtlCheckBox: {
            auto* b = new QCheckBox(Q(text), dlg);
            QObject::connect(b, &QCheckBox::clicked, dlg,
                             [this, id, control] { Notify(*this, id, control, NotifyClicked); });
            w = b;
            break;
        }
        case CtlRadioButton: {
            auto* b = new QRadioButton(Q(text), dlg);
            // Qt's own exclusivity is off; the handler below checks this button and unchecks the
            // others with the same group number. clicked comes only from a click, never from
            // setChecked.
            b->setAutoExclusive(false);
            QObject::connect(b, &QRadioButton::clicked, dlg, [this, id, control] {
                DialogRec* d = FindDialog(id);
                const DialogRec::Control* me = d ? d->Find(control) : nullptr;
                if (!me)
                    return;
                for (const DialogRec::Control& other : d->controls)
                    if (other.kind == CtlRadioButton && other.group == me->group)
                        static_cast<QRadioButton*>(other.widget)->setChecked(other.id == control);
                Notify(*this, id, control, NotifyClicked);
            });
            w = b;
            break;
        }
        case CtlEdit: {
            auto* e = new QLineEdit(Q(text), dlg);
            e->setReadOnly(c.style & CtlReadOnly);
            // textChanged fires for text set by the program too, so SetDlgItemText on an edit also
            // sends NotifyEditChange.
            QObject::connect(e, &QLineEdit::textChanged, dlg, [this, id, control] {
                Notify(*this, id, control, NotifyEditChange);
            });
            // The signal is application-wide; with the dialog as context the connection ends when
            // the dialog is deleted.
            QObject::connect(qApp, &QApplication::focusChanged, dlg,
                             [this, id, control, e](QWidget* old, QWidget*) {
                                 if (old == e)
                                     Notify(*this, id, control, NotifyKillFocus);
                             });
            w = e;
            break;
        }
        case CtlStatic: {
            auto* l = new QLabel(StaticText(text), dlg);
            // The raw template text, ampersands and all, is what GetDlgItemText and TextFits
            // report.
            l->setProperty("ornimText", Q(text));
            l->setWordWrap(true);
            // Always top-aligned; centre takes precedence when both horizontal flags are set.
            Qt::Alignment a = Qt::AlignTop;
            a |= (c.style & CtlCenter) ? Qt::AlignHCenter
                 : (c.style & CtlRight) ? Qt::AlignRight
                                        : Qt::AlignLeft;
            l->setAlignment(a);
            w = l;
            break;
        }
        case CtlListBox: {
            auto* l = new QListWidget(dlg);
            l->setSortingEnabled(c.style & CtlSort);
            if (c.style & CtlExtendedSel)
                l->setSelectionMode(QAbstractItemView::ExtendedSelection);
            // Fires for changes made by the program as well, except where the backend calls block
            // the list's signals.
            QObject::connect(l, &QListWidget::currentRowChanged, dlg, [this, id, control](int) {
                Notify(*this, id, control, NotifySelChange);
            });
            QObject::connect(l, &QListWidget::itemDoubleClicked, dlg,
                             [this, id, control] { Notify(*this, id, control, NotifyDblClk); });
            w = l;
            break;
        }
        case CtlComboBox: {
            auto* cb = new QComboBox(dlg);
            // Combo sorting is done by AddItemString, which reads this property.
            cb->setProperty("ornimSorted", bool(c.style & CtlSort));
            // activated comes only from a user's choice, or View::Choose, so setting the index
            // from code notifies nothing.
            QObject::connect(cb, &QComboBox::activated, dlg, [this, id, control](int) {
                Notify(*this, id, control, NotifySelChange);
            });
            w = cb;
            break;
        }
        case CtlHScrollBar:
        case CtlVScrollBar: {
            const unsigned msg = c.kind == CtlHScrollBar ? MsgHScroll : MsgVScroll;
            auto* sb = new DialogScrollBar(
                c.kind == CtlHScrollBar ? Qt::Horizontal : Qt::Vertical, dlg,
                [this, id, control, msg] {
                    SendMessage({id, msg, std::uintptr_t(ScrollEnd),
                                 ScrollParam(GetDlgScrollPos(id, control), control)});
                });
            // Empty range until the procedure sets one with SetDlgScrollRange.
            sb->setRange(0, 0);
            QObject::connect(sb, &QAbstractSlider::actionTriggered, dlg,
                             [this, id, control, sb, msg](int action) {
                                 // Qt emits actionTriggered before applying the action, so
                                 // sliderPosition is where the thumb would go; value 10 with page
                                 // step 10 sends 20 with ScrollPageDown.
                                 int code = ScrollCodeOf(action);
                                 int thumb = sb->sliderPosition();
                                 // The procedure moves the bar, not the bar itself.
                                 sb->setSliderPosition(sb->value());
                                 if (code >= 0)
                                     SendMessage({id, msg, std::uintptr_t(code),
                                                  ScrollParam(thumb, control)});
                                 // Qt applies sliderPosition once the handler returns, so
                                 // resetting it again leaves the bar at whatever value the
                                 // procedure set, or where it was if it set none.
                                 sb->setSliderPosition(sb->value());
                             });
            // A thumb drag ends with ScrollThumbPosition and then ScrollEnd, both carrying the
            // value the procedure set while tracking.
            QObject::connect(sb, &QAbstractSlider::sliderReleased, dlg,
                             [this, id, control, sb, msg] {
                                 SendMessage({id, msg, std::uintptr_t(ScrollThumbPosition),
                                              ScrollParam(sb->value(), control)});
                                 SendMessage({id, msg, std::uintptr_t(ScrollEnd),
                                              ScrollParam(sb->value(), control)});
                             });
            w = sb;
            break;
        }
        case CtlGroupBox: {
            auto* g = new QGroupBox(Q(text), dlg);
            // Clicks pass through the frame to the controls under it.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            groupBoxes.push_back(g);
            w = g;
            break;
        }
        case CtlOwnerDraw:
            w = new OwnerDrawWidget(*this, id, control, c.style & CtlTrackMouse, dlg);
            break;
        }
        if (!w)
            continue;
        // A combo box's template height includes its dropped-down list; the
        // closed box is one line high.
        const int height = c.kind == CtlComboBox ? w->sizeHint().height() : py(c.cy);
        w->setGeometry(px(c.x), py(c.y), px(c.cx), height);
        if (c.style & CtlDisabled)
            w->setEnabled(false);
        if (c.style & CtlHidden)
            w->hide();
        ApplyControlColors(w, c.kind, false);
        // Records keep template order, which FocusedControl and TextFits follow.
        rec.controls.push_back({control, c.kind, c.style, group, w});
    }
    // Frames are lowered only after every control exists, since later siblings stack above earlier
    // ones.
    for (QWidget* g : groupBoxes)
        g->lower(); // frames stay behind the controls they surround
    // Stored before MsgInitDialog so the procedure's item calls find the controls.
    dialogs_[id] = std::move(owned);

    SendMessage({id, MsgInitDialog, 0, param});
    // The procedure may end the dialog during MsgInitDialog; it then never shows and is not
    // recorded in shown.
    if (!rec.ended) {
        shown.push_back(t.caption ? t.caption : "");
        // Queued so the script runs only once exec has started its loop and the dialog is up.
        if (scripted)
            QMetaObject::invokeMethod(
                dlg, [this, id] { RunScript(*this, id); }, Qt::QueuedConnection);
        EnterModal();
        dlg->exec();
        LeaveModal();
    }
    // Read before erasing, since the record is owned by the map entry.
    int result = rec.result;
    dialogs_.erase(id);
    delete dlg;
    return result;
}

// Does nothing for an unknown or already ended dialog, so a second EndDialog keeps the first
// result.
void QtBackend::EndDialog(WindowId dialog, int result) {
    DialogRec* d = FindDialog(dialog);
    if (!d)
        return;
    d->ended = true;
    d->result = result;
    d->dialog->done(result);
}

// An unknown text in a combo leaves its choice unchanged; list boxes and scroll bars ignore the
// call.
void QtBackend::SetDlgItemText(WindowId dialog, int control, const std::string& text) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(Q(text));
    else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setProperty("ornimText", Q(text));
        l->setText(StaticText(text));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(Q(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(Q(text));
    else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        int i = cb->findText(Q(text));
        if (i >= 0)
            cb->setCurrentIndex(i);
    }
}

// Labels report their raw text with ampersands; lists report the current item, or "" with none;
// unknown controls give "".
std::string QtBackend::GetDlgItemText(WindowId dialog, int control) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->property("ornimText").toString().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdString();
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return cb->currentText().toStdString();
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->currentItem() ? list->currentItem()->text().toStdString() : std::string();
    return {};
}

// Only checkable buttons change, and setChecked sends no notification.
void QtBackend::CheckDlgButton(WindowId dialog, int control, int state) {
    if (auto* b = qobject_cast<QAbstractButton*>(DlgItem(dialog, control)); b && b->isCheckable())
        b->setChecked(state != 0);
}

int QtBackend::IsDlgButtonChecked(WindowId dialog, int control) {
    auto* b = qobject_cast<QAbstractButton*>(DlgItem(dialog, control));
    return b && b->isCheckable() && b->isChecked() ? 1 : 0;
}

// Each id from first to last inclusive is set; a control outside that range leaves all of them
// unchecked.
void QtBackend::CheckRadioButton(WindowId dialog, int first, int last, int control) {
    for (int i = first; i <= last; ++i)
        CheckDlgButton(dialog, i, i == control);
}

void QtBackend::EnableDlgItem(WindowId dialog, int control, bool enable) {
    if (QWidget* w = DlgItem(dialog, control))
        w->setEnabled(enable);
}

bool QtBackend::IsDlgItemEnabled(WindowId dialog, int control) {
    QWidget* w = DlgItem(dialog, control);
    return w && w->isEnabled();
}

void QtBackend::ShowDlgItem(WindowId dialog, int control, bool show) {
    if (QWidget* w = DlgItem(dialog, control))
        w->setVisible(show);
}

void QtBackend::SetDlgItemFocus(WindowId dialog, int control) {
    if (QWidget* w = DlgItem(dialog, control))
        w->setFocus();
}

// Signals are blocked, so adding never notifies. A sorted list reports the row the item landed on
// after sorting.
int QtBackend::AddItemString(WindowId dialog, int control, const std::string& text) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        auto* item = new QListWidgetItem(Q(text));
        QSignalBlocker quiet(list);
        list->addItem(item);
        return list->row(item);
    }
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(cb);
        int at = cb->count();
        if (cb->property("ornimSorted").toBool()) {
            at = 0;
            // Case-insensitive, and an equal text goes after the existing ones: adding "banana" to
            // "apple", "Cherry" gives position 1.
            while (at < cb->count() && cb->itemText(at).compare(Q(text), Qt::CaseInsensitive) <= 0)
                ++at;
        }
        // The chosen item stays chosen as rows shift: with item 2 chosen, inserting at 1 makes it
        // 3.
        int selected = cb->currentIndex();
        cb->insertItem(at, Q(text));
        // A combo box chooses nothing until told to.
        cb->setCurrentIndex(selected >= at ? selected + 1 : selected);
        if (selected < 0)
            cb->setCurrentIndex(-1);
        return at;
    }
    return -1;
}

// Signals are blocked, so clearing sends no NotifySelChange.
void QtBackend::ResetItems(WindowId dialog, int control) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        list->clear();
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(cb);
        cb->clear();
    }
}

int QtBackend::GetItemCount(WindowId dialog, int control) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->count();
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return cb->count();
    return 0;
}

std::string QtBackend::GetItemString(WindowId dialog, int control, int index) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* list = qobject_cast<QListWidget*>(w))
        return index >= 0 && index < list->count() ? list->item(index)->text().toStdString()
                                                   : std::string();
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return index >= 0 && index < cb->count() ? cb->itemText(index).toStdString()
                                                 : std::string();
    return {};
}

// The current row, -1 with none or for other kinds; in an extended-selection list this is the
// caret, not the selection.
int QtBackend::GetItemSelection(WindowId dialog, int control) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->currentRow();
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return cb->currentIndex();
    return -1;
}

// An index out of range clears the choice; signals are blocked, so nothing is notified.
void QtBackend::SetItemSelection(WindowId dialog, int control, int index) {
    QWidget* w = DlgItem(dialog, control);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(cb);
        cb->setCurrentIndex(index >= 0 && index < cb->count() ? index : -1);
    }
}

// Rows in ascending order; empty for anything but a list.
std::vector<int> QtBackend::GetSelectedItems(WindowId dialog, int control) {
    std::vector<int> rows;
    if (auto* list = qobject_cast<QListWidget*>(DlgItem(dialog, control))) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                rows.push_back(i);
    }
    return rows;
}

// A negative index applies to every item.
void QtBackend::SetItemSelected(WindowId dialog, int control, int index, bool selected) {
    auto* list = qobject_cast<QListWidget*>(DlgItem(dialog, control));
    if (!list)
        return;
    QSignalBlocker quiet(list);
    for (int i = 0; i < list->count(); ++i)
        if (index < 0 || i == index)
            list->item(i)->setSelected(selected);
}

void QtBackend::DeleteItem(WindowId dialog, int control, int index) {
    auto* list = qobject_cast<QListWidget*>(DlgItem(dialog, control));
    if (!list || index < 0 || index >= list->count())
        return;
    QSignalBlocker quiet(list);
    // takeItem hands the item over to the caller, so it is deleted here.
    delete list->takeItem(index);
}

void QtBackend::SetDlgScrollRange(WindowId dialog, int control, int min, int max) {
    if (auto* sb = qobject_cast<QScrollBar*>(DlgItem(dialog, control))) {
        QSignalBlocker quiet(sb);
        // A maximum below the minimum is raised to it: (10, 5) gives 10 to 10.
        sb->setRange(min, std::max(min, max));
    }
}

void QtBackend::SetDlgScrollPos(WindowId dialog, int control, int pos) {
    if (auto* sb = qobject_cast<QScrollBar*>(DlgItem(dialog, control))) {
        QSignalBlocker quiet(sb);
        // Qt clamps the value into the range; the thumb is moved with it, and the blocker keeps
        // valueChanged quiet.
        sb->setValue(pos);
        sb->setSliderPosition(sb->value());
    }
}

// 0 for anything that is not a scroll bar.
int QtBackend::GetDlgScrollPos(WindowId dialog, int control) {
    auto* sb = qobject_cast<QScrollBar*>(DlgItem(dialog, control));
    return sb ? sb->value() : 0;
}

void QtBackend::InvalidateDlgItem(WindowId dialog, int control) {
    if (QWidget* w = DlgItem(dialog, control))
        w->update();
}

void QtBackend::SetDlgItemCursor(WindowId dialog, int control, Cursor cursor) {
    if (QWidget* w = DlgItem(dialog, control))
        w->setCursor(QtCursorShape(cursor));
}

// Same form as View::ItemRect: right and bottom one past the last pixel, empty for an unknown
// control.
WindowRect QtBackend::GetDlgItemRect(WindowId dialog, int control) {
    QWidget* w = DlgItem(dialog, control);
    if (!w)
        return {};
    const QRect r = w->geometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace platform::qt
