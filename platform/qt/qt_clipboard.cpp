// The desktop clipboard. Ornim's pictures go out as a BMP ("image/bmp": the
// packed bitmap behind a file header, which is how programs here expect
// it) or in Qt's own image form, and always as PNG; whatever picture
// another program offers comes back as a packed bitmap.
#include "platform/byte_order.h"
#include "platform/qt/qt_backend.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStringList>

#include <cstring>

namespace platform::qt {

namespace {

// Size of the bitmap info header that starts every packed bitmap built here; ImageFromPackedDib
// accepts only this size, while PlainBmp accepts it or anything larger.
constexpr std::size_t kInfoBytes = 40;
constexpr const char* kBmpType = "image/bmp";
constexpr const char* kPngType = "image/png";

using byte_order::Le32;

// Whether the contents are known to hold a picture; asked once after each
// change, since asking another program costs a round trip.
struct ClipboardState {
    // Cleared by the dataChanged handler; set again once ClipboardHasPicture has asked, or after
    // SetClipboardPicture has put a picture there.
    bool known = false;
    bool hasPicture = false;
    // Makes Connect hook the dataChanged signal only once, so repeated calls never stack handlers.
    bool connected = false;
    // The window told of each change; 0 means no window is told.
    WindowId watcher = 0;
};
// One state for the whole process, shared by every clipboard method of the backend.
ClipboardState state;

// Null before the application object exists, so every caller checks the result.
QClipboard* Clipboard() {
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

void Connect(QtBackend& backend) {
    QClipboard* clipboard = Clipboard();
    if (state.connected || !clipboard)
        return;
    state.connected = true;
    // The handler keeps a reference to the backend passed on the first call, since later calls
    // return before connecting.
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [&backend] {
        // Forgetting the answer makes the next ClipboardHasPicture ask the clipboard again.
        state.known = false;
        // The message is posted only while the watcher window still exists.
        if (state.watcher && backend.Find(state.watcher))
            backend.PostMessage({state.watcher, MsgClipboardUpdate, 0, 0});
    });
}

// An 8- or 24-bit uncompressed packed bitmap as an image; null for
// anything else.
QImage ImageFromPackedDib(const std::vector<std::uint8_t>& dib) {
    // Larger header kinds are refused here, so the fixed offsets below always fall inside the
    // 40-byte header.
    if (dib.size() < kInfoBytes || Le32(dib.data()) != kInfoBytes)
        return {};
    const std::int32_t width = std::int32_t(Le32(dib.data() + 4));
    const std::int32_t height = std::int32_t(Le32(dib.data() + 8));
    // The bit count is a 16-bit little-endian field at offset 14.
    const unsigned bits = dib[14] | dib[15] << 8;
    const std::uint32_t clrUsed = Le32(dib.data() + 32);
    // Offset 16 holds the compression; only 0, uncompressed, is read.
    if (width <= 0 || height <= 0 || Le32(dib.data() + 16) != 0 || (bits != 8 && bits != 24))
        return {};
    // A count of 0 means a full table of 256, and counts above 256 are cut to 256; 24-bit pictures
    // have no table.
    const std::size_t entries = bits == 8 ? (clrUsed == 0 || clrUsed > 256 ? 256 : clrUsed) : 0;
    // Rows are padded to 4 bytes: a width of 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes.
    const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
    const std::size_t offset = kInfoBytes + entries * 4;
    // Dividing instead of multiplying rowBytes by height keeps the size check from overflowing;
    // rowBytes is at least 4 because the width is positive.
    if (dib.size() < offset || (dib.size() - offset) / rowBytes < std::size_t(height))
        return {};
    QImage image(width, height, bits == 8 ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    if (image.isNull())
        return {};
    if (bits == 8) {
        QList<QRgb> table;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* q = dib.data() + kInfoBytes + 4 * i;
            // Table entries are stored blue, green, red, then an unused byte.
            table.append(qRgb(q[2], q[1], q[0]));
        }
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so image row 0 comes from the last stored row.
        const std::uint8_t* in = dib.data() + offset + rowBytes * std::size_t(height - 1 - y);
        std::uint8_t* out = image.scanLine(y);
        if (bits == 8) {
            for (int x = 0; x < width; ++x)
                out[x] = in[x] < entries ? in[x] : 0;
        } else {
            for (int x = 0; x < width; ++x) {
                // Stored pixels are blue, green, red; RGB888 wants red first.
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
    }
    return image;
}

// A picture of another program as a packed bitmap: palette pictures as 8
// bits with their table, grey ones as 8 bits with a table of the 256 greys,
// everything else as 32 bits.
std::vector<std::uint8_t> PackedDibFromImage(const QImage& source) {
    std::vector<std::uint8_t> dib;
    if (source.isNull())
        return dib;
    const QImage::Format format = source.format();
    // 16-bit grey is narrowed to 8 bits by the conversion below.
    const bool grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
    // One-bit pictures widen to one byte per pixel so they share the 8-bit path.
    const bool indexed = grey || format == QImage::Format_Indexed8 ||
                         format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    const QImage image = source.convertToFormat(grey      ? QImage::Format_Grayscale8
                                                : indexed ? QImage::Format_Indexed8
                                                          : QImage::Format_RGB32);
    if (image.isNull())
        return dib;
    const int width = image.width(), height = image.height();
    // At 32 bits the fourth byte of each pixel stays 0 from the zero fill.
    const unsigned bits = indexed ? 8 : 32;
    const std::size_t entries = grey ? 256 : indexed ? std::size_t(image.colorCount()) : 0;
    const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
    // The pixels start right after the colour table.
    const std::size_t offset = kInfoBytes + entries * 4;
    // The zero fill leaves every header field not written below, and all row padding, at 0.
    dib.assign(offset + rowBytes * std::size_t(height), 0);
    std::uint8_t* h = dib.data();
    byte_order::PutLe32(h, kInfoBytes);
    byte_order::PutLe32(h + 4, std::uint32_t(width));
    byte_order::PutLe32(h + 8, std::uint32_t(height));
    byte_order::PutLe16(h + 12, 1);
    byte_order::PutLe16(h + 14, bits);
    byte_order::PutLe32(h + 20, std::uint32_t(rowBytes * std::size_t(height)));
    // Both the used and the important colour counts are the table size.
    byte_order::PutLe32(h + 32, std::uint32_t(entries));
    byte_order::PutLe32(h + 36, std::uint32_t(entries));
    for (std::size_t i = 0; i < entries; ++i) {
        // Grey i maps to index i, so Grayscale8 bytes serve as table indices unchanged.
        const QRgb c = grey ? qRgb(int(i), int(i), int(i)) : image.color(int(i));
        std::uint8_t* q = h + kInfoBytes + 4 * i;
        q[0] = std::uint8_t(qBlue(c));
        q[1] = std::uint8_t(qGreen(c));
        q[2] = std::uint8_t(qRed(c));
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = h + offset + rowBytes * std::size_t(height - 1 - y);
        const uchar* in = image.constScanLine(y);
        if (indexed) {
            // Indexed and grey rows are one byte per pixel, copied as they are.
            std::memcpy(out, in, std::size_t(width));
        } else {
            const QRgb* px = reinterpret_cast<const QRgb*>(in);
            for (int x = 0; x < width; ++x) {
                out[4 * x] = std::uint8_t(qBlue(px[x]));
                out[4 * x + 1] = std::uint8_t(qGreen(px[x]));
                out[4 * x + 2] = std::uint8_t(qRed(px[x]));
            }
        }
    }
    return dib;
}

// An offered BMP the core reads as it is: uncompressed or with bit fields.
bool PlainBmp(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    std::size_t n = std::size_t(bytes.size());
    // A 14-byte file header is skipped when present, so a bare packed bitmap passes too.
    if (n >= 14 && p[0] == 'B' && p[1] == 'M') {
        p += 14;
        n -= 14;
    }
    if (n < kInfoBytes)
        return false;
    const std::uint32_t compression = Le32(p + 16);
    // Compression 0 is uncompressed; 3 and 6 are the bit-field kinds.
    return Le32(p) >= kInfoBytes && (compression == 0 || compression == 3 || compression == 6);
}

} // namespace

bool QtBackend::ClipboardHasPicture() {
    // Connecting first makes later changes clear the cached answer.
    Connect(*this);
    QClipboard* clipboard = Clipboard();
    if (!clipboard)
        return false;
    if (!state.known) {
        const QMimeData* data = clipboard->mimeData();
        // Either a picture Qt recognises or an offered BMP counts.
        state.hasPicture = data && (data->hasImage() || data->hasFormat(kBmpType));
        state.known = true;
    }
    return state.hasPicture;
}

bool QtBackend::SetClipboardPicture(const std::vector<std::uint8_t>& packedDib,
                                    bool nativeImage) {
    Connect(*this);
    QClipboard* clipboard = Clipboard();
    // Only 8- or 24-bit uncompressed packed bitmaps pass; anything else returns false and leaves
    // the clipboard as it was.
    const QImage image = ImageFromPackedDib(packedDib);
    if (!clipboard || image.isNull())
        return false;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The PNG is encoded before anything else, so a failure here changes nothing and allocates
        // no QMimeData.
        if (!image.save(&buffer, "PNG"))
            return false;
    }
    // The clipboard takes ownership of this object in setMimeData.
    auto* data = new QMimeData;
    if (nativeImage) {
        data->setImageData(image);
    } else {
        QByteArray bmp(14, '\0');
        auto* f = reinterpret_cast<std::uint8_t*>(bmp.data());
        const std::size_t entries = image.format() == QImage::Format_Indexed8
                                        ? std::size_t(image.colorCount())
                                        : 0;
        f[0] = 'B';
        f[1] = 'M';
        // The file size is the header plus the packed bitmap: a 16 by 16 24-bit bitmap of 40 + 48
        // * 16 = 808 bytes gives 822, and its pixels start at 54.
        byte_order::PutLe32(f + 2, std::uint32_t(14 + packedDib.size()));
        byte_order::PutLe32(f + 10, std::uint32_t(14 + kInfoBytes + entries * 4));
        bmp.append(reinterpret_cast<const char*>(packedDib.data()), qsizetype(packedDib.size()));
        data->setData(kBmpType, bmp);
    }
    data->setData(kPngType, png);
    clipboard->setMimeData(data);
    // Records the answer directly, so ClipboardHasPicture does not have to ask the clipboard
    // again.
    state.known = true;
    state.hasPicture = true;
    return true;
}

bool QtBackend::GetClipboardPicture(std::vector<std::uint8_t>& packedDib) {
    packedDib.clear();
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    // A BMP the core reads is handed over byte for byte, without decoding.
    if (data->hasFormat(kBmpType)) {
        const QByteArray bmp = data->data(kBmpType);
        if (PlainBmp(bmp)) {
            packedDib.assign(bmp.constBegin(), bmp.constEnd());
            return true;
        }
    }
    QImage image;
    // Only used if Qt's own image form decodes; otherwise the loop below tries each image type.
    if (data->hasImage())
        image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        // Types Qt does not count as images by name still decode by content.
        for (const QString& type : data->formats())
            if (type.startsWith(QStringLiteral("image/")) &&
                image.loadFromData(data->data(type)))
                break;
    }
    // Nothing decodable gives an empty vector and so false.
    packedDib = PackedDibFromImage(image);
    return !packedDib.empty();
}

void QtBackend::WatchClipboard(WindowId window) {
    // Passing 0 stops the change messages; the signal stays connected.
    state.watcher = window;
    Connect(*this);
}

} // namespace platform::qt
