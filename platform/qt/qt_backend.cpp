#include "platform/qt/qt_backend.h"

#include "platform/qt/qt_platform.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QIcon>
#include <QScrollBar>
#include <QPixmap>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform::qt {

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
        sb->setSliderPosition(thumb);
        sb->triggerAction(QAbstractSlider::SliderMove);
        sb->setSliderDown(false);
        break;
    default:
        break;
    }
}

namespace {

// The 16 colours a 16-colour display can show.
constexpr QRgb kVga16[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

template <class Fn> QRgb Nearest(int r, int g, int b, int n, Fn colourAt) {
    long best = -1;
    QRgb result = qRgb(0, 0, 0);
    for (int i = 0; i < n; ++i) {
        QRgb c = colourAt(i);
        long dr = qRed(c) - r, dg = qGreen(c) - g, db = qBlue(c) - b;
        long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
            best = d;
            result = c;
        }
    }
    return result;
}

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
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return KeyF1 + (key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // the same codes as ASCII
    return 0;
}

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

QRect ToQRect(const WindowRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
WindowRect FromQRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void PostKey(QtBackend& backend, WindowId window, QKeyEvent* event, bool down) {
    int key = KeyFromQt(event->key());
    if (!key)
        return;
    std::intptr_t l = std::intptr_t(ModifiersFromQt(event->modifiers())) << kKeyModifierShift;
    backend.Enqueue({window, down ? unsigned(MsgKeyDown) : unsigned(MsgKeyUp),
                     std::uintptr_t(key), l});
    if (down && !event->text().isEmpty() && event->text().at(0).unicode() >= 0x20 &&
        event->text().at(0).unicode() < 0x7F)
        backend.Enqueue({window, MsgChar, std::uintptr_t(event->text().at(0).unicode()), l});
}

} // namespace

// ---- Widgets ----------------------------------------------------------------

ClientWidget::ClientWidget(QtBackend& backend, Win& win, QWidget* parent)
    : QWidget(parent), backend_(backend), win_(win) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ClientWidget::paintEvent(QPaintEvent* event) {
    if (!win_.invalid.isEmpty() && !win_.painting && !win_.destroyed)
        backend_.SendMessage({win_.id, MsgPaint, 0, 0});
    QPainter painter(this);
    painter.drawImage(event->rect(), win_.surface, event->rect());
}

void ClientWidget::resizeEvent(QResizeEvent*) { backend_.ClientResized(win_); }

void ClientWidget::PostMouse(unsigned msg, QMouseEvent* event) {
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
    if (event->button() != Qt::LeftButton)
        return mousePressEvent(event);
    PostMouse((win_.cls.style & ClassDblClks) ? MsgLButtonDblClk : MsgLButtonDown, event);
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) { PostMouse(MsgMouseMove, event); }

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
    setMinimumSize(1, 1);
}

void TopWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // the window procedure decides (and destroys the window)
    if (!win_.destroyed)
        backend_.SendMessage({win_.id, MsgClose, 0, 0});
}

void TopWindow::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }

void TopWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!win_.destroyed)
        backend_.SendMessage({win_.id, MsgMove, 0, MakePointParam(x(), y())});
}

void TopWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || win_.destroyed)
        return;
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
        if (event->type() == QEvent::WindowActivate)
            backend_.SendMessage({win_.id, MsgActivate, 1, 0});
        else if (event->type() == QEvent::WindowDeactivate)
            backend_.SendMessage({win_.id, MsgActivate, 0, 0});
    }
    return QMainWindow::event(event);
}

void TopWindow::keyPressEvent(QKeyEvent* event) { PostKey(backend_, win_.id, event, true); }

// ---- Backend: boxes and the queue ------------------------------------------------

QtBackend::QtBackend(int& argc, char** argv) {
    if (!QApplication::instance())
        ownApp_ = std::make_unique<QApplication>(argc, argv);
    const char* forced = std::getenv("ORNIM_DISPLAY");
    std::string mode = forced ? forced : "";
    if (mode == "palette") {
        displayBits_ = 8;
        displayPalette_ = true;
    } else if (mode == "16") {
        displayBits_ = 4;
    } else if (mode == "true") {
        displayBits_ = 24;
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        displayBits_ = s->depth() >= 16 ? 24 : (s->depth() > 4 ? 8 : 4);
        displayPalette_ = displayBits_ == 8;
    }
}

QtBackend::~QtBackend() {
    for (auto& [key, timer] : timers_)
        delete timer;
    timers_.clear();
    for (auto& [id, win] : windows_)
        delete win->top;
    windows_.clear();
}

