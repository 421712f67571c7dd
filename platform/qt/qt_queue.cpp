// The message queue, posting and sending, the nested dispatch of modal
// loops, and the timers that post their messages into the queue.
#include "platform/qt/qt_backend.h"

#include "platform/qt/qt_platform.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace platform::qt {

// ---- Queue ---------------------------------------------------------------------

void QtBackend::EnterModal() {
    // ScheduleDrain only delivers queued messages while the depth is above zero, so entering a
    // modal loop lets messages that are already waiting reach their windows.
    ++modalDepth_;
    ScheduleDrain();
}

void QtBackend::LeaveModal() {
    // Extra calls stop at zero instead of wrapping the unsigned-looking counter below it.
    if (modalDepth_ > 0)
        --modalDepth_;
}

void QtBackend::ScheduleDrain() {
    // The flag keeps at most one zero-delay drain pending, however many messages arrive before it
    // runs.
    if (drainScheduled_ || modalDepth_ == 0 || queue_.empty())
        return;
    drainScheduled_ = true;
    QTimer::singleShot(0, [this] {
        // Cleared before dispatching, so a message enqueued during the drain can schedule the next
        // drain.
        drainScheduled_ = false;
        // Depth is rechecked for each message, so the drain stops once the modal loop is left.
        // MsgQuit stays at the front for GetMessage to return false.
        while (modalDepth_ > 0 && !queue_.empty() && queue_.front().id != MsgQuit) {
            Message msg = queue_.front();
            queue_.pop_front();
            DispatchMessage(msg);
        }
    });
}

void QtBackend::Enqueue(const Message& msg) {
    // Mouse moves coalesce, as the platform delivers only the latest position.
    if (msg.id == MsgMouseMove && !queue_.empty() && queue_.back().id == MsgMouseMove &&
        queue_.back().window == msg.window) {
        // Only the newest move is kept: moves to (10,10) then (12,11) leave one message for
        // (12,11). A move after a click is still queued separately.
        queue_.back() = msg;
        return;
    }
    queue_.push_back(msg);
    ScheduleDrain();
}

bool QtBackend::PeekMessage(Message& msg) {
    // One non-blocking pass of Qt events lets pending input enqueue messages before the queue is
    // reported empty.
    if (queue_.empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (queue_.empty())
        return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
}

bool QtBackend::GetMessage(Message& msg) {
    while (queue_.empty()) {
        // Posted events are delivered first, so their messages are found without waiting;
        // WaitForMoreEvents then blocks until something arrives.
        QCoreApplication::sendPostedEvents();
        if (!queue_.empty())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    msg = queue_.front();
    queue_.pop_front();
    // MsgQuit is removed like any message but returns false, ending the caller's loop.
    return msg.id != MsgQuit;
}

bool QtBackend::TranslateAccelerator(WindowId window, const Message& msg) {
    if (msg.id != MsgKeyDown || msg.window != window)
        return false;
    Win* w = Find(window);
    if (!w || !w->accel)
        return false;
    auto it = accels_.find(w->accel);
    if (it == accels_.end())
        return false;
    int count = 0;
    const AccelEntry* table = FindAccelResource(it->second, count);
    // Only the Shift, Control and Alt bits above kKeyModifierShift count, and an entry needs its
    // key and exactly these modifiers.
    unsigned mods = unsigned(msg.lParam >> kKeyModifierShift) & (ModShift | ModControl | ModAlt);
    for (int i = 0; i < count; ++i) {
        if (table[i].key == int(msg.wParam) && table[i].modifiers == mods) {
            SendMessage({window, MsgCommand, std::uintptr_t(table[i].command), 1});
            return true;
        }
    }
    return false;
}

std::intptr_t QtBackend::DispatchMessage(const Message& msg) {
    if (DialogRec* d = FindDialog(msg.window))
        return d->proc && !d->ended ? d->proc(msg.window, msg.id, msg.wParam, msg.lParam) : 0;
    Win* w = Find(msg.window);
    if (!w)
        return 0;
    // Delivery clears the pending flag, so the timer may queue its next message.
    if (msg.id == MsgTimer && msg.wParam < 64)
        w->timerPending[msg.wParam] = false;
    if (!w->cls.proc)
        return DefWindowProc(msg.window, msg.id, msg.wParam, msg.lParam);
    return w->cls.proc(msg.window, msg.id, msg.wParam, msg.lParam);
}

void QtBackend::PostMessage(const Message& msg) {
    // Unlike Enqueue, posting never coalesces; wakeUp lets a GetMessage blocked waiting for events
    // return.
    queue_.push_back(msg);
    ScheduleDrain();
    if (auto* d = QAbstractEventDispatcher::instance())
        d->wakeUp();
}

std::intptr_t QtBackend::SendMessage(const Message& msg) { return DispatchMessage(msg); }

void QtBackend::PostQuitMessage(int code) { PostMessage({0, MsgQuit, std::uintptr_t(code), code}); }

// ---- Timers ---------------------------------------------------------------------

bool QtBackend::SetTimer(WindowId window, int id, int milliseconds) {
    Win* w = Find(window);
    if (!w || id < 0 || id >= 64)
        return false;
    // operator[] inserts a null entry for a new window and id pair, so each timer is created once
    // and later calls only restart it.
    QTimer*& timer = timers_[{window, id}];
    if (!timer) {
        timer = new QTimer();
        // A coarse timer may fire up to 5 % early; the platform's timers
        // never fire before their time.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [this, window, id]() {
            Win* target = Find(window);
            // Like the platform's timers: at most one waiting message per timer.
            if (target && !target->timerPending[id]) {
                target->timerPending[id] = true;
                Enqueue({window, MsgTimer, std::uintptr_t(id), 0});
            }
        });
    }
    // Zero or negative intervals become 1 ms.
    timer->start(std::max(1, milliseconds));
    return true;
}

void QtBackend::KillTimer(WindowId window, int id) {
    auto it = timers_.find({window, id});
    if (it == timers_.end())
        return;
    // Stale messages already queued are removed too, so none arrive after KillTimer.
    delete it->second;
    timers_.erase(it);
    if (Win* w = Find(window); w && id >= 0 && id < 64) {
        w->timerPending[id] = false;
        std::erase_if(queue_, [&](const Message& m) {
            return m.window == window && m.id == MsgTimer && m.wParam == std::uintptr_t(id);
        });
    }
}

} // namespace platform::qt
