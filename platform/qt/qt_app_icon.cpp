// The program's own icon and its desktop entry's name, given to the
// application as soon as it exists: every window without an icon of its
// own shows it, and the desktop matches the windows to the menu entry.
// The icon theme's copy (installed with the program) comes first; the
// pixmaps built into the module stand in for it when the program runs
// from its build folder.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

namespace {

void GiveApplicationItsIcon() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QIcon builtIn;
    for (int size : {16, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/ornim/icon-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.ornim.Ornim"), builtIn));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ornim.Ornim"));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(GiveApplicationItsIcon)