int QtBackend::MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                          unsigned style) {
    if (boxHook) {
        int answer = boxHook(owner, text, caption, style);
        if (answer >= 0)
            return answer;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0xF0) {
    case BoxIconQuestion:
        icon = QMessageBox::Question;
        break;
    case BoxIconExclamation:
        icon = QMessageBox::Warning;
        break;
    case BoxIconInformation:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (style & 0x0F) {
    case BoxOkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case BoxYesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case BoxYesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    default:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons,
                    TopWidget(owner));
    EnterModal();
    int pressed = box.exec();
    LeaveModal();
    switch (pressed) {
    case QMessageBox::Ok:
        return AnswerOk;
    case QMessageBox::Cancel:
        return AnswerCancel;
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    default:
        return (style & 0x0F) == BoxOk ? AnswerOk : AnswerCancel;
    }
}

void QtBackend::EnterModal() {
    ++modalDepth_;
    ScheduleDrain();
}

void QtBackend::LeaveModal() {
    if (modalDepth_ > 0)
        --modalDepth_;
}

void QtBackend::ScheduleDrain() {
    if (drainScheduled_ || modalDepth_ == 0 || queue_.empty())
        return;
    drainScheduled_ = true;
    QTimer::singleShot(0, [this] {
        drainScheduled_ = false;
        while (modalDepth_ > 0 && !queue_.empty() && queue_.front().id != MsgQuit) {
            Message msg = queue_.front();
            queue_.pop_front();
            DispatchMessage(msg);
        }
    });
}

void QtBackend::Enqueue(const Message& msg) {
    // Mouse moves coalesce, as the platform delivers only the latest position.
    if (msg.id == MsgMouseMove && !queue_.empty() && queue_.back().id == MsgMouseMove &&
        queue_.back().window == msg.window) {
        queue_.back() = msg;
        return;
    }
    queue_.push_back(msg);
    ScheduleDrain();
}

bool QtBackend::PeekMessage(Message& msg) {
    if (queue_.empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (queue_.empty())
        return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
}

bool QtBackend::GetMessage(Message& msg) {
    while (queue_.empty()) {
        QCoreApplication::sendPostedEvents();
        if (!queue_.empty())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    msg = queue_.front();
    queue_.pop_front();
    return msg.id != MsgQuit;
}

bool QtBackend::TranslateAccelerator(WindowId window, const Message& msg) {
    if (msg.id != MsgKeyDown || msg.window != window)
        return false;
    Win* w = Find(window);
    if (!w || !w->accel)
        return false;
    auto it = accels_.find(w->accel);
    if (it == accels_.end())
        return false;
    int count = 0;
    const AccelEntry* table = FindAccelResource(it->second, count);
    unsigned mods = unsigned(msg.lParam >> kKeyModifierShift) & (ModShift | ModControl | ModAlt);
    for (int i = 0; i < count; ++i) {
        if (table[i].key == int(msg.wParam) && table[i].modifiers == mods) {
            SendMessage({window, MsgCommand, std::uintptr_t(table[i].command), 1});
            return true;
        }
    }
    return false;
}

std::intptr_t QtBackend::DispatchMessage(const Message& msg) {
    if (DialogRec* d = FindDialog(msg.window))
        return d->proc && !d->ended ? d->proc(msg.window, msg.id, msg.wParam, msg.lParam) : 0;
    Win* w = Find(msg.window);
    if (!w)
        return 0;
    if (msg.id == MsgTimer && msg.wParam < 64)
        w->timerPending[msg.wParam] = false;
    if (!w->cls.proc)
        return DefWindowProc(msg.window, msg.id, msg.wParam, msg.lParam);
    return w->cls.proc(msg.window, msg.id, msg.wParam, msg.lParam);
}

void QtBackend::PostMessage(const Message& msg) {
    queue_.push_back(msg);
    ScheduleDrain();
    if (auto* d = QAbstractEventDispatcher::instance())
        d->wakeUp();
}

std::intptr_t QtBackend::SendMessage(const Message& msg) { return DispatchMessage(msg); }

void QtBackend::PostQuitMessage(int code) { PostMessage({0, MsgQuit, std::uintptr_t(code), code}); }

// ---- Windows --------------------------------------------------------------------

QWidget* QtBackend::TopWidget(WindowId window) {
    if (Win* w = Find(window))
        return w->top;
    if (DialogRec* d = FindDialog(window))
        return d->dialog;
    return nullptr;
}

Win* QtBackend::Find(WindowId window) {
    auto it = windows_.find(window);
    return it == windows_.end() || it->second->destroyed ? nullptr : it->second.get();
}

bool QtBackend::RegisterClass(const WindowClass& cls) {
    if (cls.name.empty() || classes_.count(cls.name))
        return false;
    classes_[cls.name] = cls;
    return true;
}

WindowId QtBackend::CreateWindow(const std::string& className, const std::string& title,
                                 unsigned style, int x, int y, int width, int height,
                                 WindowId parent) {
    auto cls = classes_.find(className);
    if (cls == classes_.end())
        return 0;
    auto owned = std::make_unique<Win>();
    Win& win = *owned;
    win.id = nextWindow_++;
    win.cls = cls->second;
    win.style = style;
    win.top = new TopWindow(*this, win);
    if (style & StylePopup)
        win.top->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    win.frame = new FrameWidget(*this, win, win.top);
    win.client = new ClientWidget(*this, win, win.frame);
    for (int bar : {BarHorizontal, BarVertical}) {
        auto* sb = new QScrollBar(bar == BarHorizontal ? Qt::Horizontal : Qt::Vertical, win.frame);
        sb->setRange(0, 0);
        sb->setSingleStep(1);
        sb->hide();
        QObject::connect(sb, &QAbstractSlider::actionTriggered,
                         [this, &win, bar](int action) { ScrollBarAction(win, bar, action); });
        QObject::connect(sb, &QAbstractSlider::sliderReleased,
                         [this, &win, bar]() { ScrollBarReleased(win, bar); });
        win.bars[bar] = sb;
    }
    win.top->setCentralWidget(win.frame);
    win.top->setWindowTitle(QString::fromStdString(title));
    windows_[win.id] = std::move(owned);
    (void)parent;

    if (win.cls.menuResource) {
        MenuId menu = LoadMenu(win.cls.menuResource);
        if (menu)
            SetMenu(win.id, menu);
    }
    win.top->move(x, y);
    win.top->resize(std::max(1, width), std::max(1, height));
    win.frame->Arrange();
    SendMessage({win.id, MsgCreate, 0, 0});
    if (style & StyleVisible)
        ShowWindow(win.id, ShowShow);
    return win.id;
}

void QtBackend::DestroyWindow(WindowId window) {
    Win* w = Find(window);
    if (!w)
        return;
    SendMessage({window, MsgDestroy, 0, 0});
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == window) {
            delete it->second;
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    w->destroyed = true;
    w->top->hide();
    w->top->deleteLater();
    if (MenuModel* m = w->menu && menus_.count(w->menu) ? menus_[w->menu].get() : nullptr)
        m->attachedTo = 0;
}

std::intptr_t QtBackend::DefWindowProc(WindowId window, unsigned msg, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
    Win* w = Find(window);
    if (!w)
        return 0;
    switch (msg) {
    case MsgClose:
        DestroyWindow(window);
        return 0;
    case MsgPaint: {
        PaintInfo info;
        BeginPaint(window, info);
        EndPaint(window, info);
        return 0;
    }
    case MsgEraseBackground:
        if (w->cls.background >= 0) {
            Dc* dc = FindDc(DeviceContext(wParam));
            if (dc) {
                QRect r = dc->clip.boundingRect();
                FillRect(DeviceContext(wParam), FromQRect(r), std::uint32_t(w->cls.background));
            }
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void QtBackend::ShowWindow(WindowId window, int cmd) {
    Win* w = Find(window);
    if (!w)
        return;
    switch (cmd) {
    case ShowHide:
        w->top->hide();
        break;
    case ShowMinimized:
    case ShowMinNoActive:
        w->top->showMinimized();
        break;
    case ShowMaximized:
        w->top->showMaximized();
        break;
    case ShowNormal:
    case ShowRestore:
        w->top->showNormal();
        break;
    default:
        w->top->show();
        break;
    }
    if (cmd != ShowHide && cmd != ShowNoActivate && cmd != ShowMinNoActive)
        w->client->setFocus();
}

bool QtBackend::IsIconic(WindowId window) {
    Win* w = Find(window);
    return w && w->top->isMinimized();
}

bool QtBackend::IsZoomed(WindowId window) {
    Win* w = Find(window);
    return w && w->top->isMaximized();
}

bool QtBackend::IsWindowVisible(WindowId window) {
    QWidget* top = TopWidget(window);
    return top && top->isVisible();
}

void QtBackend::ComputeMargins(const Win& win, int& l, int& t, int& r, int& b) const {
    MarginsOf(win.top, l, t, r, b);
}

void QtBackend::MarginsOf(const QWidget* top, int& l, int& t, int& r, int& b) {
    QRect fg = top->frameGeometry(), g = top->geometry();
    l = g.left() - fg.left();
    t = g.top() - fg.top();
    r = fg.right() - g.right();
    b = fg.bottom() - g.bottom();
}

WindowRect QtBackend::GetWindowRect(WindowId window) {
    QWidget* top = TopWidget(window);
    return top ? FromQRect(top->frameGeometry()) : WindowRect{};
}

WindowRect QtBackend::GetClientRect(WindowId window) {
    Win* w = Find(window);
    if (!w)
        return {};
    return {0, 0, w->client->width(), w->client->height()};
}

void QtBackend::SetWindowPos(WindowId window, int x, int y, int width, int height,
                             unsigned flags) {
    QWidget* top = TopWidget(window);
    if (!top)
        return;
    int l, t, r, b;
    MarginsOf(top, l, t, r, b);
    if (!(flags & PosNoSize))
        top->resize(std::max(1, width - l - r), std::max(1, height - t - b));
    if (!(flags & PosNoMove))
        top->move(x, y);
}

int QtBackend::MenuBarFitWidth(WindowId window) {
    Win* w = Find(window);
    if (!w || !w->menuBar)
        return 0;
    // The width the bar lays its titles out in, the way the bar measures them.
    QMenuBar* bar = w->menuBar;
    QStyle* st = bar->style();
    QFontMetrics fm(bar->font());
    int spacing = st->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, bar);
    int total = 2 * st->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar) +
                2 * st->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar) + spacing;
    for (QAction* a : bar->actions()) {
        if (!a->isVisible())
            continue;
        QStyleOptionMenuItem opt;
        opt.initFrom(bar);
        opt.menuItemType = QStyleOptionMenuItem::Normal;
        opt.text = a->text();
        QSize sz = fm.size(Qt::TextShowMnemonic, a->text());
        sz = st->sizeFromContents(QStyle::CT_MenuBarItem, &opt, sz, bar);
        total += sz.width() + spacing;
    }
    int l, t, r, b;
    ComputeMargins(*w, l, t, r, b);
    return total + l + r + 1;
}

// ---- Painting -------------------------------------------------------------------

void QtBackend::ClientResized(Win& win) {
    QSize size = win.client->size();
    if (size.isEmpty() || size == win.surface.size())
        return;
    // What a new part of the client shows first: the class background, or
    // grey for a class without one.
    const std::uint32_t c = std::uint32_t(win.cls.background);
    const QRgb background = win.cls.background >= 0 ? qRgb((c >> 16) & 255, (c >> 8) & 255, c & 255)
                                                    : qRgb(192, 192, 192);
    const QSize old = win.surface.size(); // empty before the first size
    // The pixels live in a store that only grows, so that the many size
    // changes of a window being laid out cost no allocation and no copy.
    if (size.width() > win.surfaceStore.width() || size.height() > win.surfaceStore.height()) {
        QSize capacity = size.expandedTo(win.surfaceStore.size());
        if (QScreen* screen = win.top->screen())
            capacity = capacity.expandedTo(screen->size().boundedTo(QSize(8192, 8192)));
        QImage store(capacity, QImage::Format_RGB32);
        if (store.isNull())
            return; // out of memory: keep the old surface
        if (!old.isEmpty()) {
            QPainter p(&store);
            p.drawImage(0, 0, win.surface);
        }
        win.surfaceStore = store;
    }
    win.surface = QImage(win.surfaceStore.bits(), size.width(), size.height(),
                         win.surfaceStore.bytesPerLine(), QImage::Format_RGB32);
    // What the old size did not cover starts as the background.
    QRegion fresh(QRect(QPoint(0, 0), size));
    fresh -= QRect(QPoint(0, 0), old);
    if (!fresh.isEmpty()) {
        QPainter p(&win.surface);
        for (const QRect& r : fresh)
            p.fillRect(r, QColor::fromRgb(background));
    }
    // The class asks for a full repaint on every size change.
    win.invalid = QRegion(QRect(QPoint(0, 0), size));
    win.eraseInvalid = true;
    win.client->update();
    if (!win.destroyed && !win.top->isMinimized())
        SendMessage({win.id, MsgSize,
                     std::uintptr_t(win.top->isMaximized() ? SizeMaximized : SizeRestored),
                     MakePointParam(size.width(), size.height())});
}

void QtBackend::InvalidateRect(WindowId window, const WindowRect* rect, bool erase) {
    Win* w = Find(window);
    if (!w)
        return;
    QRect all(QPoint(0, 0), w->client->size());
    QRect r = rect ? ToQRect(*rect).intersected(all) : all;
    if (r.isEmpty())
        return;
    w->invalid += r;
    w->eraseInvalid = w->eraseInvalid || erase;
    w->client->update(r);
}

void QtBackend::ValidateRect(WindowId window, const WindowRect* rect) {
    Win* w = Find(window);
    if (!w)
        return;
    if (rect)
        w->invalid -= ToQRect(*rect);
    else
        w->invalid = QRegion();
}

void QtBackend::UpdateWindow(WindowId window) {
    Win* w = Find(window);
    if (!w || w->invalid.isEmpty() || w->painting)
        return;
    SendMessage({window, MsgPaint, 0, 0});
}

void QtBackend::ScrollWindow(WindowId window, int dx, int dy) {
    Win* w = Find(window);
    if (!w || (dx == 0 && dy == 0))
        return;
    QImage& s = w->surface;
    const int width = s.width(), height = s.height();
    QRect all(0, 0, width, height);
    if (std::abs(dx) >= width || std::abs(dy) >= height) {
        InvalidateRect(window, nullptr, true);
        return;
    }
    // Move the pixels that stay visible.
    const int bpl = int(s.bytesPerLine());
    std::vector<uchar> line(std::size_t(bpl), 0);
    auto moveRow = [&](int from, int to) {
        const uchar* src = s.constScanLine(from);
        uchar* dst = s.scanLine(to);
        int cols = width - std::abs(dx);
        int sx = dx >= 0 ? 0 : -dx, tx = dx >= 0 ? dx : 0;
        std::memcpy(line.data(), src + sx * 4, std::size_t(cols) * 4);
        std::memcpy(dst + tx * 4, line.data(), std::size_t(cols) * 4);
    };
    if (dy > 0) {
        for (int y = height - 1; y >= dy; --y)
            moveRow(y - dy, y);
    } else {
        for (int y = 0; y < height + dy; ++y)
            moveRow(y - dy, y);
    }
    // Pending invalid parts move with the pixels; the uncovered strips join them.
    w->invalid.translate(dx, dy);
    w->invalid &= all;
    QRegion uncovered(all);
    uncovered -= all.translated(dx, dy);
    w->invalid += uncovered;
    w->client->update();
}

Dc* QtBackend::FindDc(DeviceContext dc) {
    auto it = dcs_.find(dc);
    return it == dcs_.end() ? nullptr : it->second.get();
}

QImage* QtBackend::SurfaceOf(const Dc& dc) {
    if (dc.surface)
        return dc.surface->isNull() ? nullptr : dc.surface;
    Win* w = Find(dc.window);
    return w && !w->surface.isNull() ? &w->surface : nullptr;
}

DeviceContext QtBackend::BeginPaint(WindowId window, PaintInfo& info) {
    Win* w = Find(window);
    info = PaintInfo{};
    if (!w)
        return 0;
    auto dc = std::make_unique<Dc>();
    dc->window = window;
    dc->baseClip = w->invalid & QRect(QPoint(0, 0), w->surface.size());
    dc->clip = dc->baseClip;
    DeviceContext id = nextDc_++;
    dcs_[id] = std::move(dc);
    info.dc = id;
    info.rcPaint = FromQRect(w->invalid.boundingRect());
    info.erase = w->eraseInvalid;
    w->invalid = QRegion();
    w->eraseInvalid = false;
    w->painting = true;
    if (info.erase && !SendMessage({window, MsgEraseBackground, std::uintptr_t(id), 0}))
        info.erase = true;
    else
        info.erase = false;
    return id;
}

void QtBackend::EndPaint(WindowId window, const PaintInfo& info) {
    dcs_.erase(info.dc);
    if (Win* w = Find(window)) {
        w->painting = false;
        w->client->update(ToQRect(info.rcPaint));
    }
}

DeviceContext QtBackend::GetDC(WindowId window) {
    Win* w = Find(window);
    if (!w)
        return 0;
    auto dc = std::make_unique<Dc>();
    dc->window = window;
    dc->baseClip = QRegion(QRect(QPoint(0, 0), w->surface.size()));
    dc->clip = dc->baseClip;
    DeviceContext id = nextDc_++;
    dcs_[id] = std::move(dc);
    return id;
}

void QtBackend::ReleaseDC(WindowId window, DeviceContext dc) {
    dcs_.erase(dc);
    if (Win* w = Find(window))
        w->client->update();
}

QRgb QtBackend::MapColor(const Dc& dc, int r, int g, int b) const {
    if (displayBits_ == 4)
        return Nearest(r, g, b, 16, [](int i) { return kVga16[i]; });
    if (displayPalette_) {
        if (systemPalette_.empty())
            return Nearest(r, g, b, 16, [](int i) { return kVga16[i]; });
        return Nearest(r, g, b, int(systemPalette_.size()), [this](int i) {
            const PaletteEntry& e = systemPalette_[std::size_t(i)];
            return qRgb(e.red, e.green, e.blue);
        });
    }
    return qRgb(r, g, b);
}

void QtBackend::FillRect(DeviceContext id, const WindowRect& rect, std::uint32_t c) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || rect.Empty())
        return;
    QPainter p(s);
    p.setClipRegion(dc->clip);
    p.fillRect(ToQRect(rect), QColor(MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255)));
}

