/*
 * Runs the modal Print dialog over the shared printer record. On opening and after Setup, it shows
 * the printer's name and fills the quality box: with the printer's reported resolutions, or with
 * the four standard qualities when it reports none. Picking a quality writes it back into the
 * record, and the open printer device is dropped whenever the quality or vertical resolution
 * changes. The dialog ends with 1 for OK and 2 for Cancel, and RunPrintDialog reports only 1 as
 * true.
 */
#include "app/file/print_dialog.h"

#include "app/file/print_commands.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "batch/print.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <cstdio>
#include <iterator>

namespace {

using namespace platform;

enum : int {
    kPrinterName = 1088,
    kQuality = 1136,
    kSetup = 23,
    kPreview = 24,
    kHelp = 998,
};
constexpr int kHelpPrint = 14;

// Dialog 35.
constexpr ControlTemplate kPrintControls[] = {
    {CtlGroupBox, -1, "Printer:", 6, 4, 232, 34},
    {CtlStatic, kPrinterName, "", 12, 16, 220, 18},
    {CtlStatic, -1, "Print &Quality:", 6, 46, 60, 8},
    {CtlComboBox, kQuality, "", 68, 44, 110, 80, CtlGroup},
    {CtlDefPushButton, 1, "OK", 182, 44, 56, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 182, 62, 56, 14},
    {CtlPushButton, kSetup, "&Setup...", 6, 66, 54, 14},
    {CtlPushButton, kPreview, "Pre&view", 64, 66, 54, 14},
    {CtlPushButton, kHelp, "&Help", 122, 66, 54, 14},
};
constexpr DialogTemplate kPrintDialog{"Print", 244, 86, kPrintControls,
                                      int(std::size(kPrintControls))};
ORNIM_DIALOG_TEMPLATE(kPrintDialog);

constexpr const char* kStandardQualities[] = {"High", "Medium", "Low", "Draft"};

Backend& P() { return Current(); }

// Steps 1 and 2: the printer's name and its qualities.
void ShowPrinter(WindowId dialog) {
    // This works on the shared record rather than a copy, because BuildQualityList may rewrite its
    // quality to match the selected entry.
    PrinterRecord& record = ThePrinterSetup().record;
    EnsurePrinter();
    P().SetDlgItemText(dialog, kPrinterName, PrinterText(record));
    std::vector<PrintResolution> resolutions;
    if (PrintService* service = Printing())
        resolutions = service->Resolutions(record);
    const QualityList list = BuildQualityList(record, resolutions);
    P().ResetItems(dialog, kQuality);
    for (const std::string& entry : list.entries)
        P().AddItemString(dialog, kQuality, entry);
    if (!list.entries.empty())
        P().SetItemSelection(dialog, kQuality, list.selected);
}

void QualityChosen(WindowId dialog) {
    const int index = P().GetItemSelection(dialog, kQuality);
    if (index < 0)
        return;
    PrinterRecord& record = ThePrinterSetup().record;
    // Both values are kept so that a change made by ChooseQuality can be detected afterwards.
    const int before = record.quality, beforeY = record.yResolution;
    ChooseQuality(record, P().GetItemString(dialog, kQuality, index), index);
    // The printer opened before prints at its old resolution: it is opened
    // again with the new one.
    if (record.quality != before || record.yResolution != beforeY)
        DropPrinterDevice();
}

// The dialog position is remembered on both OK and Cancel.
void EndWith(WindowId dialog, int result) {
    RememberSmallDialogPos(dialog);
    P().EndDialog(dialog, result);
}

} // namespace

