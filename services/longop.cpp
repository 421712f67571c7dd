/*
 * Tracks long operations on the user-interface thread through file-local counters and flags. The
 * long-operation and busy depths disable the toolbar through the viewer's hooks while they are
 * nonzero. Progress steps write a percentage into the title and pump pending messages so that a
 * cancel can arrive. RequestCancel sets a flag that the next pump consumes: the pump returns 0,
 * and ProgressPercent then runs the installed abort on the picture. On a thread with a
 * BackgroundRead set, progress, pumping and cursor calls report to that record and leave the
 * window alone.
 */
#include "services/longop.h"

#include "services/app_state.h"
#include "services/msgbox.h"

#include <cstdio>

namespace {
ImageIoAbort ioAbort = nullptr;

void AbortRunningIo(DIBImage& image) {
    if (ioAbort)
        ioAbort(image);
}
} // namespace

void SetImageIoAbort(ImageIoAbort abort) { ioAbort = abort; }

namespace {

int longOpDepth = 0;
bool cancelRequested = false;
bool quitting = false;
int waitDepth = 0;
bool waitShown = false;
int lastPercent = -1;
bool batchRunning = false;
bool batchStop = false;
bool batchPause = false;
int batchIndex = 0;
int busyDepth = 0;
LongOpHooks hooks;
// The record is thread_local, so only the thread that set it reports there; every other thread,
// the user-interface thread included, sees nullptr and works with the window.
thread_local BackgroundRead* background = nullptr;

void EnableToolbar(bool enable) {
    if (hooks.enableToolbar)
        hooks.enableToolbar(enable);
}

void Dispatch(const platform::Message& msg) {
    auto& p = platform::Current();
    if (!p.TranslateAccelerator(MainWindow(), msg))
        p.DispatchMessage(msg);
}

// Each cancel request makes exactly one pump return 0, because the flag is cleared here. After
// quitting, every pump returns 0.
int AfterPump() {
    if (cancelRequested) {
        cancelRequested = false;
        return 0;
    }
    return quitting ? 0 : 1;
}

// lastPercent suppresses repeated titles for the same value, and ResetProgress sets it to -1 so
// that the first step of a new operation always shows. At 7 percent of "photo.bmp" the title reads
// "photo.bmp-07%".
void ShowPercent(int percent) {
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    char text[32];
    std::snprintf(text, sizeof text, "-%02d%%", percent);
    platform::Current().SetWindowText(MainWindow(), IoFileTitle() + text);
}

// A zero or negative total counts as finished (100). The product is taken in long long so that
// done*100 cannot overflow a 32-bit long: 30,000,000 of 60,000,000 gives 50.
int Percent(long done, long total) {
    if (total <= 0)
        return 100;
    return int((long long)(done) * 100 / total);
}

} // namespace

void SetLongOpHooks(const LongOpHooks& h) { hooks = h; }

void SetBackgroundRead(BackgroundRead* read) { background = read; }
BackgroundRead* CurrentBackgroundRead() { return background; }

void BeginLongOperation() {
    if (longOpDepth++ == 0)
        EnableToolbar(false);
}

void EndLongOperation() {
    if (longOpDepth > 0 && --longOpDepth == 0)
        EnableToolbar(true);
}

void ResetLongOperation() {
    longOpDepth = 0;
    EnableToolbar(true);
}

bool NoLongOperation() { return longOpDepth == 0; }
int LongOperationDepth() { return longOpDepth; }

void ShowStatusMenu(int resource) {
    auto& p = platform::Current();
    platform::WindowId w = MainWindow();
    platform::MenuId old = p.GetMenu(w);
    platform::MenuId menu = p.LoadMenu(resource);
    p.SetMenu(w, menu);
    p.DrawMenuBar(w);
    // The old menu is destroyed only when it is neither the menu just set nor the saved main menu,
    // because the main menu must survive every status menu.
    if (old && old != menu && old != MainMenu())
        p.DestroyMenu(old);
}

void RestoreMainMenu() {
    auto& p = platform::Current();
    platform::WindowId w = MainWindow();
    platform::MenuId old = p.GetMenu(w);
    p.SetMenu(w, MainMenu());
    p.DrawMenuBar(w);
    if (old && old != MainMenu())
        p.DestroyMenu(old);
}