void QtBackend::Polyline(DeviceContext id, const int* xy, int count, std::uint32_t c,
                         bool xorMode) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || !xy || count < 2)
        return;
    QPainter p(s);
    p.setClipRegion(dc->clip);
    if (xorMode)
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255)), 0));
    // Each pixel once: overlapping segments would cancel out in XOR.
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(xy[2 * i], xy[2 * i + 1]);
    p.drawPolyline(polygon);
}

void QtBackend::FillRectPattern(DeviceContext id, const WindowRect& rect,
                                const std::uint32_t* pattern) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || !pattern || rect.Empty())
        return;
    QImage tile(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint32_t c = pattern[y * 8 + x];
            tile.setPixel(x, y, MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255));
        }
    QPainter p(s);
    p.setClipRegion(dc->clip);
    p.setBrushOrigin(0, 0); // the pattern lies on the client's grid
    p.fillRect(ToQRect(rect), QBrush(tile));
}

void QtBackend::SetCapture(WindowId window) {
    if (Win* w = Find(window))
        w->client->grabMouse();
}

void QtBackend::ReleaseCapture() {
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

bool QtBackend::GetCursorClientPos(WindowId window, int& x, int& y) {
    x = y = 0;
    Win* w = Find(window);
    if (!w)
        return false;
    QPoint p = w->client->mapFromGlobal(QCursor::pos());
    x = p.x();
    y = p.y();
    return true;
}

void QtBackend::IntersectClipRect(DeviceContext id, const WindowRect& rect) {
    if (Dc* dc = FindDc(id))
        dc->clip &= ToQRect(rect);
}

void QtBackend::ExcludeClipRect(DeviceContext id, const WindowRect& rect) {
    if (Dc* dc = FindDc(id))
        dc->clip -= ToQRect(rect);
}

void QtBackend::ResetClip(DeviceContext id) {
    if (Dc* dc = FindDc(id))
        dc->clip = dc->baseClip;
}

int QtBackend::DrawDibRows(DeviceContext id, int x, int y, int width, int srcX,
                           const DibRows& rows) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    // Every surface is 32-bit RGB (windows, icons, owner-drawn controls).
    if (!s || s->format() != QImage::Format_RGB32 || !rows.bits || rows.lines <= 0 ||
        width <= 0 || srcX < 0 || srcX > rows.width - width ||
        (rows.bitCount != 8 && rows.bitCount != 24))
        return 0;
    if (bandLimit > 0 && long(width) * rows.lines > bandLimit)
        return 0; // a driver that refuses large bands
    // A true-colour display shows the colours as they are.
    const bool plain = !displayPalette_ && displayBits_ != 4;
    std::unordered_map<std::uint32_t, QRgb> cache;
    auto mapped = [&](int r, int g, int b) {
        if (plain)
            return qRgb(r, g, b);
        std::uint32_t key = std::uint32_t(r << 16 | g << 8 | b);
        auto it = cache.find(key);
        if (it != cache.end())
            return it->second;
        return cache[key] = MapColor(*dc, r, g, b);
    };
    QRgb table[256];
    for (int i = 0; i < 256; ++i) {
        if (rows.bitCount != 8) {
            table[i] = 0;
        } else if (rows.paletteRelative) {
            // The index picks the entry of the selected palette itself.
            if (dc->hasPalette && i < int(dc->palette.size())) {
                const PaletteEntry& e = dc->palette[std::size_t(i)];
                table[i] = qRgb(e.red, e.green, e.blue);
            } else {
                table[i] = qRgb(0, 0, 0);
            }
        } else if (rows.colorTable && i < rows.numColors) {
            const std::uint8_t* q = rows.colorTable + i * 4;
            table[i] = mapped(q[2], q[1], q[0]);
        } else {
            table[i] = qRgb(0, 0, 0);
        }
    }
    // The rows are converted straight into the surface, inside the clip.
    const QRegion visible =
        dc->clip & QRect(x, y, width, rows.lines) & QRect(QPoint(0, 0), s->size());
    for (const QRect& part : visible) {
        const int from = srcX + (part.left() - x), count = part.width();
        for (int yy = part.top(); yy <= part.bottom(); ++yy) {
            const int r = yy - y; // band row, 0 at the top
            const std::uint8_t* src = rows.bits + std::size_t(rows.lines - 1 - r) * rows.rowBytes;
            auto* dst = reinterpret_cast<QRgb*>(s->scanLine(yy)) + part.left();
            if (rows.bitCount == 8) {
                for (int i = 0; i < count; ++i)
                    dst[i] = table[src[from + i]];
            } else if (plain) {
                const std::uint8_t* p = src + std::size_t(from) * 3;
                for (int i = 0; i < count; ++i, p += 3)
                    dst[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            } else {
                const std::uint8_t* p = src + std::size_t(from) * 3;
                for (int i = 0; i < count; ++i, p += 3)
                    dst[i] = mapped(p[2], p[1], p[0]);
            }
        }
    }
    if (onDrawDib)
        onDrawDib(dc->window, WindowRect{x, y, x + width, y + rows.lines});
    return rows.lines;
}

DeviceContext QtBackend::BeginIconPaint(WindowId window, int& width, int& height) {
    width = height = 0;
    Win* w = Find(window);
    if (!w)
        return 0;
    constexpr int kIconSize = 64;
    w->icon = QImage(kIconSize, kIconSize, QImage::Format_RGB32);
    w->icon.fill(Qt::black);
    width = height = kIconSize;
    return CreateSurfaceDc(window, &w->icon);
}

void QtBackend::EndIconPaint(WindowId window, DeviceContext dc) {
    DeleteDc(dc);
    if (Win* w = Find(window); w && !w->icon.isNull())
        w->top->setWindowIcon(QIcon(QPixmap::fromImage(w->icon)));
}

void QtBackend::ResetIcon(WindowId window) {
    if (Win* w = Find(window)) {
        w->icon = QImage();
        w->top->setWindowIcon(QIcon());
    }
}

void QtBackend::SelectPalette(DeviceContext id, const PaletteEntry* entries, int count, bool) {
    Dc* dc = FindDc(id);
    if (!dc)
        return;
    dc->palette.assign(entries, entries + std::max(0, count));
    dc->hasPalette = entries && count > 0;
}

int QtBackend::RealizePalette(DeviceContext id) {
    Dc* dc = FindDc(id);
    if (!dc || !displayPalette_ || !dc->hasPalette)
        return 0;
    if (systemPalette_.size() < 256)
        systemPalette_.resize(256);
    int changed = 0;
    for (std::size_t i = 0; i < dc->palette.size() && i < 256; ++i) {
        const PaletteEntry& a = dc->palette[i];
        PaletteEntry& b = systemPalette_[i];
        if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
            b = a;
            ++changed;
        }
    }
    return changed;
}

