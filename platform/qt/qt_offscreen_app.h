// The application object Qt's painting and fonts need, for the modules that
// programs without a window load (text, printing): made once on the
// off-screen platform and kept. A program with a window has its own.
#pragma once

#include <QGuiApplication>

#include <cstdio>

namespace platform::qt {

inline void EnsureOffscreenApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 3;
    static char name[] = "ornim", option[] = "-platform", value[] = "offscreen";
    static char* argv[] = {name, option, value, nullptr};
    // The toolkit's notes about the session (no runtime directory and the
    // like) are not the program's messages.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    new QGuiApplication(argc, argv);
}

} // namespace platform::qt
