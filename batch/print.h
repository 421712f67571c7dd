// Printing a picture on one page of the chosen printer: the printer
// record the process keeps, the size and place of the picture on the page,
// the two questions and the messages. The window's commands and dialogs
// (app/file/print_*) and ornim-convert print through here, so a page comes
// out the same from either.
#pragma once

#include "image/dib_image.h"
#include "image/print_layout.h"
#include "platform/print.h"

#include <memory>
#include <string>

// The printer selection of the process: the printer record, the window
// that owns the print dialogs, and the printer opened for printing (a
// device context) while one is held.
struct PrinterSetup {
    platform::WindowId owner = 0;
    platform::PrinterRecord record;
    std::unique_ptr<platform::PrintDevice> device;
    // Whether the default printer has been asked for yet: the print system
    // is asked when a printer is first needed, not while the program starts.
    bool asked = false;
};

PrinterSetup& ThePrinterSetup();

// Start-up: the record is cleared and owned by `owner`; the default
// printer is taken (without showing anything) when it is first needed.
void InitPrinterSetup(platform::WindowId owner);
// Shutdown: the device is closed, the record cleared.
void FreePrinterSetup();
// The record with the default printer filled in when it was not asked for
// yet; whether there is a printer (or a PDF file) to print on.
bool EnsurePrinter();
// Forgets the printer opened, so that the next print opens it again with
// the record's settings (a new printer, another quality).
void DropPrinterDevice();

// "FitPrinterPage", "CenterPrinterPage", "PercentColsPrint", "PercentRowsPrint".
PrintScale PrintScaleOptions();

// The page as the layout arithmetic takes it.
PrintPage PageOf(const platform::PrinterCaps& caps);

// Draws `image` (locked by the caller) at `layout` on the device's page.
bool DrawPrintedImage(platform::PrintDevice& device, const DIBImage& image,
                      const PrintLayout& layout);

// The page as it would print, for the preview: the layout worked out on
// the device and the picture drawn, without the questions.
bool DrawPrintPage(platform::PrintDevice& device, DIBImage& image);

enum class PrintResult { Printed, Skipped, Failed };

// Prints `image` on the printer of the record as a document named `title`:
// opens the printer when none is held, works out the size, asks the
// questions of a picture with no size or larger than the page (Yes skips
// it), and reports failures.
PrintResult PrintImage(DIBImage& image, const std::string& title);

// PrintImage of the current picture named after its file; a skipped
// picture counts as success.
bool PrintCurrentImage();