// ---- Scroll bars ----------------------------------------------------------------

void QtBackend::LayoutClient(Win& win) { win.frame->Arrange(); }

void QtBackend::SetScrollRange(WindowId window, int bar, int min, int max, bool) {
    Win* w = Find(window);
    if (!w || (bar != BarHorizontal && bar != BarVertical))
        return;
    QScrollBar* sb = w->bars[bar];
    sb->blockSignals(true);
    sb->setRange(min, std::max(min, max));
    sb->blockSignals(false);
    bool show = min != max;
    if (show != w->barShown[bar]) {
        w->barShown[bar] = show;
        LayoutClient(*w);
    }
}

void QtBackend::GetScrollRange(WindowId window, int bar, int& min, int& max) {
    min = max = 0;
    Win* w = Find(window);
    if (!w || (bar != BarHorizontal && bar != BarVertical))
        return;
    min = w->bars[bar]->minimum();
    max = w->bars[bar]->maximum();
}

int QtBackend::SetScrollPos(WindowId window, int bar, int pos, bool) {
    Win* w = Find(window);
    if (!w || (bar != BarHorizontal && bar != BarVertical))
        return 0;
    QScrollBar* sb = w->bars[bar];
    int old = sb->value();
    sb->blockSignals(true);
    sb->setValue(pos);
    sb->setSliderPosition(sb->value());
    sb->blockSignals(false);
    return old;
}

