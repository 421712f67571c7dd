// The help window: one top-level window with a text browser over the
// topics of the help file, a Contents button, and links between topics.
#include "platform/qt/qt_help.h"

#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace platform::qt {

namespace {

class HelpWindow : public QWidget {
public:
    HelpWindow() {
        // Closed by its close box it only hides, and the next request shows
        // it again: a window deleted later could vanish under a request
        // that came before the deletion ran.
        setWindowFlag(Qt::Window);
        auto* layout = new QVBoxLayout(this);
        auto* buttons = new QHBoxLayout;
        contentsButton_ = new QPushButton(QStringLiteral("&Contents"), this);
        buttons->addWidget(contentsButton_);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        browser_ = new QTextBrowser(this);
        browser_->setOpenLinks(false);
        layout->addWidget(browser_);
        resize(560, 480);
        QObject::connect(contentsButton_, &QPushButton::clicked, this, [this] { Show(0); });
        QObject::connect(browser_, &QTextBrowser::anchorClicked, this,
                         [this](const QUrl& url) { OnAnchor(url); });
    }

    void SetTopics(const std::string& caption, const std::vector<HelpTopic>& topics) {
        caption_ = QString::fromStdString(caption);
        topics_ = topics;
    }

    // Shows topic `context`; an unknown number shows the contents.
    void Show(int context) {
        const HelpTopic* topic = nullptr;
        for (const HelpTopic& t : topics_)
            if (t.context == context && context != 0)
                topic = &t;
        QString html;
        links_.clear();
        if (topic) {
            context_ = context;
            html = QStringLiteral("<h2>") + QString::fromStdString(topic->title).toHtmlEscaped() +
                   QStringLiteral("</h2>") + QString::fromStdString(topic->body);
            setWindowTitle(caption_ + QStringLiteral(" - ") + QString::fromStdString(topic->title));
        } else {
            context_ = 0;
            html = QStringLiteral("<h2>Contents</h2>");
            for (const HelpTopic& t : topics_)
                if (t.context == 0)
                    html += QString::fromStdString(t.body);
            html += QStringLiteral("<ul>");
            for (const HelpTopic& t : topics_)
                if (t.context != 0)
                    html += QStringLiteral("<li><a href=\"help:%1\">%2</a></li>")
                                .arg(t.context)
                                .arg(QString::fromStdString(t.title).toHtmlEscaped());
            html += QStringLiteral("</ul>");
            setWindowTitle(caption_);
        }
        browser_->setHtml(html);
        for (const QString& href : LinksOf(html))
            links_.push_back(href.toInt());
    }

    bool Follow(int context) {
        for (int l : links_)
            if (l == context) {
                Show(context);
                return true;
            }
        return false;
    }

    HelpWindowState State() const {
        HelpWindowState s;
        s.shown = isVisible();
        // In front: active, and while a dialog is open, kept above it (a
        // transient of the dialog, which the dialog does not block).
        s.front = isActiveWindow();
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
            const QWindow* owner = windowHandle() ? windowHandle()->transientParent() : nullptr;
            while (owner && owner != modal->windowHandle())
                owner = owner->transientParent();
            s.front = s.front && owner != nullptr;
        }
        s.context = context_;
        s.caption = windowTitle().toStdString();
        s.text = browser_->toPlainText().toStdString();
        s.links = links_;
        return s;
    }

protected:
    // Ctrl+W closes the window, as in the desktop's other windows.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void OnAnchor(const QUrl& url) {
        if (url.scheme() == QLatin1String("help"))
            Show(url.path().toInt());
    }

    static QStringList LinksOf(const QString& html) {
        QStringList out;
        const QString key = QStringLiteral("href=\"help:");
        for (qsizetype at = html.indexOf(key); at >= 0; at = html.indexOf(key, at + 1)) {
            qsizetype start = at + key.size();
            qsizetype end = html.indexOf(u'"', start);
            if (end > start)
                out << html.mid(start, end - start);
        }
        return out;
    }

    QPushButton* contentsButton_;
    QTextBrowser* browser_;
    QString caption_;
    std::vector<HelpTopic> topics_;
    std::vector<int> links_;
    int context_ = 0;
};

QPointer<HelpWindow> helpWindow;

} // namespace

bool QtBackend::ShowHelp(WindowId owner, const std::string& caption,
                         const std::vector<HelpTopic>& topics, int context) {
    if (!helpWindow)
        helpWindow = new HelpWindow;
    helpWindow->SetTopics(caption, topics);
    helpWindow->Show(context);
    // Asked for from a dialog, the help window belongs to the dialog for
    // stacking: the window manager keeps it above the dialog (and so above
    // the main window), and the dialog's modality does not block it.
    // Otherwise it stands on its own beside the program's windows.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == helpWindow)
        modal = nullptr;
    helpWindow->winId(); // the window exists, so its owner can be set
    if (QWindow* handle = helpWindow->windowHandle())
        handle->setTransientParent(modal ? modal->windowHandle() : nullptr);
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
    (void)owner;
    return true;
}

void QtBackend::CloseHelp() { delete helpWindow.data(); }

HelpWindowState CurrentHelpWindow() {
    return helpWindow ? helpWindow->State() : HelpWindowState{};
}

bool FollowHelpLink(int context) { return helpWindow && helpWindow->Follow(context); }

void PressHelpKey(int key, bool control) {
    if (!helpWindow)
        return;
    QWidget* target = helpWindow->focusWidget() ? helpWindow->focusWidget() : helpWindow.data();
    const Qt::KeyboardModifiers mods = control ? Qt::ControlModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &release);
}

} // namespace platform::qt
