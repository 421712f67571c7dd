// Windows: classes, creation and destruction, showing, geometry, the
// scroll bars, titles, cursors and the screen's metrics.
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace platform::qt {

// ---- Windows --------------------------------------------------------------------

QWidget* QtBackend::TopWidget(WindowId window) {
    // Windows are looked up before dialogs; an unknown or destroyed id gives nullptr.
    if (Win* w = Find(window))
        return w->top;
    if (DialogRec* d = FindDialog(window))
        return d->dialog;
    return nullptr;
}

Win* QtBackend::Find(WindowId window) {
    auto it = windows_.find(window);
    // DestroyWindow only marks a record, so a destroyed record stays in windows_. Every lookup
    // through Find treats it as absent.
    return it == windows_.end() || it->second->destroyed ? nullptr : it->second.get();
}

bool QtBackend::RegisterClass(const WindowClass& cls) {
    // An empty name fails, and so does a name already registered; the first class keeps it.
    if (cls.name.empty() || classes_.count(cls.name))
        return false;
    classes_[cls.name] = cls;
    return true;
}

WindowId QtBackend::CreateWindow(const std::string& className, const std::string& title,
                                 unsigned style, int x, int y, int width, int height,
                                 WindowId parent) {
    // An unknown class gives id 0 and creates nothing.
    auto cls = classes_.find(className);
    if (cls == classes_.end())
        return 0;
    // The scroll-bar lambdas below capture `win` by reference. This works because the record stays
    // on the heap at one address when the unique_ptr is moved into windows_.
    auto owned = std::make_unique<Win>();
    Win& win = *owned;
    win.id = nextWindow_++;
    win.cls = cls->second;
    win.style = style;
    win.top = new TopWindow(*this, win);
    // The parent may be a window or a dialog. A popup whose parent can't be found becomes a
    // frameless window of its own.
    QWidget* owner = parent ? TopWidget(parent) : nullptr;
    if ((style & StylePopup) && owner) {
        // Owned by `parent` and never active: the owner keeps the keyboard
        // and its activation while the popup is shown and clicked. As a
        // tool-tip window it is placed where the program puts it, outside
        // the window manager's placement and stacking rules.
        win.owned = true;
        win.top->setParent(owner, Qt::ToolTip | Qt::FramelessWindowHint |
                                      Qt::WindowDoesNotAcceptFocus);
        win.top->setAttribute(Qt::WA_ShowWithoutActivating);
        win.top->setFocusPolicy(Qt::NoFocus);
    } else if (style & StylePopup) {
        win.top->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    win.frame = new FrameWidget(*this, win, win.top);
    win.client = new ClientWidget(*this, win, win.frame);
    // Both bars start hidden with the range 0..0. SetScrollRange and ShowScrollBar show them.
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
    // The record goes into windows_ before the menu is set and MsgCreate is sent, since those find
    // the window through its id.
    windows_[win.id] = std::move(owned);

    if (win.cls.menuResource) {
        MenuId menu = LoadMenu(win.cls.menuResource);
        if (menu)
            SetMenu(win.id, menu);
    }
    win.top->move(x, y);
    // A width or height below 1 becomes 1. chosenSize and lastTopSize both start at the size the
    // widget actually got.
    win.top->resize(std::max(1, width), std::max(1, height));
    win.chosenSize = win.lastTopSize = win.top->size();
    win.frame->Arrange();
    // MsgCreate reaches the window procedure before the window is shown, and only StyleVisible
    // shows it here.
    SendMessage({win.id, MsgCreate, 0, 0});
    if (style & StyleVisible)
        ShowWindow(win.id, ShowShow);
    return win.id;
}

void QtBackend::DestroyWindow(WindowId window) {
    Win* w = Find(window);
    if (!w)
        return;
    // The windows it owns go before it, as their widgets go with its own.
    std::vector<WindowId> ownedWindows;
    // Owned popups are parented to this window's top widget and would be deleted with it, so each
    // one is destroyed first and gets its own MsgDestroy.
    for (auto& [id, other] : windows_)
        if (!other->destroyed && other->owned && other->top->parentWidget() == w->top)
            ownedWindows.push_back(id);
    for (WindowId id : ownedWindows)
        DestroyWindow(id);
    // The messages sent to the owned windows may already have destroyed this one, so it is looked
    // up again.
    if (!(w = Find(window)))
        return;
    SendMessage({window, MsgDestroy, 0, 0});
    // The window's timers go with it: each one is deleted and its entry erased.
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
    // The toolkit deletes the widgets once control is back in its loop;
    // the record forgets them now, so that nothing deletes them twice.
    w->top->deleteLater();
    w->top = nullptr;
    w->frame = nullptr;
    w->client = nullptr;
    // A menu that was set on the window is marked as attached to nothing.
    if (MenuModel* m = w->menu && menus_.count(w->menu) ? menus_[w->menu].get() : nullptr)
        m->attachedTo = 0;
}

// Default answers: MsgClose destroys the window, and MsgPaint validates the invalid area through
// an empty BeginPaint/EndPaint. MsgEraseBackground fills the bounding box of the clip with the
// class background and returns 1, but returns 0 when the background is negative. An unknown
// window, and every other message, gives 0.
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
    // Every show except the no-activate ones also gives the client the keyboard focus.
    // ShowNoActivate still shows the window through the default case.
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

// The difference between the frame and the widget on each side. A frame starting at (100,50)
// around a widget starting at (104,80) gives l 4 and t 30.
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
    // The client's own coordinates: the origin is always 0,0, and the size leaves out the menu bar
    // and the scroll bars.
    return {0, 0, w->client->width(), w->client->height()};
}

void QtBackend::SetWindowPos(WindowId window, int x, int y, int width, int height,
                             unsigned flags) {
    QWidget* top = TopWidget(window);
    if (!top)
        return;
    // A dialog has no Win record, so for a dialog `w` is null. The size then goes straight to the
    // widget, and chosenSize is not touched.
    Win* w = Find(window);
    // The user is dragging the frame (or the window manager placed the
    // window otherwise): the window stays as the manager has it, and the
    // scroll state follows that size.
    if (w && w->sizeHeld)
        return;
    int l, t, r, b;
    MarginsOf(top, l, t, r, b);
    if (!(flags & PosNoSize)) {
        // The requested size is the outer size. Taking off margins of 4, 30, 4 and 4 turns 640x480
        // into a 632x446 widget, which is then kept within the widget's minimum and maximum.
        const QSize size = QSize(std::max(1, width - l - r), std::max(1, height - t - b))
                               .boundedTo(top->maximumSize())
                               .expandedTo(top->minimumSize());
        // A shown window on a desktop with a window manager has the size the
        // manager gives it, which need not be the one asked for: while the
        // user drags the frame the manager holds the window at the dragged
        // size and drops the request. The window asks, and takes the new
        // size only when the server reports it; resizing the widget at once
        // would make the program believe in a size the window never gets.
        if (w)
            w->chosenSize = size;
        QWindow* handle = top->windowHandle();
        if (top->isVisible() && handle && handle->handle() && ManagedByWindowSystem())
            handle->resize(size);
        else
            top->resize(size);
    }
    // PosNoSize and PosNoMove each skip their half, so a move alone keeps the size.
    if (!(flags & PosNoMove))
        top->move(x, y);
}

bool QtBackend::ManagedByWindowSystem() {
    // The platforms without a window manager grant every size at once.
    static const bool managed = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                QGuiApplication::platformName() != QLatin1String("minimal");
    return managed;
}

// Returns the outer width at which the menu bar fits all its titles on one line, or 0 when there
// is no window or no menu bar. It adds the panel and margin on both sides, a spacing before the
// titles and one after each visible title, then the frame on both sides and 1 pixel.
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

// ---- Scroll bars ----------------------------------------------------------------

void QtBackend::LayoutClient(Win& win) { win.frame->Arrange(); }

// Signals are blocked so that a range change, which may move the value, sends no scroll message. A
// max below min is raised to min. The bar is shown exactly when min differs from max, and the
// client is laid out again only when that changes.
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

// The bar clamps `pos` to its range; the thumb is moved to match the new value, and the old value
// is returned.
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
        // BarBoth applies to both bars. Only a real change lays the client out again.
        if ((bar == BarBoth || bar == b) && w->barShown[b] != show) {
            w->barShown[b] = show;
            changed = true;
        }
    }
    if (changed)
        LayoutClient(*w);
}

