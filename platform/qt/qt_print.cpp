// Printing through Qt and CUPS. The page is drawn by Qt's PDF writer; a
// queue then gets the PDF through CUPS, which tells when it refuses the job.
// What a queue offers (its resolutions in the driver's order, its default
// paper and printable area) comes from the queue's PPD. This file stands
// alone (Qt, CUPS and platform/print.h only): the window backend uses it,
// and it is also built as the module "ornim-print.so" that programs
// without a window load when they print.
#include "platform/qt/qt_offscreen_app.h"
#include "platform/print.h"

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

using namespace platform;

// The PPD interface is the one that tells a driver's resolutions in its own
// order; CUPS marks it as old but keeps it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// What the queue's PPD says, read once per use.
struct QueueFacts {
    bool exists = false;
    std::vector<PrintResolution> resolutions;
    std::vector<std::string> resolutionChoices; // the PPD's names of the same
    int defaultResolution = -1;                 // index into resolutions
    bool hasPaper = false;
    double paperWidth = 0, paperHeight = 0; // points
    double left = 0, bottom = 0, right = 0, top = 0; // printable area, points
};

bool ParseResolution(const char* text, PrintResolution& r) {
    long x = 0, y = 0;
    char c = 0;
    const int n = std::sscanf(text, "%ld%c%ld", &x, &c, &y);
    if (n >= 1 && x > 0) {
        r.x = x;
        r.y = n == 3 && c == 'x' && y > 0 ? y : x;
        return true;
    }
    return false;
}

QueueFacts ReadQueue(const std::string& queue) {
    QueueFacts facts;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests(&dests);
    facts.exists = cupsGetDest(queue.c_str(), nullptr, count, dests) != nullptr;
    cupsFreeDests(count, dests);
    if (!facts.exists)
        return facts;
    const char* file = cupsGetPPD(queue.c_str());
    if (!file)
        return facts;
    if (ppd_file_t* ppd = ppdOpenFile(file)) {
        ppdMarkDefaults(ppd);
        if (ppd_option_t* option = ppdFindOption(ppd, "Resolution")) {
            for (int i = 0; i < option->num_choices; ++i) {
                PrintResolution r;
                if (!ParseResolution(option->choices[i].choice, r))
                    continue;
                if (std::string(option->choices[i].choice) == option->defchoice)
                    facts.defaultResolution = int(facts.resolutions.size());
                facts.resolutions.push_back(r);
                facts.resolutionChoices.push_back(option->choices[i].choice);
            }
        }
        if (ppd_size_t* size = ppdPageSize(ppd, nullptr)) {
            facts.hasPaper = size->width > 0 && size->length > 0;
            facts.paperWidth = size->width;
            facts.paperHeight = size->length;
            facts.left = size->left;
            facts.bottom = size->bottom;
            facts.right = size->right;
            facts.top = size->top;
        }
        ppdClose(ppd);
    }
    std::remove(file);
    return facts;
}

#pragma GCC diagnostic pop

// The dots per inch a quality stands for.
int DotsPerInch(const PrinterRecord& record) {
    switch (record.quality) {
    case QualityHigh:
        return 600;
    case QualityMedium:
        return 300;
    case QualityLow:
        return 150;
    case QualityDraft:
        return 75;
    default:
        return std::clamp(record.quality, 10, 4800);
    }
}

// A4, or Letter where the locale measures in inches.
QPageSize LocalePaper() {
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
               ? QPageSize(QPageSize::Letter)
               : QPageSize(QPageSize::A4);
}

