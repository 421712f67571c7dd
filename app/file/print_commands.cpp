/*
 * Carries out the printing commands over the shared printer setup. The setup dialog edits a copy
 * of the stored record and keeps it only on OK. The preview and the single print draw the current
 * image, and the batch print loads and prints each source file in turn. The setup and preview
 * commands call EnsurePrinter first and do nothing when Printing() yields no service.
 */
#include "app/file/print_commands.h"

#include "app/file/file_commands.h"
#include "app/file/print_dialog.h"
#include "app/window/display.h"
#include "batch/print.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"

namespace {

using namespace platform;

} // namespace

bool PrinterSetupCommand(WindowId owner) {
    PrinterSetup& setup = ThePrinterSetup();
    // The device opened with the old settings is dropped, so the next print opens one with
    // whatever the dialog chooses.
    setup.device.reset();
    EnsurePrinter();
    PrintService* service = Printing();
    if (!service)
        return false;
    // The dialog edits a copy, so Cancel leaves the stored record untouched.
    PrinterRecord chosen = setup.record;
    if (!service->SetupDialog(owner ? owner : MainWindow(), chosen))
        return false;
    setup.record = chosen;
    return true;
}

void PrintCommand() {
    if (!RunPrintDialog(MainWindow()))
        return;
    PrintCurrentImage();
}

void PrintPreviewCommand(WindowId owner) {
    EnsurePrinter();
    PrintService* service = Printing();
    if (!service)
        return;
    service->Preview(owner ? owner : MainWindow(), ThePrinterSetup().record,
                     [](PrintDevice& device) { return DrawPrintPage(device, CurrentImage()); });
}

void RunBatchPrint(const BatchSource& source) {
    if (!RunPrintDialog(MainWindow()))
        return;
    const int count = BatchFileCount(source);
    // The stop flag is checked before and after each load, so a stop during a slow load skips that
    // file's print. A file that fails to open is skipped without stopping the batch.
    for (int i = 0; i < count; ++i) {
        SetBatchIndex(i);
        if (IsBatchStopRequested())
            break;
        ShowStatusMenu(kStatusLoading);
        if (!OpenNamedFile(BatchFileName(source, i)))
            continue;
        if (IsBatchStopRequested())
            break;
        ShowStatusMenu(kStatusPrinting);
        if (!PrintCurrentImage())
            RequestBatchStop();
    }
    // While quitting, the menu and title are left alone.
    if (!IsQuitting()) {
        RestoreMainMenu();
        UpdateTitle();
    }
}
