// The screens: which one a window is on, borderless windows over a whole
// screen, and copies of the screen. On an X server the pixels come from the
// root window and the active window is the one the window manager names in
// _NET_ACTIVE_WINDOW; on a Wayland session no program may read the screen
// itself, so the copy is asked of the desktop portal over the session bus,
// where the user confirms it.
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#ifdef ORNIM_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::qt {

namespace {

QScreen* ScreenAt(const QPoint& point) {
    if (QScreen* s = QGuiApplication::screenAt(point))
        return s;
    return QGuiApplication::primaryScreen();
}

QScreen* ScreenOfWidget(QWidget* top) {
    if (!top)
        return QGuiApplication::primaryScreen();
    // The screen holding the window's centre: where most of it is.
    return ScreenAt(top->frameGeometry().center());
}

// The picture as a packed bitmap of 24 bits, rows from the bottom.
bool PackedDib24(const QImage& source, std::vector<std::uint8_t>& dib) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    const int width = image.width(), height = image.height();
    const std::size_t rowBytes = ((std::size_t(width) * 24 + 31) / 32) * 4;
    constexpr std::size_t kInfo = 40;
    try {
        dib.assign(kInfo + rowBytes * std::size_t(height), 0);
    } catch (const std::bad_alloc&) {
        dib.clear();
        return false;
    }
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    put32(0, kInfo);
    put32(4, std::uint32_t(width));
    put32(8, std::uint32_t(height));
    dib[12] = 1;
    dib[14] = 24;
    put32(20, std::uint32_t(rowBytes * std::size_t(height)));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = dib.data() + kInfo + rowBytes * std::size_t(height - 1 - y);
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out[3 * x] = std::uint8_t(qBlue(in[x]));
            out[3 * x + 1] = std::uint8_t(qGreen(in[x]));
            out[3 * x + 2] = std::uint8_t(qRed(in[x]));
        }
    }
    return true;
}

bool IsX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

bool PortalPresent() {
    if (QGuiApplication::platformName() != QLatin1String("wayland") &&
        !std::getenv("WAYLAND_DISPLAY"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // The portal is started on demand: an activatable name counts too.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kPortalService);
    if (owned.isValid() && owned.value())
        return true;
    const QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
    return names.isValid() && names.value().contains(QLatin1String(kPortalService));
}

// Waits for the Response signal of one portal request.
class PortalAnswer : public QObject {
    Q_OBJECT

public:
    QEventLoop loop;
    bool answered = false;
    uint response = 2;
    QVariantMap results;

public slots:
    void Response(uint code, const QVariantMap& values) {
        answered = true;
        response = code;
        results = values;
        loop.quit();
    }
};

Backend::CaptureResult PortalScreenshot(QImage& image) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Backend::CaptureResult::Unavailable;
    // The request's object path is known before the call (sender and token),
    // so the answer cannot come before we listen for it.
    static int serial = 0;
    const QString token = QStringLiteral("ornim%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    PortalAnswer answer;
    bus.connect(kPortalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &answer, SLOT(Response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("interactive"), false);
    call << QString() << options;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(kPortalService, requestPath,
                       QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &answer, SLOT(Response(uint, QVariantMap)));
        return Backend::CaptureResult::Unavailable;
    }
    // The user has as long as a person needs to confirm.
    QTimer::singleShot(5 * 60 * 1000, &answer.loop, &QEventLoop::quit);
    if (!answer.answered)
        answer.loop.exec();
    bus.disconnect(kPortalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), &answer, SLOT(Response(uint, QVariantMap)));
    if (!answer.answered || answer.response != 0)
        return Backend::CaptureResult::Declined;
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return Backend::CaptureResult::Unavailable;
    const QString file = uri.toLocalFile();
    image = QImage(file);
    // The portal leaves the picture as a file of its own for us.
    QFile::remove(file);
    return image.isNull() ? Backend::CaptureResult::NoMemory : Backend::CaptureResult::Captured;
}

#ifdef ORNIM_HAVE_XCB
xcb_connection_t* XConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_window_t ActiveWindow(xcb_connection_t* c, xcb_window_t root) {
    static const char kName[] = "_NET_ACTIVE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> prop(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    if (!prop || prop->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(prop.get()) < 4)
        return XCB_WINDOW_NONE;
    xcb_window_t w;
    std::memcpy(&w, xcb_get_property_value(prop.get()), sizeof w);
    return w;
}

// The window's area on the root window; with `border` its border too.
bool RootArea(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, bool border,
              WindowRect& rect) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
    if (!geo)
        return false;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr),
        &std::free);
    if (!at)
        return false;
    const int b = border ? geo->border_width : 0;
    rect = {at->dst_x - b, at->dst_y - b, at->dst_x + geo->width + b, at->dst_y + geo->height + b};
    return true;
}