QPageLayout LayoutOf(const QueueFacts& facts) {
    if (!facts.hasPaper)
        return QPageLayout(LocalePaper(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    const QPageSize size(QSizeF(facts.paperWidth, facts.paperHeight), QPageSize::Point, QString(),
                         QPageSize::ExactMatch);
    const QMarginsF margins(std::max(0.0, facts.left),
                            std::max(0.0, facts.paperHeight - facts.top),
                            std::max(0.0, facts.paperWidth - facts.right),
                            std::max(0.0, facts.bottom));
    QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
    layout.setMargins(margins);
    return layout;
}

// The picture's colours as RGB.
QRgb ColorOf(const DibRows& rows, const std::uint8_t* row, long x) {
    if (rows.bitCount == 24) {
        const std::uint8_t* p = row + x * 3;
        return qRgb(p[2], p[1], p[0]);
    }
    const int index = row[x];
    if (!rows.colorTable || index >= rows.numColors)
        return qRgb(0, 0, 0);
    const std::uint8_t* e = rows.colorTable + index * 4;
    return qRgb(e[2], e[1], e[0]);
}

// The source pixels that one axis of the printed picture shows within the
// visible span [from, to) of the device: when the picture is reduced, one
// source index per device pixel (the rest dropped); when it is enlarged,
// each source pixel once, drawn over the device pixels it covers (so the
// printed data is never larger than the picture). `start` and `end` are
// the device span the chosen pixels cover.
struct AxisSamples {
    std::vector<int> source;
    double start = 0, end = 0;
};

AxisSamples SampleAxis(long target0, long targetLen, long sourceLen, long from, long to) {
    AxisSamples axis;
    from = std::max(from, target0);
    to = std::min(to, target0 + targetLen);
    if (to <= from || targetLen <= 0 || sourceLen <= 0)
        return axis;
    if (targetLen <= sourceLen) {
        axis.start = double(from);
        axis.end = double(to);
        axis.source.reserve(std::size_t(to - from));
        for (long d = from; d < to; ++d)
            axis.source.push_back(int((long long)(d - target0) * sourceLen / targetLen));
        return axis;
    }
    const long s0 = long((long long)(from - target0) * sourceLen / targetLen);
    const long s1 = std::min<long>(
        sourceLen, long(((long long)(to - target0) * sourceLen + targetLen - 1) / targetLen));
    for (long s = s0; s < s1; ++s)
        axis.source.push_back(int(s));
    axis.start = double(target0) + double(s0) * double(targetLen) / double(sourceLen);
    axis.end = double(target0) + double(s1) * double(targetLen) / double(sourceLen);
    return axis;
}

// Draws the rows scaled into `target` on a painter whose device pixels
// start at the printable area's corner, within `page` (the printable area
// in device pixels).
bool PaintStretched(QPainter& painter, const QRect& page, const WindowRect& target,
                    const DibRows& rows) {
    if (!rows.bits || rows.width <= 0 || rows.lines <= 0 ||
        (rows.bitCount != 8 && rows.bitCount != 24))
        return false;
    if (target.Empty())
        return true;
    const AxisSamples xs = SampleAxis(target.left, long(target.right) - target.left, rows.width,
                                      page.left(), long(page.left()) + page.width());
    const AxisSamples ys = SampleAxis(target.top, long(target.bottom) - target.top, rows.lines,
                                      page.top(), long(page.top()) + page.height());
    if (xs.source.empty() || ys.source.empty())
        return true; // nothing of the picture lies on the page
    QImage image(int(xs.source.size()), int(ys.source.size()), QImage::Format_RGB888);
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        // Rows are stored bottom-up.
        const std::uint8_t* row =
            rows.bits + std::size_t(rows.lines - 1 - ys.source[std::size_t(y)]) * rows.rowBytes;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = ColorOf(rows, row, xs.source[std::size_t(x)]);
            out[3 * x] = uchar(qRed(c));
            out[3 * x + 1] = uchar(qGreen(c));
            out[3 * x + 2] = uchar(qBlue(c));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setClipRect(page);
    painter.drawImage(QRectF(xs.start, ys.start, xs.end - xs.start, ys.end - ys.start), image);
    painter.restore();
    return true;
}

PrinterCaps CapsOf(const QPageLayout& layout, int dpi) {
    PrinterCaps caps;
    const QRect paint = layout.paintRectPixels(dpi);
    caps.pageWidth = paint.width();
    caps.pageHeight = paint.height();
    caps.offsetX = paint.left();
    caps.offsetY = paint.top();
    caps.dpiX = caps.dpiY = dpi;
    // The relative width of a pixel goes with the vertical resolution, its
    // height with the horizontal one.
    caps.aspectX = caps.dpiY;
    caps.aspectY = caps.dpiX;
    return caps;
}

// Writes `data` whole into a new file made from `pattern` (ending in
// XXXXXX), which `name` receives; false with `error` set when any byte
// cannot be written (a full disk), the file then removed.
bool WriteNewFile(std::string pattern, const QByteArray& data, std::string& name,
                  std::string& error) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    qint64 done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        error = std::strerror(saved ? saved : errno);
        ::unlink(pattern.c_str());
        return false;
    }
    name = pattern;
    return true;
}

// A printer opened for one document at a time: the page goes into a PDF
// in memory, which EndDoc writes to the output file or hands to CUPS.
class PdfPrintDevice final : public PrintDevice {
public:
    PdfPrintDevice(const PrinterRecord& record, const QueueFacts& facts)
        : record_(record), layout_(LayoutOf(facts)), dpi_(DotsPerInch(record)) {
        for (std::size_t i = 0; i < facts.resolutions.size(); ++i)
            if (facts.resolutions[i].x == record.quality &&
                (facts.resolutions[i].y == record.yResolution || record.yResolution <= 0))
                resolutionChoice_ = facts.resolutionChoices[i];
    }

