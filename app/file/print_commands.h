// The printing commands: "&Print", "P&rinter setup...", the preview of the
// page, and printing every file of a batch.
#pragma once

#include "batch/batch_source.h"
#include "platform/platform.h"

// "P&rinter setup...": the desktop's printer dialog over `owner`; true on
// OK, the printer and settings chosen then used by every later print.
bool PrinterSetupCommand(platform::WindowId owner);

// "&Print": the Print dialog, then the current picture on OK.
void PrintCommand();

// The page as it will print, drawn by the printing code into the
// desktop's print preview.
void PrintPreviewCommand(platform::WindowId owner);

// The batch destination "Printer": the Print dialog once, then every file
// of the source loaded and printed; a failed print stops the batch.
void RunBatchPrint(const BatchSource& source);
