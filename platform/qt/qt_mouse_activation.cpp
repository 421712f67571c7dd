// A click on the client area of an inactive window activates the window
// and goes no further, so that it starts nothing in the picture. The
// window manager may hand over the activation just before the press it
// was caused by; a real press that closely follows an activation and is
// the first since counts as that click too.
#include "platform/qt/qt_backend.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace platform::qt {

namespace {

constexpr qint64 kActivationClickMs = 250;

QPointer<QWidget> activatedTop;
QElapsedTimer sinceActivation;
bool pressSinceActivation = true;

} // namespace

void NoteActivation(QWidget* top) {
    activatedTop = top;
    sinceActivation.start();
    pressSinceActivation = false;
}

bool IsActivatingClick(QWidget* client, const QMouseEvent* event) {
    QWidget* top = client->window();
    if (top->windowFlags() & Qt::WindowDoesNotAcceptFocus)
        return false; // such a window is never activated: every click is its own
    if (!top->isActiveWindow()) {
        top->activateWindow();
        pressSinceActivation = true;
        return true;
    }
    const bool first = !pressSinceActivation && activatedTop == top &&
                       event->spontaneous() && sinceActivation.isValid() &&
                       sinceActivation.elapsed() < kActivationClickMs;
    pressSinceActivation = true;
    return first;
}

} // namespace platform::qt