int QtBackend::GetScrollPos(WindowId window, int bar) {
    Win* w = Find(window);
    if (!w || (bar != BarHorizontal && bar != BarVertical))
        return 0;
    return w->bars[bar]->value();
}

void QtBackend::ShowScrollBar(WindowId window, int bar, bool show) {
    Win* w = Find(window);
    if (!w)
        return;
    bool changed = false;
    for (int b : {BarHorizontal, BarVertical}) {
        if ((bar == BarBoth || bar == b) && w->barShown[b] != show) {
            w->barShown[b] = show;
            changed = true;
        }
    }
    if (changed)
        LayoutClient(*w);
}

void QtBackend::ScrollBarAction(Win& win, int bar, int action) {
    if (win.destroyed)
        return;
    QScrollBar* sb = win.bars[bar];
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = ScrollLineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = ScrollLineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = ScrollPageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = ScrollPageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = ScrollTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = ScrollBottom;
        break;
    case QAbstractSlider::SliderMove:
        code = ScrollThumbTrack;
        break;
    default:
        break;
    }
    int thumb = sb->sliderPosition();
    // The window procedure sets the position; the bar does not move itself.
    sb->setSliderPosition(sb->value());
    if (code >= 0)
        SendMessage({win.id, unsigned(bar == BarHorizontal ? MsgHScroll : MsgVScroll),
                     std::uintptr_t(code), thumb});
    sb->setSliderPosition(sb->value());
}

