// Long operations on the user-interface thread: the status menus, progress
// in the title, cancel, message pumping, the wait cursor and the batch state.
#pragma once

// Status menu resources, each with the single item 600 that cancels.
enum StatusMenu {
    kStatusLoading = 2,
    kStatusSaving = 3,
    kStatusPausing = 4,
    kStatusCompressing = 5,
    kStatusPrinting = 6,
};
inline constexpr int kCmdCancel = 600;

void BeginLongOperation();
void EndLongOperation();
void ResetLongOperation();
bool NoLongOperation();
int LongOperationDepth();

void ShowStatusMenu(int resource);
void RestoreMainMenu();

int PumpPending();
int PumpOne();

int ProgressStep(long done, long total);
int ProgressPercent(int percent);
int ProgressStepNoAbort(long done, long total);
void ResetProgress();

void RequestCancel();

void BeginWait();
void EndWait();
void RestoreCursor();
bool IsWaitShown();

void SetQuitting();
bool IsQuitting();

void BeginBatch();
void EndBatch();
bool IsBatchRunning();
bool IsBatchStopRequested();
void RequestBatchStop();
void SetBatchPause(bool flag);
bool IsBatchPausing();
int BatchIndex();
void SetBatchIndex(int index);

// The busy region around every reader and writer (the toolbar is disabled
// while it is entered).
void BeginBusy();
void EndBusy();

// What the viewer plugs in: enabling the toolbar, placing the window and
// restoring the title after an operation, leaving the full-screen view.
struct LongOpHooks {
    void (*enableToolbar)(bool enable) = nullptr;
    void (*placeWindow)() = nullptr;
    bool (*fullScreenShowing)() = nullptr;
};
void SetLongOpHooks(const LongOpHooks& hooks);
