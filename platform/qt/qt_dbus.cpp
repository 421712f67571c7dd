// Requests from other programs over the session D-Bus: the object
// /org/ornim/Ornim with the interface org.ornim.Ornim under the service
// name org.ornim.Ornim (a second running copy takes
// org.ornim.Ornim.Instance<pid>). Each method sends its command number to
// the main window and replies with the window procedure's result.
#include "platform/qt/qt_backend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>

namespace platform::qt {

namespace {

constexpr const char* kService = "org.ornim.Ornim";
constexpr const char* kPath = "/org/ornim/Ornim";

class RemoteDoor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ornim.Ornim")

public:
    RemoteDoor(QtBackend& backend, WindowId window) : backend_(backend), window_(window) {}

public slots:
    // The picture's width in the low 16 bits and its height in the high
    // 16 bits; 0 when no picture is shown.
    Q_SCRIPTABLE uint ImageSize() {
        return uint(std::uint32_t(backend_.SendMessage({window_, MsgUser, 800, 0})));
    }

private:
    QtBackend& backend_;
    WindowId window_;
};

RemoteDoor* door = nullptr;
QString serviceName;

} // namespace

bool QtBackend::AcceptRemoteCommands(WindowId window) {
    StopRemoteCommands();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    serviceName = QString::fromLatin1(kService);
    if (!bus.registerService(serviceName)) {
        serviceName = QStringLiteral("%1.Instance%2")
                          .arg(QLatin1String(kService))
                          .arg(QCoreApplication::applicationPid());
        if (!bus.registerService(serviceName)) {
            serviceName.clear();
            return false;
        }
    }
    door = new RemoteDoor(*this, window);
    if (!bus.registerObject(QString::fromLatin1(kPath), door,
                            QDBusConnection::ExportScriptableSlots)) {
        StopRemoteCommands();
        return false;
    }
    return true;
}

void QtBackend::StopRemoteCommands() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (door) {
        bus.unregisterObject(QString::fromLatin1(kPath));
        delete door;
        door = nullptr;
    }
    if (!serviceName.isEmpty()) {
        bus.unregisterService(serviceName);
        serviceName.clear();
    }
}

} // namespace platform::qt

#include "qt_dbus.moc"
