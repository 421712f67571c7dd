/*
 * Shows the Printer Options dialog from an in-memory template and passes four options through it:
 * the column and row print scales in percent, fitting to the page, and centring on it. InitDialog
 * loads the options into two file-level ScrollControl objects and the two check boxes. Each scroll
 * message goes to the bar whose id is in lParam. OK writes the bar positions and check states back
 * with SetOption, and Cancel closes without writing anything. Because the bars are shared
 * file-scope state, InitDialog must run before any scroll or OK message reads them.
 */
#include "app/options/printer_options_dialog.h"

#include "app/retouch/scroll_control.h"
#include "app/window/dialog_helpers.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "services/app_state.h"
#include "settings/settings.h"

#include <iterator>

namespace {

using namespace platform;

enum : int {
    kFit = 101,
    kColsBar = 102,
    kRowsBar = 103,
    kColsText = 104,
    kRowsText = 105,
    kCenter = 106,
    kHelp = 998,
};
constexpr int kHelpPrinterOptions = 15;
// Both scale bars share the 20..900 percent range and the page step of 8 passed to Attach.
constexpr int kMinPercent = 20;
constexpr int kMaxPercent = 900;
constexpr int kPage = 8;

// Dialog 56.
constexpr ControlTemplate kPrinterOptionsControls[] = {
    {CtlGroupBox, -1, "Scale (%)", 6, 4, 196, 44},
    {CtlStatic, -1, "Cols", 12, 17, 26, 8},
    {CtlHScrollBar, kColsBar, "", 40, 16, 124, 10, CtlGroup},
    {CtlStatic, kColsText, "", 168, 17, 28, 8, CtlRight},
    {CtlStatic, -1, "Rows", 12, 33, 26, 8},
    {CtlHScrollBar, kRowsBar, "", 40, 32, 124, 10, CtlGroup},
    {CtlStatic, kRowsText, "", 168, 33, 28, 8, CtlRight},
    {CtlCheckBox, kFit, "&Fit to printer page", 10, 56, 110, 10, CtlGroup},
    {CtlCheckBox, kCenter, "&Center", 126, 56, 70, 10, CtlGroup},
    {CtlDefPushButton, 1, "OK", 10, 74, 56, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 76, 74, 56, 14},
    {CtlPushButton, kHelp, "&Help", 142, 74, 56, 14},
};
constexpr DialogTemplate kPrinterOptionsDialog{"Printer Options", 208, 96,
                                               kPrinterOptionsControls,
                                               int(std::size(kPrinterOptionsControls))};
ORNIM_DIALOG_TEMPLATE(kPrinterOptionsDialog);

// These are kept at file scope because the dialog procedure is a free function that must reach the
// same bar objects on every message from MsgInitDialog to OK.
ScrollControl colsBar, rowsBar;

Backend& P() { return Current(); }

void InitDialog(WindowId dialog) {
    PlaceSmallDialog(dialog);
    colsBar.Attach(dialog, kColsBar, kColsText, kMinPercent, kMaxPercent,
                   GetOption(Opt::PercentColsPrint), kPage);
    rowsBar.Attach(dialog, kRowsBar, kRowsText, kMinPercent, kMaxPercent,
                   GetOption(Opt::PercentRowsPrint), kPage);
    P().CheckDlgButton(dialog, kFit, GetOption(Opt::FitPrinterPage) ? 1 : 0);
    P().CheckDlgButton(dialog, kCenter, GetOption(Opt::CenterPrinterPage) ? 1 : 0);
}

} // namespace

std::intptr_t PRINTEROPTIONSDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog:
        InitDialog(dialog);
        return 1;
    // Both bars send MsgHScroll, and the control id in lParam picks the ScrollControl that handles
    // it. A scroll message from any other control is ignored but still reported as handled.
    case MsgHScroll:
        if (ScrollParamControl(lParam) == kColsBar)
            colsBar.OnScroll(int(wParam), ScrollParamThumb(lParam));
        else if (ScrollParamControl(lParam) == kRowsBar)
            rowsBar.OnScroll(int(wParam), ScrollParamThumb(lParam));
        return 1;
    case MsgCommand:
        // Only button clicks are acted on. The notification code is in the high 16 bits of wParam
        // and the control id is in the low 16 bits.
        if ((wParam >> 16) != NotifyClicked)
            return 0;
        switch (int(wParam & 0xFFFF)) {
        case 1:
            // The options change only here, on OK. Moving the bars and then pressing Cancel leaves
            // the stored scales as they were.
            SetOption(Opt::PercentColsPrint, colsBar.Pos());
            SetOption(Opt::PercentRowsPrint, rowsBar.Pos());
            SetOption(Opt::FitPrinterPage, P().IsDlgButtonChecked(dialog, kFit) ? 1 : 0);
            SetOption(Opt::CenterPrinterPage, P().IsDlgButtonChecked(dialog, kCenter) ? 1 : 0);
            EndSmallDialog(dialog, 1);
            return 1;
        case 2:
            EndSmallDialog(dialog, 2);
            return 1;
        case kHelp:
            OpenHelp(kHelpPrinterOptions);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// Opens the dialog modally over the main window. Its result is not used, because the procedure
// stores the options itself.
void PrinterOptionsCommand() {
    P().DialogBox(MainWindow(), kPrinterOptionsDialog, PRINTEROPTIONSDLGPROC, 0);
}
