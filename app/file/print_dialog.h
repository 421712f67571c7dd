// The "Print" dialog: the printer, its print quality, "Setup..." and a
// preview of the page.
#pragma once

#include "platform/print.h"

#include <string>
#include <vector>

std::intptr_t PRINTDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam);

// The dialog over `owner`; true when OK was pressed.
bool RunPrintDialog(platform::WindowId owner);

// The text naming the printer: "Default Printer (%s on %s)" or "%s on %s".
std::string PrinterText(const platform::PrinterRecord& record);

// The quality list for a record and the resolutions its printer reports,
// with the entry to select; the record takes the quality the selection
// stands for when its own is not in the list.
struct QualityList {
    std::vector<std::string> entries;
    int selected = 0;
};
QualityList BuildQualityList(platform::PrinterRecord& record,
                             const std::vector<platform::PrintResolution>& resolutions);
// The entry chosen, written back into the record.
void ChooseQuality(platform::PrinterRecord& record, const std::string& entry, int index);