void QtBackend::ScrollBarReleased(Win& win, int bar) {
    if (win.destroyed)
        return;
    QScrollBar* sb = win.bars[bar];
    SendMessage({win.id, unsigned(bar == BarHorizontal ? MsgHScroll : MsgVScroll),
                 std::uintptr_t(ScrollThumbPosition), sb->value()});
    SendMessage({win.id, unsigned(bar == BarHorizontal ? MsgHScroll : MsgVScroll),
                 std::uintptr_t(ScrollEnd), 0});
}

// ---- Timers ---------------------------------------------------------------------

bool QtBackend::SetTimer(WindowId window, int id, int milliseconds) {
    Win* w = Find(window);
    if (!w || id < 0 || id >= 64)
        return false;
    QTimer*& timer = timers_[{window, id}];
    if (!timer) {
        timer = new QTimer();
        QObject::connect(timer, &QTimer::timeout, [this, window, id]() {
            Win* target = Find(window);
            // Like the platform's timers: at most one waiting message per timer.
            if (target && !target->timerPending[id]) {
                target->timerPending[id] = true;
                Enqueue({window, MsgTimer, std::uintptr_t(id), 0});
            }
        });
    }
    timer->start(std::max(1, milliseconds));
    return true;
}

void QtBackend::KillTimer(WindowId window, int id) {
    auto it = timers_.find({window, id});
    if (it == timers_.end())
        return;
    delete it->second;
    timers_.erase(it);
    if (Win* w = Find(window); w && id >= 0 && id < 64) {
        w->timerPending[id] = false;
        std::erase_if(queue_, [&](const Message& m) {
            return m.window == window && m.id == MsgTimer && m.wParam == std::uintptr_t(id);
        });
    }
}