// The window manager's frame around `w`: its ancestor just below the root.
xcb_window_t FrameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    for (int depth = 0; depth < 32; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return w;
        w = tree->parent;
    }
    return w;
}
#endif

} // namespace

WindowRect QtBackend::ScreenRectOf(WindowId window) {
    QScreen* screen = ScreenOfWidget(TopWidget(window));
    return screen ? FromQRect(screen->geometry()) : Backend::ScreenRectOf(window);
}

void QtBackend::ShowFullScreen(WindowId window, const WindowRect& rect, bool onTop) {
    Win* w = Find(window);
    if (!w)
        return;
    QWidget* top = w->top;
    const bool wasOnTop = top->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (wasOnTop != onTop) {
        top->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    top->setGeometry(ToQRect(rect));
    if (QScreen* screen = ScreenAt(ToQRect(rect).center())) {
        top->winId(); // the native window, so that it can be put on the screen
        if (QWindow* handle = top->windowHandle())
            handle->setScreen(screen);
    }
    // The window manager's full-screen state puts it above the panels.
    top->showFullScreen();
    top->raise();
    top->activateWindow();
    w->client->setFocus();
}

Backend::CaptureRoute QtBackend::ScreenCaptureRoute() {
    if (IsX11())
        return CaptureRoute::XServer;
    return PortalPresent() ? CaptureRoute::Portal : CaptureRoute::None;
}

WindowRect QtBackend::DesktopRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? FromQRect(screen->virtualGeometry()) : Backend::DesktopRect();
}

bool QtBackend::GetActiveWindowRect(bool clientArea, WindowRect& rect) {
#ifdef ORNIM_HAVE_XCB
    if (IsX11()) {
        xcb_connection_t* c = XConnection();
        if (!c)
            return false;
        const xcb_window_t root = RootWindow(c);
        const xcb_window_t active = ActiveWindow(c, root);
        if (active == XCB_WINDOW_NONE || active == root)
            return false;
        return clientArea ? RootArea(c, root, active, false, rect)
                          : RootArea(c, root, FrameOf(c, root, active), true, rect);
    }
#endif
    // Elsewhere only the program's own windows are known: the active one
    // counts when it is ours.
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return false;
    rect = FromQRect(clientArea ? active->geometry() : active->frameGeometry());
    return true;
}

Backend::CaptureResult QtBackend::CaptureScreen(const WindowRect& rect,
                                                std::vector<std::uint8_t>& packedDib) {
    packedDib.clear();
    if (rect.Empty())
        return CaptureResult::NoMemory;
    QImage image;
    switch (ScreenCaptureRoute()) {
    case CaptureRoute::XServer: {
        QScreen* screen = ScreenAt(QPoint(rect.left, rect.top));
        if (!screen)
            return CaptureResult::Unavailable;
        const QRect g = screen->geometry();
        const QPixmap pixmap =
            screen->grabWindow(0, rect.left - g.x(), rect.top - g.y(), rect.Width(), rect.Height());
        image = pixmap.toImage();
        if (image.isNull())
            return CaptureResult::NoMemory;
        break;
    }
    case CaptureRoute::Portal: {
        const CaptureResult r = PortalScreenshot(image);
        if (r != CaptureResult::Captured)
            return r;
        // The portal always gives the whole desktop, at the screen's own
        // scale; the part asked for is cut from it.
        const QRect desktop = ToQRect(DesktopRect());
        if (image.size() != desktop.size() && !desktop.isEmpty())
            image = image.scaled(desktop.size());
        image = image.copy(ToQRect(rect).translated(-desktop.topLeft()));
        break;
    }
    case CaptureRoute::None:
        return CaptureResult::Unavailable;
    }
    return PackedDib24(image, packedDib) ? CaptureResult::Captured : CaptureResult::NoMemory;
}

} // namespace platform::qt

#include "qt_capture.moc"