    PrinterCaps Caps() override { return CapsOf(layout_, dpi_); }

    bool StartDoc(const std::string& title) override {
        AbortDoc();
        title_ = title;
        error_.clear();
        buffer_ = std::make_unique<QBuffer>();
        buffer_->open(QIODevice::WriteOnly);
        writer_ = std::make_unique<QPdfWriter>(buffer_.get());
        writer_->setTitle(QString::fromStdString(title));
        writer_->setCreator(QStringLiteral("Ornim"));
        writer_->setResolution(dpi_);
        writer_->setPageLayout(layout_);
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) {
            AbortDoc();
            return false;
        }
        return true;
    }

    bool StretchDib(const WindowRect& target, const DibRows& rows) override {
        if (!painter_)
            return false;
        const QRect paint = layout_.paintRectPixels(dpi_);
        // The writer's pixels start at the printable area's corner.
        return PaintStretched(*painter_, QRect(0, 0, paint.width(), paint.height()), target, rows);
    }

    bool EndPage() override { return painter_ != nullptr; }

    bool EndDoc() override {
        if (!painter_)
            return false;
        const bool ended = painter_->end();
        painter_.reset();
        writer_.reset();
        const QByteArray pdf = buffer_ ? buffer_->data() : QByteArray();
        buffer_.reset();
        if (!ended || pdf.isEmpty()) {
            error_ = "The page could not be made.";
            return false;
        }
        return record_.outputFile.empty() ? Submit(pdf) : WriteFile(pdf);
    }

    void AbortDoc() override {
        if (painter_ && painter_->isActive())
            painter_->end();
        painter_.reset();
        writer_.reset();
        buffer_.reset();
    }

    std::string LastError() override { return error_; }

private:
    // The whole file or nothing: a file that was there stays when the
    // disk is full.
    bool WriteFile(const QByteArray& pdf) {
        std::string written;
        if (!WriteNewFile(record_.outputFile + ".XXXXXX", pdf, written, error_))
            return false;
        if (::rename(written.c_str(), record_.outputFile.c_str()) != 0) {
            error_ = std::strerror(errno);
            ::unlink(written.c_str());
            return false;
        }
        return true;
    }

    bool Submit(const QByteArray& pdf) {
        std::string name;
        if (!WriteNewFile(QDir::tempPath().toStdString() + "/ornim-print-XXXXXX", pdf, name,
                          error_))
            return false;
        cups_option_t* options = nullptr;
        int count = 0;
        if (!resolutionChoice_.empty())
            count = cupsAddOption("Resolution", resolutionChoice_.c_str(), count, &options);
        const int job = cupsPrintFile(record_.device.c_str(), name.c_str(), title_.c_str(), count,
                                      options);
        cupsFreeOptions(count, options);
        ::unlink(name.c_str());
        if (job <= 0) {
            error_ = cupsLastErrorString();
            return false;
        }
        return true;
    }

    PrinterRecord record_;
    QPageLayout layout_;
    int dpi_;
    std::string resolutionChoice_;
    std::string title_;
    std::string error_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
};

// The page of a print preview: drawn on the preview's own printer.
class PreviewDevice final : public PrintDevice {
public:
    explicit PreviewDevice(QPrinter& printer) : printer_(printer) {}
    PrinterCaps Caps() override { return CapsOf(printer_.pageLayout(), printer_.resolution()); }
    bool StartDoc(const std::string&) override { return painter_.begin(&printer_); }
    bool StretchDib(const WindowRect& target, const DibRows& rows) override {
        if (!painter_.isActive() && !painter_.begin(&printer_))
            return false;
        const QRect paint = printer_.pageLayout().paintRectPixels(printer_.resolution());
        return PaintStretched(painter_, QRect(0, 0, paint.width(), paint.height()), target, rows);
    }
    bool EndPage() override { return true; }
    bool EndDoc() override { return !painter_.isActive() || painter_.end(); }
    void AbortDoc() override {
        if (painter_.isActive())
            painter_.end();
    }
    ~PreviewDevice() override { AbortDoc(); }

private:
    QPrinter& printer_;
    QPainter painter_;
};