// ---- Titles, cursors, screen ------------------------------------------------------

void QtBackend::SetWindowText(WindowId window, const std::string& text) {
    QWidget* top = TopWidget(window);
    if (!top)
        return;
    top->setWindowTitle(QString::fromStdString(text));
    if (onTitle)
        onTitle(window, text);
}

std::string QtBackend::GetWindowText(WindowId window) {
    QWidget* top = TopWidget(window);
    return top ? top->windowTitle().toStdString() : std::string();
}

void QtBackend::SetCursor(Cursor cursor) {
    if (cursor == Cursor::Wait) {
        if (!overrideCursor_) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            overrideCursor_ = true;
        }
        return;
    }
    if (overrideCursor_) {
        QGuiApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
    Qt::CursorShape shape = cursor == Cursor::Image  ? Qt::CrossCursor
                            : cursor == Cursor::Pick ? Qt::PointingHandCursor
                                                     : Qt::ArrowCursor;
    for (auto& [id, win] : windows_)
        if (!win->destroyed)
            win->client->setCursor(shape);
}

ScreenMetrics QtBackend::GetScreenMetrics() {
    ScreenMetrics m;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect g = screen->geometry(), a = screen->availableGeometry();
        m.width = g.width();
        m.height = g.height();
        m.fullScreenClientWidth = a.width();
        m.fullScreenClientHeight = a.height();
    }
    // Window furniture from a real window when there is one.
    m.frameWidth = m.frameHeight = m.captionHeight = 0;
    for (auto& [id, win] : windows_) {
        if (win->destroyed || !win->top->isVisible() || (win->style & StylePopup))
            continue;
        int l, t, r, b;
        ComputeMargins(*win, l, t, r, b);
        m.frameWidth = l;
        m.frameHeight = b;
        m.captionHeight = std::max(0, t - b);
        break;
    }
    m.fullScreenClientHeight -= m.captionHeight;
    static int menuHeight = 0;
    if (!menuHeight) {
        QMenuBar probe;
        probe.addMenu(QStringLiteral("&File"));
        menuHeight = probe.sizeHint().height();
    }
    m.menuHeight = menuHeight;
    int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m.hScrollHeight = m.vScrollWidth = extent;
    m.minWindowWidth = 100;
    m.bitsPerPixel = displayBits_;
    m.hasPalette = displayPalette_;
    return m;
}

// ---- Menus ----------------------------------------------------------------------

MenuId QtBackend::LoadMenu(int resource) {
    int count = 0;
    const MenuEntry* entries = FindMenuResource(resource, count);
    if (!entries)
        return 0;
    auto model = std::make_unique<MenuModel>();
    model->resource = resource;
    // The entries nest: a popup's items follow it up to the entry marked as
    // its last.
    std::vector<std::vector<MenuNode>*> stack{&model->items};
    for (int i = 0; i < count && !stack.empty(); ++i) {
        const MenuEntry& e = entries[i];
        MenuNode node{e.text ? e.text : "", e.id, e.flags, {}, nullptr};
        stack.back()->push_back(std::move(node));
        bool last = e.flags & MenuEnd;
        if (e.flags & MenuPopup) {
            stack.push_back(&stack.back()->back().children);
            continue; // a popup's own end flag closes its parent after its items
        }
        while (last && !stack.empty()) {
            stack.pop_back();
            if (stack.empty())
                break;
            // Did the popup that just closed end its parent too?
            const MenuNode& popup = stack.back()->back();
            last = popup.flags & MenuEnd;
        }
    }
    MenuId id = nextMenu_++;
    menus_[id] = std::move(model);
    return id;
}

const MenuModel* QtBackend::FindMenu(MenuId menu) const {
    auto it = menus_.find(menu);
    return it == menus_.end() ? nullptr : it->second.get();
}

MenuId QtBackend::GetMenu(WindowId window) {
    Win* w = Find(window);
    return w ? w->menu : 0;
}