// Runs on actionTriggered, which Qt emits after it has moved the thumb but before it sets the
// value. `thumb` is the position the action proposes.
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
    // Actions with no code, such as SliderNoAction, send nothing.
    if (code >= 0)
        SendMessage({win.id, unsigned(bar == BarHorizontal ? MsgHScroll : MsgVScroll),
                     std::uintptr_t(code), thumb});
    sb->setSliderPosition(sb->value());
}

void QtBackend::ScrollBarReleased(Win& win, int bar) {
    if (win.destroyed)
        return;
    QScrollBar* sb = win.bars[bar];
    // After a drag: ThumbPosition with the bar's value, which is whatever the procedure set while
    // tracking rather than the raw drag position, and then ScrollEnd.
    SendMessage({win.id, unsigned(bar == BarHorizontal ? MsgHScroll : MsgVScroll),
                 std::uintptr_t(ScrollThumbPosition), sb->value()});
    SendMessage({win.id, unsigned(bar == BarHorizontal ? MsgHScroll : MsgVScroll),
                 std::uintptr_t(ScrollEnd), 0});
}

// ---- Titles, cursors, screen ------------------------------------------------------

void QtBackend::SetWindowText(WindowId window, const std::string& text) {
    // Works for dialogs as well as windows. onTitle hears of each title set, but only for an id
    // that was found.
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

namespace {
// One table serves both directions, and the first match wins. A cursor or a shape not listed
// becomes the arrow.
constexpr std::pair<Cursor, Qt::CursorShape> kCursorShapes[] = {
    {Cursor::Arrow, Qt::ArrowCursor},
    {Cursor::Wait, Qt::WaitCursor},
    {Cursor::Image, Qt::CrossCursor},
    {Cursor::Pick, Qt::PointingHandCursor},
    {Cursor::SizeVertical, Qt::SizeVerCursor},
    {Cursor::SizeHorizontal, Qt::SizeHorCursor},
};
} // namespace

Qt::CursorShape QtCursorShape(Cursor cursor) {
    for (const auto& [c, shape] : kCursorShapes)
        if (c == cursor)
            return shape;
    return Qt::ArrowCursor;
}

Cursor CursorOfShape(Qt::CursorShape shape) {
    for (const auto& [c, s] : kCursorShapes)
        if (s == shape)
            return c;
    return Cursor::Arrow;
}

void QtBackend::SetCursor(Cursor cursor) {
    // Wait is set once as the application-wide override, and the clients keep their own shapes
    // underneath it. Any other cursor first removes the override, then sets its shape on every
    // live client.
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
    const Qt::CursorShape shape = QtCursorShape(cursor);
    for (auto& [id, win] : windows_)
        if (!win->destroyed)
            win->client->setCursor(shape);
}

ScreenMetrics QtBackend::GetScreenMetrics() {
    ScreenMetrics m;
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect work;
    // With no screen, the sizes stay at their defaults and the work area is empty unless
    // workAreaOverride sets it.
    if (screen) {
        QRect g = screen->geometry();
        work = screen->availableGeometry();
        m.width = g.width();
        m.height = g.height();
    }
    if (!workAreaOverride.isEmpty())
        work = workAreaOverride;
    // Window furniture from a real window when there is one (the frame the
    // window manager gave it), else the last one seen.
    for (auto& [id, win] : windows_) {
        if (win->destroyed || !win->top->isVisible() || (win->style & StylePopup))
            continue;
        int l, t, r, b;
        ComputeMargins(*win, l, t, r, b);
        frameMargins_[0] = l;
        frameMargins_[1] = t;
        frameMargins_[2] = r;
        frameMargins_[3] = b;
        break;
    }
    const int l = frameMargins_[0], t = frameMargins_[1], r = frameMargins_[2],
              b = frameMargins_[3];
    m.frameWidth = std::max(l, r);
    m.frameHeight = b;
    // The caption is the top margin less the bottom one: margins 4, 30, 4 and 4 give a frameWidth
    // of 4, a frameHeight of 4 and a captionHeight of 26.
    m.captionHeight = std::max(0, t - b);
    m.workLeft = work.x();
    m.workTop = work.y();
    m.workWidth = work.width();
    m.workHeight = work.height();
    // A window whose frame fills the free area has this client (with the
    // menu bar, which the placement takes off itself).
    m.fullScreenClientWidth = std::max(1, work.width() - l - r);
    m.fullScreenClientHeight = std::max(1, work.height() - t - b);
    // The menu height is measured once, from a bar holding one menu, and shared by every later
    // call.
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

} // namespace platform::qt