void FillRecord(PrinterRecord& record, const std::string& queue, const QueueFacts& facts) {
    record.device = queue;
    record.outputFile.clear();
    record.port.clear();
    record.isDefault = false;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests(&dests);
    if (cups_dest_t* dest = cupsGetDest(queue.c_str(), nullptr, count, dests)) {
        record.isDefault = dest->is_default != 0;
        const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
        const char* location = cupsGetOption("printer-location", dest->num_options, dest->options);
        record.port = uri && *uri ? uri : location && *location ? location : "CUPS";
    }
    cupsFreeDests(count, dests);
    if (facts.defaultResolution >= 0) {
        const PrintResolution& r = facts.resolutions[std::size_t(facts.defaultResolution)];
        record.quality = int(r.x);
        record.yResolution = int(r.y);
    } else if (!facts.resolutions.empty()) {
        record.quality = int(facts.resolutions.front().x);
        record.yResolution = int(facts.resolutions.front().y);
    } else {
        record.quality = QualityHigh;
        record.yResolution = 0;
    }
}

QWidget* OwnerWidget() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow()
                                                                      : nullptr;
}

// A printer of Qt set to what the record names, for Qt's dialogs.
void SetUpQtPrinter(QPrinter& printer, const PrinterRecord& record, const QueueFacts& facts) {
    if (!record.outputFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(record.outputFile));
    } else if (!record.device.empty()) {
        printer.setPrinterName(QString::fromStdString(record.device));
    }
    printer.setPageLayout(LayoutOf(facts));
    printer.setResolution(DotsPerInch(record));
}

class QtPrintService final : public PrintService {
public:
    bool DefaultPrinter(PrinterRecord& record) override {
        record = PrinterRecord{};
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests(&dests);
        std::string queue;
        if (cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests))
            queue = dest->name;
        else if (count > 0)
            queue = dests[0].name; // no default: the first printer there is
        cupsFreeDests(count, dests);
        if (queue.empty())
            return false;
        FillRecord(record, queue, ReadQueue(queue));
        return true;
    }

    bool NamedPrinter(const std::string& name, PrinterRecord& record) override {
        record = PrinterRecord{};
        const QueueFacts facts = ReadQueue(name);
        if (!facts.exists)
            return false;
        FillRecord(record, name, facts);
        return true;
    }

    std::vector<PrintResolution> Resolutions(const PrinterRecord& record) override {
        if (record.device.empty() || !record.outputFile.empty())
            return {};
        return ReadQueue(record.device).resolutions;
    }

    std::unique_ptr<PrintDevice> CreateDevice(const PrinterRecord& record) override {
        if (!record.outputFile.empty())
            return std::make_unique<PdfPrintDevice>(record, QueueFacts{});
        if (record.device.empty())
            return nullptr;
        const QueueFacts facts = ReadQueue(record.device);
        if (!facts.exists)
            return nullptr;
        return std::make_unique<PdfPrintDevice>(record, facts);
    }

    bool SetupDialog(WindowId, PrinterRecord& record) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        QPrinter printer(QPrinter::HighResolution);
        SetUpQtPrinter(printer, record, record.outputFile.empty() ? ReadQueue(record.device)
                                                                  : QueueFacts{});
        QPrintDialog dialog(&printer, OwnerWidget());
        dialog.setWindowTitle(QStringLiteral("Printer setup"));
        // A PDF file is offered beside the queues, so a desktop without a
        // printer can still print.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        // Choosing the printer prints nothing yet: its button says OK.
        for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
            if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
            record = PrinterRecord{};
            record.device = "PDF";
            record.outputFile = printer.outputFileName().toStdString();
            record.port = record.outputFile;
            record.quality = QualityHigh;
            return true;
        }
        const std::string queue = printer.printerName().toStdString();
        if (queue.empty())
            return false;
        FillRecord(record, queue, ReadQueue(queue));
        return true;
    }

    bool Preview(WindowId, const PrinterRecord& record,
                 const std::function<bool(PrintDevice&)>& draw) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        QPrinter printer(QPrinter::HighResolution);
        // The preview draws on a PDF printer of the record's page: the
        // queue itself is not asked to print.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageLayout(LayoutOf(record.outputFile.empty() && !record.device.empty()
                                           ? ReadQueue(record.device)
                                           : QueueFacts{}));
        printer.setResolution(DotsPerInch(record));
        QPrintPreviewDialog dialog(&printer, OwnerWidget());
        dialog.setWindowTitle(QStringLiteral("Print Preview"));
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&draw](QPrinter* p) {
                             PreviewDevice device(*p);
                             draw(device);
                         });
        dialog.resize(900, 700);
        dialog.exec();
        return true;
    }
};

} // namespace

extern "C" platform::PrintService* OrnimPrintService() {
    platform::qt::EnsureOffscreenApplication();
    static QtPrintService service;
    return &service;
}
