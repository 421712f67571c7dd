/*
 * Keeps one process-wide printer setup in a function-local static and prints a picture on one page
 * through it. InitPrinterSetup and FreePrinterSetup reset that setup. EnsurePrinter asks the print
 * service for the default printer the first time it runs. PrintImage opens a device from the
 * record when none is held and keeps it for later prints until DropPrinterDevice or
 * FreePrinterSetup. It works out the layout from the device's caps and the scale options, asks
 * about empty or overflowing layouts, then runs the document through PrintOnDevice. DrawPrintPage
 * runs the same layout and drawing for a preview, without a document or questions.
 */
#include "batch/print.h"

#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

namespace {

using namespace platform;

// Built on first call; every function below reads and changes this one object, so callers
// elsewhere see its state through ThePrinterSetup.
PrinterSetup& Setup() {
    static PrinterSetup setup;
    return setup;
}

// The rows of a locked picture as the device draws them.
DibRows RowsOf(const DIBImage& image) {
    DibRows rows;
    rows.width = image.Width();
    rows.lines = image.Height();
    // Anything not true colour is described to the device as 8-bit rows. The colour table is
    // passed as raw bytes only when the picture has entries.
    rows.bitCount = image.IsTrueColor() ? 24 : 8;
    rows.rowBytes = image.GetRowBytes();
    rows.bits = image.BitsPtr();
    rows.numColors = image.GetNumColors();
    rows.colorTable = rows.numColors > 0 ? reinterpret_cast<const std::uint8_t*>(image.ColorTablePtr())
                                         : nullptr;
    return rows;
}

// Undoes a document begun when printing stops half-way.
void Abandon(PrintDevice& device) { device.AbortDoc(); }

// The order is StartDoc, lock, draw, unlock, EndPage, EndDoc. A failed StartDoc returns before
// anything needs undoing. The picture is unlocked before any abort, so no failure leaves it
// locked.
bool PrintOnDevice(PrintDevice& device, DIBImage& image, const PrintLayout& layout,
                   const std::string& title) {
    if (!device.StartDoc(title))
        return false;
    image.Lock();
    const bool drawn = DrawPrintedImage(device, image, layout);
    image.Unlock();
    // Short-circuit: EndPage is not called when drawing already failed, and either failure
    // abandons the document.
    if (!drawn || !device.EndPage()) {
        Abandon(device);
        return false;
    }
    return device.EndDoc();
}

} // namespace

PrinterSetup& ThePrinterSetup() { return Setup(); }

void InitPrinterSetup(WindowId owner) {
    PrinterSetup& s = Setup();
    // The device is released before the record is cleared.
    s.device.reset();
    s.record = PrinterRecord{};
    s.owner = owner;
    // Clearing the flag makes the next EnsurePrinter ask the service again.
    s.asked = false;
}

void FreePrinterSetup() {
    PrinterSetup& s = Setup();
    s.device.reset();
    s.record = PrinterRecord{};
    s.asked = false;
}

bool EnsurePrinter() {
    PrinterSetup& s = Setup();
    // The flag is set before asking, so a missing service or a failed default is not retried until
    // InitPrinterSetup or FreePrinterSetup clears it.
    if (!s.asked) {
        s.asked = true;
        if (PrintService* service = Printing())
            service->DefaultPrinter(s.record);
    }
    // A record counts as usable when it names either a device or an output file.
    return !s.record.device.empty() || !s.record.outputFile.empty();
}

void DropPrinterDevice() { Setup().device.reset(); }

PrintScale PrintScaleOptions() {
    PrintScale scale;
    scale.fit = GetOption(Opt::FitPrinterPage) != 0;
    scale.center = GetOption(Opt::CenterPrinterPage) != 0;
    scale.percentCols = GetOption(Opt::PercentColsPrint);
    scale.percentRows = GetOption(Opt::PercentRowsPrint);
    return scale;
}

PrintPage PageOf(const PrinterCaps& caps) {
    PrintPage page;
    page.width = caps.pageWidth;
    page.height = caps.pageHeight;
    page.aspectX = caps.aspectX;
    page.aspectY = caps.aspectY;
    return page;
}

bool DrawPrintedImage(PrintDevice& device, const DIBImage& image, const PrintLayout& layout) {
    // An empty layout is success with nothing drawn, which gives a blank page.
    if (layout.Empty())
        return true;
    const DibRows rows = RowsOf(image);
    if (!rows.bits || rows.width <= 0 || rows.lines <= 0)
        return false;
    WindowRect target;
    target.left = layout.x;
    target.top = layout.y;
    // The sum is formed in 64 bits. For example, x 100 and width 500 give left 100 and right 600.
    target.right = int(std::int64_t(layout.x) + layout.width);
    target.bottom = int(std::int64_t(layout.y) + layout.height);
    return device.StretchDib(target, rows);
}

bool DrawPrintPage(PrintDevice& device, DIBImage& image) {
    // Unlike DrawPrintedImage, this locks the picture itself, and it treats an absent picture as
    // success.
    if (!image.HasImage())
        return true;
    const PrintLayout layout =
        ComputePrintSize(image.Width(), image.Height(), PageOf(device.Caps()), PrintScaleOptions());
    if (layout.Empty())
        return true;
    image.Lock();
    const bool drawn = DrawPrintedImage(device, image, layout);
    image.Unlock();
    return drawn;
}

PrintResult PrintImage(DIBImage& image, const std::string& title) {
    PrinterSetup& s = Setup();
    if (!EnsurePrinter()) {
        WarnBox("There is no printer: choose one with \"Printer setup...\" in the File menu.");
        return PrintResult::Failed;
    }
    // A held device is reused, so record changes take effect only after DropPrinterDevice.
    if (!s.device) {
        PrintService* service = Printing();
        if (service)
            s.device = service->CreateDevice(s.record);
        if (!s.device) {
            WarnBox("Error creating printer device context");
            return PrintResult::Failed;
        }
    }
    PrintDevice& device = *s.device;
    const PrinterCaps caps = device.Caps();
    if (!caps.stretchDib) {
        WarnBox("Printer driver does not support StretchDIBits");
        return PrintResult::Failed;
    }
    const PrintPage page = PageOf(caps);
    const PrintLayout layout =
        ComputePrintSize(image.Width(), image.Height(), page, PrintScaleOptions());
    // Answering No continues, and the empty layout prints as a blank page.
    if (layout.Empty() &&
        AskYesNo("Image will be printed with NULL dimensions, skip?") == AnswerYes)
        return PrintResult::Skipped;
    if (layout.Overflows(page) &&
        AskYesNo("Image will overflow printer page dimensions, skip?") == AnswerYes)
        return PrintResult::Skipped;
    BeginWait();
    // No prints what there is: a blank page for a picture of no size, the
    // part on the page of one larger than it.
    const bool ok = PrintOnDevice(device, image, layout, title);
    EndWait();
    if (!ok) {
        // The device's own error text, when present, is appended below the generic message.
        const std::string reason = device.LastError();
        if (reason.empty())
            WarnBox("Error printing image!");
        else
            WarnBox("Error printing image!\n\n%s", reason.c_str());
        return PrintResult::Failed;
    }
    return PrintResult::Printed;
}

bool PrintCurrentImage() {
    // Skipped counts as success; only Failed returns false.
    return PrintImage(CurrentImage(), CurrentFileTitle()) != PrintResult::Failed;
}