std::string PrinterText(const PrinterRecord& record) {
    // When both the device and the output file are empty, the text is "No printer". Otherwise an
    // output file, when set, is shown in place of the port: a default record with device "Laser"
    // and port "LPT1:" reads "Default Printer (Laser on LPT1:)". Text past 1023 characters is cut
    // off by snprintf.
    if (record.device.empty() && record.outputFile.empty())
        return "No printer";
    const std::string& port = record.outputFile.empty() ? record.port : record.outputFile;
    char text[1024];
    if (record.isDefault)
        std::snprintf(text, sizeof text, "Default Printer (%s on %s)", record.device.c_str(),
                      port.c_str());
    else
        std::snprintf(text, sizeof text, "%s on %s", record.device.c_str(), port.c_str());
    return text;
}

QualityList BuildQualityList(PrinterRecord& record, const std::vector<PrintResolution>& resolutions) {
    QualityList list;
    if (resolutions.empty()) {
        // The four standard qualities, High first.
        for (const char* name : kStandardQualities)
            list.entries.push_back(name);
        // ChooseQuality stores entry i as i - 4, so High is -4 and Draft is -1. Adding 4 turns the
        // stored code back into its list position.
        if (record.quality >= QualityHigh && record.quality <= QualityDraft) {
            list.selected = record.quality + 4;
        } else {
            list.selected = 0;
            // Any other value, such as a positive dpi kept from a printer that reported
            // resolutions, falls back to High with no vertical resolution.
            record.quality = QualityHigh;
            record.yResolution = 0;
        }
        return list;
    }
    // With reported resolutions, the record holds x dpi in quality and y dpi in yResolution, and
    // the first entry matching both is selected.
    list.selected = -1;
    for (std::size_t i = 0; i < resolutions.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%ldx%ld dpi", resolutions[i].x, resolutions[i].y);
        list.entries.push_back(text);
        if (list.selected < 0 && resolutions[i].x == record.quality &&
            resolutions[i].y == record.yResolution)
            list.selected = int(i);
    }
    // When no entry matches, the first resolution is selected and written into the record, so the
    // record and the box agree.
    if (list.selected < 0) {
        list.selected = 0;
        record.quality = int(resolutions.front().x);
        record.yResolution = int(resolutions.front().y);
    }
    return list;
}

void ChooseQuality(PrinterRecord& record, const std::string& entry, int index) {
    long x = 0, y = 0;
    char c = 0;
    // An entry like "600x300 dpi" parses as x=600, c='x', y=300 and is stored as a resolution. A
    // standard name fails the parse and is stored by position, so Draft at index 3 gives -1.
    if (std::sscanf(entry.c_str(), "%ld%c%ld", &x, &c, &y) == 3 && x > 0 && y > 0) {
        record.quality = int(x);
        record.yResolution = int(y);
    } else if (index >= 0 && index < 4) {
        record.quality = index - 4;
    }
}

std::intptr_t PRINTDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg == MsgInitDialog) {
        PlaceSmallDialog(dialog);
        ShowPrinter(dialog);
        return 1;
    }
    if (msg != MsgCommand)
        return 0;
    // The low word is the control id and the high word is the notification code.
    const int control = int(wParam & 0xFFFF);
    const unsigned code = unsigned(wParam >> 16);
    if (control == kQuality) {
        if (code == NotifySelChange)
            QualityChosen(dialog);
        // Other notifications from the quality box are consumed without action.
        return 1;
    }
    if (code != NotifyClicked)
        return 0;
    switch (control) {
    case 1:
        EndWith(dialog, 1);
        return 1;
    case 2:
        EndWith(dialog, 2);
        return 1;
    case kSetup:
        // The device is dropped before the setup dialog opens. The box is refilled only on OK,
        // since a different printer may report different resolutions.
        DropPrinterDevice();
        if (PrinterSetupCommand(dialog))
            ShowPrinter(dialog);
        return 1;
    case kPreview:
        PrintPreviewCommand(dialog);
        return 1;
    case kHelp:
        OpenHelp(kHelpPrint);
        return 1;
    default:
        return 0;
    }
}

bool RunPrintDialog(WindowId owner) {
    return P().DialogBox(owner ? owner : MainWindow(), kPrintDialog, PRINTDLGPROC, 0) == 1;
}
