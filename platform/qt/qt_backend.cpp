// The backend object: the application, the display it reports, and
// message boxes. Its other services live beside it: qt_widgets.cpp,
// qt_queue.cpp, qt_windows.cpp, qt_painting.cpp, qt_menus.cpp.
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_device_caps.h"
#include "platform/device_caps.h"
#include "platform/text.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdlib>

namespace platform::qt {

// ---- Backend: boxes ------------------------------------------------------------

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
    WatchSessionEnd();
    SetTextRenderer(OrnimTextRenderer());
    InstallDeviceCaps();
}

QtBackend::~QtBackend() {
    SetTextRenderer(nullptr);
    SetDeviceCapsSource(nullptr);
    for (auto& [key, timer] : timers_)
        delete timer;
    timers_.clear();
    // Owned windows, made after their owners, go first: an owner deletes
    // the widgets of its owned windows with its own.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        delete it->second->top;
    windows_.clear();
}

int QtBackend::MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                          unsigned style) {
    if (endingNow_) // the program is ending without questions
        return (style & 0x0F) == BoxOk ? AnswerOk
             : (style & 0x0F) == BoxYesNo ? AnswerNo : AnswerCancel;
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
    // A box asked while another box or dialog is up belongs to that one, so
    // that the window manager keeps it in front of it (a question asked
    // from outside, as on SIGTERM, would otherwise open behind it).
    QWidget* parent = TopWidget(owner);
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        parent = modal;
    // On the heap: the window it belongs to may be destroyed while it is
    // up (the program ended by a signal), and takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(icon, QString::fromStdString(caption),
                                                QString::fromStdString(text), buttons, parent);
    QTimer::singleShot(0, box, [box] {
        if (box) {
            box->raise();
            box->activateWindow();
        }
    });
    if (style & (BoxDefaultButton2 | BoxDefaultButton3))
        box->setDefaultButton(DefaultBoxAnswer(style) == AnswerNo       ? QMessageBox::No
                              : DefaultBoxAnswer(style) == AnswerCancel ? QMessageBox::Cancel
                                                                        : QMessageBox::Ok);
    EnterModal();
    const int pressed = box->exec();
    LeaveModal();
    delete box.data(); // nothing when it went with its window
    int answer = AnswerOfButton(pressed);
    if (answer == AnswerNone) // closed without a button
        answer = (style & 0x0F) == BoxOk ? AnswerOk : AnswerCancel;
    return answer;
}

int AnswerOfButton(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Ok:
        return AnswerOk;
    case QMessageBox::Cancel:
        return AnswerCancel;
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    default:
        return AnswerNone;
    }
}

std::unique_ptr<Backend> CreateQtBackend(int& argc, char** argv) {
    return std::make_unique<QtBackend>(argc, argv);
}

} // namespace platform::qt

extern "C" platform::Backend* OrnimCreateQtBackend(int* argc, char** argv) {
    return platform::qt::CreateQtBackend(*argc, argv).release();
}
