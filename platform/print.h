// Printing on the desktop's printers: the printer chosen and its settings,
// the page a printer offers, and a document of one page on which a picture
// is drawn scaled. The window backend offers its own printing service; a
// program without one (ornim-convert, the core's tests) gets the toolkit's
// from the module "ornim-print.so" beside the executable, loaded the first
// time printing is asked for. Nothing here includes a toolkit.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The standard print qualities, used where a printer reports no
// resolutions of its own; a positive quality is a resolution in dots per
// inch.
enum PrintQuality : int {
    QualityHigh = -4,
    QualityMedium = -3,
    QualityLow = -2,
    QualityDraft = -1,
};

// The printer the program prints on, and what it keeps of its settings.
struct PrinterRecord {
    // The queue's name ("" = no printer), and where it prints: its device
    // address or its location, as the print system tells.
    std::string device;
    std::string port;
    bool isDefault = false;
    // Non-empty: the toolkit's PDF printer writing this file instead of a
    // queue.
    std::string outputFile;
    // The print quality (PrintQuality or dots per inch) and the vertical
    // resolution that goes with a quality in dots per inch.
    int quality = QualityHigh;
    int yResolution = 0;
};

struct PrintResolution {
    long x = 0, y = 0;
    bool operator==(const PrintResolution&) const = default;
};

// What a printer's page offers, in printer pixels.
struct PrinterCaps {
    int pageWidth = 0, pageHeight = 0;  // the printable area
    int offsetX = 0, offsetY = 0;       // of the printable area on the sheet
    int dpiX = 0, dpiY = 0;
    // Relative width and height of one printer pixel.
    int aspectX = 1, aspectY = 1;
    // Whether device-independent rows can be drawn scaled.
    bool stretchDib = true;
};

// One printer opened for printing (a printer device context). A document
// has one page: StartDoc, StretchDib, EndPage, EndDoc.
class PrintDevice {
public:
    virtual ~PrintDevice() = default;
    virtual PrinterCaps Caps() = 0;
    virtual bool StartDoc(const std::string& title) = 0;
    // The whole of `rows` scaled into `target` (printer pixels from the
    // printable area's corner; it may reach past the page, which cuts it
    // off), by nearest neighbour: rows and columns dropped or repeated,
    // never blended.
    virtual bool StretchDib(const WindowRect& target, const DibRows& rows) = 0;
    virtual bool EndPage() = 0;
    // Hands the document to the printer; false when it is refused. The
    // reason, when the print system gave one, is in LastError.
    virtual bool EndDoc() = 0;
    // Drops a document begun, printing nothing.
    virtual void AbortDoc() = 0;
    virtual std::string LastError() { return {}; }
};

class PrintService {
public:
    virtual ~PrintService() = default;
    // The default printer, asked for without showing anything; false (and
    // the record emptied) when there is no printer.
    virtual bool DefaultPrinter(PrinterRecord& record) = 0;
    // The record of the queue `name` with its default settings; false when
    // there is no such queue.
    virtual bool NamedPrinter(const std::string& name, PrinterRecord& record) = 0;
    // The resolutions the printer reports, in the driver's order; empty when
    // it reports none.
    virtual std::vector<PrintResolution> Resolutions(const PrinterRecord& record) = 0;
    // Opens the printer with the record's settings; nullptr when it does
    // not exist (any more) or cannot be opened.
    virtual std::unique_ptr<PrintDevice> CreateDevice(const PrinterRecord& record) = 0;
    // The toolkit's printer set-up dialog over `owner`; true on OK, with
    // the record changed to the printer and settings chosen.
    virtual bool SetupDialog(WindowId owner, PrinterRecord& record) { return false; }
    // The toolkit's print preview over `owner`: `draw` prints the page on
    // the device it is given, as it would on the printer.
    virtual bool Preview(WindowId owner, const PrinterRecord& record,
                         const std::function<bool(PrintDevice&)>& draw) {
        return false;
    }
};

// The service of the installed backend, or the module's; nullptr when
// there is none (the module could not be loaded: said once on standard
// error).
PrintService* Printing();

// The service used from now on instead of the module's (nullptr: back to
// the module). The window backend installs its own when it starts.
void SetPrintService(PrintService* service);

} // namespace platform

// The entry of the print module: the service, with the toolkit's
// application object made on first use (on the off-screen platform when
// none exists). The caller does not own the result.
extern "C" platform::PrintService* OrnimPrintService();
