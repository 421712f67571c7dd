// The end of the desktop session: the session manager's request to save
// (commitDataRequest), the application quitting under the program
// (aboutToQuit), and SIGTERM. Each reaches the windows as the messages
// "may the session end?" and "the session ends". The signal handler only
// writes a byte to a pipe; the work happens when the event loop reads it.
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::qt {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnTerminateSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool QtBackend::EndSession(bool mayAsk) {
    std::vector<WindowId> tops;
    for (auto& [id, win] : windows_)
        if (!win->destroyed && !(win->style & StylePopup))
            tops.push_back(id);
    bool ends = true;
    for (WindowId id : tops)
        if (Find(id) && !SendMessage({id, MsgQueryEndSession, 0, mayAsk ? 1 : 0}))
            ends = false;
    for (WindowId id : tops)
        if (Find(id))
            SendMessage({id, MsgEndSession, ends ? 1u : 0u, 0});
    return ends;
}

void QtBackend::EndSessionNow() {
    if (endingNow_)
        return;
    endingNow_ = true; // boxes are no longer shown
    EndSession(false);
    // The open boxes and dialogs close as with Escape, so that the code
    // waiting on them unwinds to the loop, which the program has ended.
    for (int round = 0; round < 16; ++round) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void QtBackend::WatchSessionEnd() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [this](QSessionManager& m) {
        const bool mayAsk = m.allowsInteraction();
        const bool ends = EndSession(mayAsk);
        if (mayAsk)
            m.release();
        if (!ends)
            m.cancel();
    });
    // Quitting under the program: too late to ask anything, but the
    // windows still end in order.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] {
        for (auto& [id, win] : windows_)
            if (!win->destroyed && !(win->style & StylePopup))
                SendMessage({id, MsgEndSession, 1, 0});
    });
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (terminateAsking_) {
            // The signal came again while its questions are up: the
            // program ends now, without asking.
            EndSessionNow();
            return;
        }
        terminateAsking_ = true;
        EndSession(true);
        terminateAsking_ = false;
    });
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace platform::qt