// Drains queued messages without blocking. It stops early when the quit message arrives or when a
// dispatched message has requested a cancel.
int PumpPending() {
    if (background)
        return background->cancel ? 0 : 1;
    auto& p = platform::Current();
    platform::Message msg;
    while (!quitting && p.PeekMessage(msg)) {
        if (msg.id == platform::MsgQuit) {
            SetQuitting();
            break;
        }
        Dispatch(msg);
        if (cancelRequested)
            break;
    }
    return AfterPump();
}

// Blocks for a single message; GetMessage returning false is taken as the quit message.
int PumpOne() {
    if (background)
        return background->cancel ? 0 : 1;
    if (!quitting) {
        platform::Message msg;
        if (!platform::Current().GetMessage(msg))
            SetQuitting();
        else
            Dispatch(msg);
    }
    return AfterPump();
}

int ProgressStep(long done, long total) { return ProgressPercent(Percent(done, total)); }

int ProgressPercent(int percent) {
    if (background) {
        background->percent = percent;
        if (background->cancel) {
            AbortRunningIo(*background->image);
            return 0;
        }
        return 1;
    }
    ShowPercent(percent);
    if (!PumpPending()) {
        AbortRunningIo(CurrentImage());
        return 0;
    }
    return 1;
}

// Works like ProgressStep but never runs the installed abort; on a 0 return the clean-up is left
// to the caller.
int ProgressStepNoAbort(long done, long total) {
    if (background) {
        background->percent = Percent(done, total);
        return background->cancel ? 0 : 1;
    }
    ShowPercent(Percent(done, total));
    return PumpPending();
}

void ResetProgress() {
    if (!background)
        lastPercent = -1;
}

void ShowOperationTitle(const char* text) {
    if (!background)
        platform::Current().SetWindowText(MainWindow(), text);
}

// A confirmed cancel also sets batchStop, so a single answer ends a running batch as well as the
// current step.
void RequestCancel() {
    if (quitting)
        return;
    if (AskYesNo("Are you sure you want to Cancel the operation?") == platform::AnswerYes) {
        batchStop = true;
        cancelRequested = true;
    }
}

void BeginWait() {
    if (background)
        return;
    ++waitDepth;
    waitShown = true;
    platform::Current().SetCursor(platform::Cursor::Wait);
}

void EndWait() {
    if (background)
        return;
    // Each BeginWait needs a matching EndWait, and only the outermost one restores the cursor. An
    // extra EndWait at depth 0 leaves the depth at 0.
    if (waitDepth-- > 1)
        return;
    waitDepth = 0;
    waitShown = false;
    RestoreCursor();
}

void RestoreCursor() { platform::Current().SetCursor(platform::Cursor::Image); }

bool IsWaitShown() { return waitShown; }

void SetQuitting() {
    quitting = true;
    EnableToolbar(false);
}

bool IsQuitting() { return quitting; }

void BeginBatch() {
    BeginLongOperation();
    batchRunning = true;
    batchStop = false;
}

void EndBatch() {
    // Once quitting, EndBatch returns at once: the batch flags, the menu and the long-operation
    // level taken by BeginBatch all stay as they are.
    if (quitting)
        return;
    batchRunning = false;
    batchStop = false;
    // The main menu and the window placement are restored only when no full-screen view reports
    // itself showing; without that hook they are always restored.
    if (!(hooks.fullScreenShowing && hooks.fullScreenShowing())) {
        RestoreMainMenu();
        if (hooks.placeWindow)
            hooks.placeWindow();
    }
    EndLongOperation();
}

bool IsBatchRunning() { return batchRunning; }
bool IsBatchStopRequested() { return batchStop; }
void RequestBatchStop() { batchStop = true; }
void SetBatchPause(bool flag) { batchPause = flag; }
bool IsBatchPausing() { return batchPause; }
int BatchIndex() { return batchIndex; }
void SetBatchIndex(int index) { batchIndex = index; }

void BeginBusy() {
    if (background)
        return;
    if (busyDepth++ == 0)
        EnableToolbar(false);
}

void EndBusy() {
    if (background)
        return;
    // The toolbar comes back only when both the busy depth and the long-operation depth are zero.
    if (busyDepth > 0 && --busyDepth == 0 && longOpDepth == 0)
        EnableToolbar(true);
}
