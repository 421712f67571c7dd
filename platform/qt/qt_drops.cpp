/*
 * Turns drops of URIs on the program's windows into numbered drop records that the program reads
 * back by id. DragAcceptFiles puts one DropFilter on a window's top widget; the filter accepts
 * drags that carry URLs and hands the final drop to DeliverDrop. DeliverDrop splits the URLs into
 * local paths and refused URIs, stores them under a new DropId and posts MsgDropFiles with that
 * id. DragQueryFile and DragQueryRefused read the record, which stays in the map until DragFinish
 * erases it. DeliverUriDrop sends the same enter and drop events a real drag ends with, so tests
 * pass through the filter.
 */
#include "platform/qt/qt_drops.h"

#include "platform/qt/qt_backend.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>
#include <QMimeData>
#include <QObject>
#include <QUrl>

#include <map>

namespace platform::qt {

namespace {

struct DropRecord {
    std::vector<std::string> files;
    std::vector<std::string> refused;
};

// A function-local static, so the map is built on its first use.
std::map<DropId, DropRecord>& Drops() {
    static std::map<DropId, DropRecord> drops;
    return drops;
}
// Ids start at 1 and rise by one for each drop, so no record gets 0.
DropId nextDrop = 1;

// Takes drags of URIs on a window that accepts drops.
class DropFilter : public QObject {
public:
    DropFilter(WindowId window, QObject* parent) : QObject(parent), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData() && drag->mimeData()->hasUrls()) {
                // Accepting the enter event is what makes Qt go on to send the widget a Drop.
                drag->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // When DeliverDrop refuses the data, the event is left unhandled and goes on to the
            // widget.
            if (drop->mimeData() && DeliverDrop(window_, *drop->mimeData())) {
                drop->acceptProposedAction();
                return true;
            }
            return false;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    WindowId window_;
};

} // namespace

bool DeliverDrop(WindowId window, const QMimeData& data) {
    if (!data.hasUrls())
        return false;
    DropRecord record;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            record.files.push_back(url.toLocalFile().toStdString());
        else
            record.refused.push_back(url.toString().toStdString());
    }
    // A drop whose URIs are all refused still gets a record and a message, with an empty file
    // list.
    DropId id = nextDrop++;
    Drops()[id] = std::move(record);
    // Posted, not sent: the record is stored first, since the program reads it later by id.
    Current().PostMessage({window, MsgDropFiles, std::uintptr_t(id), 0});
    return true;
}

bool DeliverUriDrop(WindowId window, const std::vector<std::string>& uris) {
    // When the current backend is not the Qt one, there is no widget to drop on and nothing
    // happens.
    auto* backend = dynamic_cast<QtBackend*>(&Current());
    QWidget* top = backend ? backend->TopWidget(window) : nullptr;
    if (!top || !top->acceptDrops())
        return false;
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& uri : uris)
        urls.append(QUrl(QString::fromStdString(uri)));
    data.setUrls(urls);
    // The events a drag from a file manager ends with, sent to the window
    // as Qt delivers them, so they pass the window's drop filter.
    const QPointF centre(top->width() / 2.0, top->height() / 2.0);
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &enter);
    // A window whose filter did not take the enter event gets no drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &drop);
    return drop.isAccepted();
}

void QtBackend::DragAcceptFiles(WindowId window, bool accept) {
    Win* w = Find(window);
    if (!w || !w->top)
        return;
    // The filter has no meta-object of its own, so Qt's typed look-ups
    // would take any child for it.
    DropFilter* filter = nullptr;
    // Looking for an existing filter first keeps a second call with accept true from installing
    // another one.
    for (QObject* child : w->top->children())
        if ((filter = dynamic_cast<DropFilter*>(child)))
            break;
    if (accept && !filter) {
        filter = new DropFilter(window, w->top);
        w->top->installEventFilter(filter);
    }
    // Turning drops off only clears acceptDrops; the filter stays and is reused when drops are
    // turned back on.
    w->top->setAcceptDrops(accept);
}

// With two files, index -1 gives 2, index 1 gives the length of the second path, and index 2 gives
// 0 with an empty name.
int QtBackend::DragQueryFile(DropId drop, int index, std::string& name) {
    name.clear();
    auto it = Drops().find(drop);
    if (it == Drops().end())
        return 0;
    if (index < 0)
        return int(it->second.files.size());
    if (std::size_t(index) >= it->second.files.size())
        return 0;
    name = it->second.files[std::size_t(index)];
    return int(name.size());
}

std::vector<std::string> QtBackend::DragQueryRefused(DropId drop) {
    auto it = Drops().find(drop);
    return it == Drops().end() ? std::vector<std::string>{} : it->second.refused;
}

// Erasing an unknown id does nothing.
void QtBackend::DragFinish(DropId drop) { Drops().erase(drop); }

} // namespace platform::qt