namespace {
void ForgetActions(std::vector<MenuNode>& nodes) {
    for (MenuNode& n : nodes) {
        n.action = nullptr;
        ForgetActions(n.children);
    }
}
} // namespace

void QtBackend::SetMenu(WindowId window, MenuId menu) {
    Win* w = Find(window);
    if (!w)
        return;
    if (w->menu && menus_.count(w->menu)) {
        MenuModel& old = *menus_[w->menu];
        ForgetActions(old.items);
        old.attachedTo = 0;
    }
    w->menu = menus_.count(menu) ? menu : 0;
    BuildMenuBar(*w);
}

void QtBackend::ApplyNode(MenuNode& node) {
    if (!node.action)
        return;
    node.action->setEnabled(!(node.flags & MenuGrayed));
    if (!(node.flags & MenuPopup)) {
        node.action->setCheckable(node.flags & MenuChecked);
        node.action->setChecked(node.flags & MenuChecked);
    }
    node.action->setText(QString::fromStdString(node.text));
}

void QtBackend::BuildMenuBar(Win& win) {
    // A fresh bar each time: the window deletes the old one with its menus.
    auto* bar = new QMenuBar(win.top);
    bar->setNativeMenuBar(false);
    win.top->setMenuBar(bar);
    win.menuBar = bar;
    if (!win.menu)
        return;
    MenuModel& model = *menus_[win.menu];
    model.attachedTo = win.id;
    WindowId id = win.id;
    std::function<void(QWidget*, std::vector<MenuNode>&)> add = [&](QWidget* parent,
                                                                     std::vector<MenuNode>& nodes) {
        for (MenuNode& n : nodes) {
            QString text = QString::fromStdString(n.text);
            if (n.flags & MenuPopup) {
                auto* m = new QMenu(text, parent);
                if (auto* b = qobject_cast<QMenuBar*>(parent))
                    n.action = b->addMenu(m);
                else
                    n.action = static_cast<QMenu*>(parent)->addMenu(m);
                add(m, n.children);
            } else if (n.flags & MenuSeparator) {
                if (auto* m = qobject_cast<QMenu*>(parent))
                    m->addSeparator();
            } else {
                auto* a = new QAction(text, parent);
                parent->addAction(a);
                int command = n.id;
                QObject::connect(a, &QAction::triggered, [this, id, command]() {
                    Enqueue({id, MsgCommand, std::uintptr_t(command), 0});
                });
                n.action = a;
            }
            ApplyNode(n);
        }
    };
    add(bar, model.items);
}

MenuNode* QtBackend::FindNode(MenuModel& model, int command) {
    std::function<MenuNode*(std::vector<MenuNode>&)> find =
        [&](std::vector<MenuNode>& nodes) -> MenuNode* {
        for (MenuNode& n : nodes) {
            if (!(n.flags & (MenuPopup | MenuSeparator)) && n.id == command)
                return &n;
            if (MenuNode* inner = find(n.children))
                return inner;
        }
        return nullptr;
    };
    return find(model.items);
}

QAction* QtBackend::FindAction(WindowId window, int command) {
    Win* w = Find(window);
    if (!w || !w->menu)
        return nullptr;
    MenuNode* node = FindNode(*menus_[w->menu], command);
    return node ? node->action.data() : nullptr;
}

void QtBackend::DestroyMenu(MenuId menu) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (Win* w = Find(it->second->attachedTo); w && w->menu == menu) {
        w->menu = 0;
        BuildMenuBar(*w);
    }
    menus_.erase(it);
}

void QtBackend::EnableMenuItem(MenuId menu, int command, bool enable) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (MenuNode* n = FindNode(*it->second, command)) {
        bool grayed = n->flags & MenuGrayed;
        if (grayed == !enable)
            return;
        n->flags = enable ? (n->flags & ~MenuGrayed) : (n->flags | MenuGrayed);
        ApplyNode(*n);
    }
}

void QtBackend::CheckMenuItem(MenuId menu, int command, bool check) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (MenuNode* n = FindNode(*it->second, command)) {
        bool checked = n->flags & MenuChecked;
        if (checked == check)
            return;
        n->flags = check ? (n->flags | MenuChecked) : (n->flags & ~MenuChecked);
        ApplyNode(*n);
    }
}

void QtBackend::SetMenuItemText(MenuId menu, int command, const std::string& text) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (MenuNode* n = FindNode(*it->second, command)) {
        n->text = text;
        ApplyNode(*n);
    }
}

void QtBackend::SetPopupTitle(MenuId menu, int position, const std::string& text) {
    auto it = menus_.find(menu);
    if (it == menus_.end() || position < 0 || position >= int(it->second->items.size()))
        return;
    MenuNode& n = it->second->items[std::size_t(position)];
    n.text = text;
    ApplyNode(n);
}

AccelId QtBackend::LoadAccelerators(const std::string& name) {
    int count = 0;
    if (!FindAccelResource(name, count))
        return 0;
    AccelId id = nextAccel_++;
    accels_[id] = name;
    return id;
}

void QtBackend::UseAccelerators(WindowId window, AccelId accel) {
    if (Win* w = Find(window))
        w->accel = accel;
}

std::unique_ptr<Backend> CreateQtBackend(int& argc, char** argv) {
    return std::make_unique<QtBackend>(argc, argv);
}

} // namespace platform::qt

extern "C" platform::Backend* OrnimCreateQtBackend(int* argc, char** argv) {
    return platform::qt::CreateQtBackend(*argc, argv).release();
}
