// The batch dispatcher and what feeds it: a drop of files, the batch list
// made by the multiple-open dialog (command 801) and the names of the
// command line; and the batch-compression destination.
#pragma once

#include "batch/batch_source.h"

#include <string>
#include <vector>

// Runs the destination in "DropTo" over `source` (a drop, or the batch
// list while one is active), then frees the list or the drop. Asks first
// about unsaved changes, and for a drop to anything but the slideshow
// whether to go on. Refused (the drop freed) while a batch runs.
void RunBatch(const BatchSource& source);

// MsgDropFiles: a drop on the main or the full-screen window.
void DropFilesMessage(platform::DropId drop);
// Command 801: the batch list is ready.
void SendFileListCommand();

// Command 143: the names of the command line, each as the system gave it.
// ".txt" names stand for the names their list holds. One name opens that
// picture; several start a slideshow of them.
void OpenCommandLineFiles(const std::vector<std::string>& names);

// Destination 112: every file loaded and written again as JPEG beside it.
void RunBatchCompression(const BatchSource& source);

// The number of files of the batch running now (0 when none runs).
int RunningBatchFileCount();
