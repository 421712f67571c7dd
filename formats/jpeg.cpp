// JPEG files through libjpeg: the reader, the silent preview reader, the
// header probe used by the contact sheet, and the writer. Colour rows are
// exchanged in blue, green, red order, the order of picture rows, so they go
// straight between the library and the picture.
//
// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the return point set in Guarded(). Every frame
// that can lie between that setjmp and the longjmp (the guarded bodies and
// the callbacks below) keeps only trivially destructible locals, so the
// jump skips no destructor.
#include "services/longop.h"
#include "services/msgbox.h"
#include "formats/codec_io.h"
#include "formats/exif.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/metadata.h"
#include "image/sizes.h"
#include "retouch/color_depth.h"
#include "retouch/quantize.h"
#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The read buffer of the stream the reader decodes from.
constexpr std::size_t kStreamBufferBytes = 1 << 18;

// Rows handed to the library per jpeg_read_scanlines call.
constexpr int kRowsPerCall = 16;

// The library's own buffers (whole-image coefficients of progressive files,
// the sample buffer of two-pass quantizing) stay below this; past it the
// library reports that it has no backing store instead of allocating.
constexpr long kLibraryMemoryLimit = long(2 * sizes::kMaxBlockBytes);

enum class Job { Read, Preview, Probe, Write };

// Why a read or write stopped without success. Library errors have shown
// their message by the time the entry point sees them.
enum class Fault { None, Library, Quiet, Short, NoMemory };

// What the decoder is told: the normal reader takes it from the settings,
// the preview reader uses its fixed fast choices.
struct DecodeSetup {
    bool quantize = false;
    bool systemColors = false;
    int colors = 256;
    bool twoPass = true;
    J_DITHER_MODE dither = JDITHER_NONE;
    int denom = 1;
    bool fancyUpsampling = true;
    J_DCT_METHOD dct = JDCT_ISLOW;
    bool grayscale = false;
};

// One read, preview, probe or write. Trivially destructible: it lives in
// the entry point's frame and the callbacks reach it through client_data.
struct Session {
    Job job = Job::Read;
    jpeg_error_mgr err;
    std::jmp_buf returnPoint;
    jpeg_progress_mgr progress;
    jpeg_decompress_struct dinfo;
    jpeg_compress_struct cinfo;
    bool live = false;      // the library object exists
    DIBImage* image = nullptr;
    std::FILE* file = nullptr;
    DecodeSetup setup;
    bool grayscale = false; // the decoder delivers one sample a pixel
    bool cmyk = false;      // four-colour data, turned into RGB here
    bool inverted = false;  // CMYK stored inverted (the Adobe marker says so)
    bool quantizing = false;
    bool twoPass = false;
    // The entry point's lock on the image, taken once the picture exists
    // (it lives outside the frames a library error jumps over).
    std::optional<DibLock>* lock = nullptr;
    bool cleaned = false;   // the cancel clean-up has run
    int lastPercent = -1;
    bool warned = false;
    int previewWidth = 0, previewHeight = 0;
    int orientation = 1;    // from the EXIF block; 1 without one
    const MetadataBlocks* metadata = nullptr; // written after the frame header
    Fault fault = Fault::None;
};

static_assert(std::is_trivially_destructible_v<Session>);

// The sessions that a cancel (AbortImageIo) may have to clean up: one of
// each per thread, as a cancel runs on the thread of the read or write
// (batch work reads and writes JPEG files on several threads at once).
thread_local Session* activeRead = nullptr;
thread_local Session* activeWrite = nullptr;

Session& SessionOf(j_common_ptr c) { return *static_cast<Session*>(c->client_data); }

j_common_ptr Common(Session& s) {
    return s.job == Job::Write ? reinterpret_cast<j_common_ptr>(&s.cinfo)
                               : reinterpret_cast<j_common_ptr>(&s.dinfo);
}

[[noreturn]] void Return(Session& s, Fault fault) {
    s.fault = fault;
    std::longjmp(s.returnPoint, 1);
}

void SetTitle(const char* text) { ShowOperationTitle(text); }

void DestroyLibrary(Session& s) {
    if (s.live) {
        jpeg_destroy(Common(s));
        s.live = false;
    }
}

void UnlockImage(Session& s) {
    if (s.lock)
        s.lock->reset();
}

// ---- Library callbacks --------------------------------------------------------

void JpegErrorExit(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    WarnBox("%s", text);
    Return(SessionOf(c), Fault::Library);
}

void JpegEmitMessage(j_common_ptr c, int level) {
    if (level >= 0)
        return; // trace messages
    ++c->err->num_warnings;
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    if (AskYesNo("%s.\nAbort decompression?", text) == platform::AnswerYes)
        Return(SessionOf(c), Fault::Quiet);
}

void JpegErrorExitWrite(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    WarnBox("%s", text);
    Return(SessionOf(c), Fault::Library);
}

void JpegEmitMessageWrite(j_common_ptr c, int level) {
    if (level >= 0)
        return;
    ++c->err->num_warnings;
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    if (AskYesNo("%s.\nAbort compression?", text) == platform::AnswerYes)
        Return(SessionOf(c), Fault::Quiet);
}

// Silent: the preview and the header probe.
void JpegPreviewErrorExit(j_common_ptr c) { Return(SessionOf(c), Fault::Library); }

void JpegPreviewEmitMessage(j_common_ptr c, int level) {
    if (level < 0) {
        ++c->err->num_warnings;
        SessionOf(c).warned = true;
    }
}

// The percentage moves the title only in steps of more than 16 points;
// between them messages are pumped at every fourth point, so a cancel gets
// through without redrawing the title on every row.
void JpegProgressMonitor(j_common_ptr c) {
    Session& s = SessionOf(c);
    const jpeg_progress_mgr* p = c->progress;
    long limit = p->pass_limit > 0 ? p->pass_limit : 1;
    long counter = std::clamp(p->pass_counter, 0L, limit);
    int percent;
    if (s.quantizing && s.twoPass)
        percent = int(counter * 50 / limit) + (p->completed_passes > 0 ? 50 : 0);
    else
        percent = int(counter * 100 / limit);
    int d = percent - s.lastPercent;
    bool go = true;
    if (d > 16) {
        go = ProgressPercent(percent) != 0;
        s.lastPercent = percent;
    } else if (d % 4 == 0) {
        go = PumpPending() != 0;
    }
    if (!go) {
        // ProgressPercent has cleaned up when this is the current image;
        // otherwise (or after a plain pump) it happens here.
        AbortJpegRead(*s.image);
        Return(s, Fault::Quiet);
    }
}

// ---- Reading ------------------------------------------------------------------

// The bytes of entropy-coded data the file holds from `start` (its start
// marker) to its end marker: the scans' data without stuffed zero bytes,
// fill bytes and restart markers; whatever follows the end marker is not
// picture data. Counting stops once `enough` bytes have been seen, so a
// file that holds its picture is not read through a second time. Reads
// the file beside the stream, leaving the stream's position and buffer
// alone.
std::uint64_t EntropyBytes(std::FILE* f, long start, std::uint64_t enough) {
    const int fd = ::fileno(f);
    if (start < 0 || fd < 0)
        return 0;
    std::uint8_t buffer[1 << 14];
    std::size_t pos = 0, len = 0;
    off_t next = start;
    auto get = [&]() -> int {
        if (pos == len) {
            ssize_t got;
            do
                got = ::pread(fd, buffer, sizeof buffer, next);
            while (got < 0 && errno == EINTR);
            len = got > 0 ? std::size_t(got) : 0;
            pos = 0;
            if (len == 0)
                return EOF;
            next += off_t(len);
        }
        return buffer[pos++];
    };
    std::uint64_t count = 0;
    bool inScan = false;
    if (get() != 0xFF || get() != 0xD8)
        goto done;
    for (;;) {
        int c;
        if (inScan) {
            // Runs of data bytes up to the next 0xFF.
            for (;;) {
                if (pos == len && get() != EOF)
                    --pos;
                if (pos == len)
                    goto done;
                const void* ff = std::memchr(buffer + pos, 0xFF, len - pos);
                const std::size_t run =
                    ff ? std::size_t(static_cast<const std::uint8_t*>(ff) - buffer) - pos : len - pos;
                count += run;
                pos += run;
                if (count >= enough)
                    goto done;
                if (ff)
                    break;
            }
            ++pos; // the 0xFF
            do
                c = get();
            while (c == 0xFF);
            if (c == EOF)
                goto done;
            if (c == 0x00) {
                ++count;
                continue;
            }
            if (c >= 0xD0 && c <= 0xD7)
                continue;
            inScan = false;
        } else {
            // Between segments the library passes over any bytes up to the
            // next 0xFF (warning of extraneous bytes), and over 0xFF 0x00
            // pairs, and reads on from the marker it finds.
            for (;;) {
                for (;;) {
                    if (pos == len && get() != EOF)
                        --pos;
                    if (pos == len)
                        goto done;
                    const void* ff = std::memchr(buffer + pos, 0xFF, len - pos);
                    if (ff) {
                        pos = std::size_t(static_cast<const std::uint8_t*>(ff) - buffer) + 1;
                        break;
                    }
                    pos = len;
                }
                do
                    c = get();
                while (c == 0xFF);
                if (c == EOF)
                    goto done;
                if (c != 0x00)
                    break;
            }
        }
        if (c == 0xD9)
            goto done;
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7))
            continue;
        const int hi = get(), lo = get();
        if (lo == EOF)
            goto done;
        for (int skip = (hi << 8 | lo) - 2; skip > 0;) {
            if (pos == len && get() != EOF)
                --pos;
            if (pos == len)
                goto done;
            const int step = int(std::min<std::size_t>(std::size_t(skip), len - pos));
            pos += std::size_t(step);
            skip -= step;
        }
        inScan = c == 0xDA;
    }
done:
    return count;
}

// Every block of a scan costs its coder something, and the first scan
// covers at least one component whole; a block of a component covers at
// most 8 x 8 times the sampling ratio in pixels. Huffman coding spends at
// least one bit on a block. Arithmetic coding spends at least one decision
// on a block, and its coder gives out a bit at the latest after 32768
// decisions (the interval register loses at least one, its smallest
// probability estimate, with each). A frame claiming more blocks than its
// entropy-coded data can encode cannot hold its picture (or is cut short),
// and is refused before anything is allocated.
bool FitsInFile(const jpeg_decompress_struct& d, std::FILE* f, long start) {
    std::uint64_t coverage = 64;
    for (int i = 0; i < d.num_components; ++i) {
        const jpeg_component_info& comp = d.comp_info[i];
        std::uint64_t area = std::uint64_t(comp.h_samp_factor) * std::uint64_t(comp.v_samp_factor);
        if (area == 0)
            continue;
        std::uint64_t full = 64 * std::uint64_t(d.max_h_samp_factor) * std::uint64_t(d.max_v_samp_factor);
        coverage = std::max(coverage, (full + area - 1) / area);
    }
    const std::uint64_t blocks =
        std::uint64_t(d.image_width) * std::uint64_t(d.image_height) / coverage;
    // The arithmetic decoder's register holds a few bytes read ahead.
    const std::uint64_t perByte = d.arith_code ? 8 * 32768 : 8;
    const std::uint64_t slack = d.arith_code ? 4 : 0;
    const std::uint64_t needed = (blocks + perByte - 1) / perByte;
    const std::uint64_t enough = needed > slack ? needed - slack : 0;
    return enough == 0 || EntropyBytes(f, start, enough) >= enough;
}

DecodeSetup NormalSetup() {
    const bool preview = GetOption(Opt::JpegDecompressionSetup) == 1;
    auto pick = [preview](Opt normal, Opt previewKey) {
        return GetOption(preview ? previewKey : normal);
    };
    DecodeSetup s;
    s.quantize = GetOption(Opt::NeedQuantizeRead) != 0;
    s.systemColors = GetOption(Opt::UseSysPalette) != 0;
    s.colors = GetOption(Opt::NColorsCreatePal);
    s.twoPass = !pick(Opt::JpegOption1PassNormal, Opt::JpegOption1PassPreview);
    if (!GetOption(Opt::UseDithering))
        s.dither = JDITHER_NONE;
    else if (pick(Opt::JpegOptionFastQuantNormal, Opt::JpegOptionFastQuantPreview))
        s.dither = JDITHER_ORDERED;
    else
        s.dither = JDITHER_FS;
    int denom = pick(Opt::JpegDenomNormal, Opt::JpegDenomPreview);
    s.denom = (denom == 2 || denom == 4 || denom == 8) ? denom : 1;
    s.fancyUpsampling = !pick(Opt::JpegFastUpNormal, Opt::JpegFastUpPreview);
    switch (pick(Opt::JpegDCTTypeNormal, Opt::JpegDCTTypePreview)) {
    case 1:
        s.dct = JDCT_IFAST;
        break;
    case 2:
        s.dct = JDCT_FLOAT;
        break;
    default:
        s.dct = JDCT_ISLOW;
    }
    s.grayscale = pick(Opt::LoadJpegGSNormal, Opt::LoadJpegGSPreview) != 0;
    return s;
}

// The preview's coarsest scale that still covers the box.
int PreviewDenom(JDIMENSION width, JDIMENSION height, int maxWidth, int maxHeight) {
    double ratio = std::max(double(width) / std::max(maxWidth, 1),
                            double(height) / std::max(maxHeight, 1));
    return ratio > 4.0 ? 8 : ratio > 2.0 ? 4 : ratio > 1.0 ? 2 : 1;
}

void ApplySetup(Session& s) {
    jpeg_decompress_struct& d = s.dinfo;
    const DecodeSetup& setup = s.setup;
    if (setup.quantize && !s.cmyk) {
        d.quantize_colors = TRUE;
        int count;
        if (setup.systemColors) {
            count = SetWindows16ColorMap();
            const RgbQuad* map = ColorMap();
            d.colormap = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                                JDIMENSION(count), 3);
            // Rows in output component order: red, green, blue (see below).
            for (int i = 0; i < count; ++i) {
                d.colormap[0][i] = map[i].red;
                d.colormap[1][i] = map[i].green;
                d.colormap[2][i] = map[i].blue;
            }
            d.actual_number_of_colors = count;
            d.two_pass_quantize = FALSE;
        } else {
            count = setup.colors;
            d.two_pass_quantize = setup.twoPass ? TRUE : FALSE;
        }
        d.desired_number_of_colors = count;
        d.dither_mode = setup.dither;
    } else {
        d.quantize_colors = FALSE;
    }
    d.scale_num = 1;
    d.scale_denom = unsigned(setup.denom);
    d.do_fancy_upsampling = setup.fancyUpsampling ? TRUE : FALSE;
    d.dct_method = setup.dct;
    // Quantized rows are indices, so their component order only matters to
    // the quantizer: in red, green, blue order the one-pass colour cube
    // gives green, then red, then blue the extra levels. Colour rows come
    // in the picture's blue, green, red order. The library turns YCCK
    // into CMYK; the rest happens row by row here, and a wanted reduction
    // after the whole picture.
    if (s.cmyk) {
        d.out_color_space = JCS_CMYK;
    } else if (setup.grayscale) {
        d.out_color_space = JCS_GRAYSCALE;
    } else if (d.out_color_space != JCS_GRAYSCALE) {
        d.out_color_space = setup.quantize ? JCS_RGB : JCS_EXT_BGR;
    }
    d.mem->max_memory_to_use = kLibraryMemoryLimit;
}

// A row of cyan, magenta, yellow, black into blue, green, red: each colour
// is what its ink and the black leave, (255 - c)(255 - k) / 255; inverted
// data hold 255 - ink. Gray output takes the luminance of that colour.
void CmykToBgr(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted,
               bool gray) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        if (gray) {
            out[0] = out[1] = out[2] = std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
        } else {
            out[0] = std::uint8_t(b);
            out[1] = std::uint8_t(g);
            out[2] = std::uint8_t(r);
        }
    }
}

// The picture at output size: 8 bits with the library's colour map as its
// colour table when quantizing, else 24 bits (grayscale output too).
bool CreatePicture(Session& s) {
    jpeg_decompress_struct& d = s.dinfo;
    if (d.output_width > JDIMENSION(INT32_MAX) || d.output_height > JDIMENSION(INT32_MAX))
        return false;
    const std::int32_t w = std::int32_t(d.output_width), h = std::int32_t(d.output_height);
    if (!s.quantizing)
        return s.image->Create(w, h, true, nullptr, 0, 0) != 0;
    RgbQuad table[256] = {};
    int n = std::clamp(d.actual_number_of_colors, 1, 256);
    for (int i = 0; i < n; ++i) {
        if (d.out_color_components == 1) {
            std::uint8_t v = d.colormap[0][i];
            table[i] = {v, v, v, 0};
        } else {
            table[i] = {d.colormap[2][i], d.colormap[1][i], d.colormap[0][i], 0};
        }
    }
    return s.image->Create(w, h, false, table, n, 0) != 0;
}

// Keeps the first EXIF block and the colour profile of the saved markers.
// Called between library calls: its locals are gone before any jump.
void KeepMarkers(const jpeg_decompress_struct& d, PictureMetadata& metadata) {
    IccSegments icc;
    bool exif = false;
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && !exif)
            exif = KeepExif(metadata, m->data, m->data_length);
        else if (m->marker == JPEG_APP0 + 2)
            icc.Add(m->data, m->data_length);
    }
    const std::vector<std::uint8_t> profile = icc.Join();
    KeepIcc(metadata, profile.data(), profile.size());
}

// The EXIF block and the profile's segments, after the frame header.
void WriteMarkers(jpeg_compress_struct& c, const MetadataBlocks& blocks) {
    if (!blocks.exif.empty()) {
        jpeg_write_m_header(&c, JPEG_APP0 + 1, unsigned(6 + blocks.exif.size()));
        for (const char ch : {'E', 'x', 'i', 'f', '\0', '\0'})
            jpeg_write_m_byte(&c, ch);
        for (const std::uint8_t b : blocks.exif)
            jpeg_write_m_byte(&c, b);
    }
    const std::size_t total = blocks.icc.size();
    const std::size_t count = (total + kIccSegmentData - 1) / kIccSegmentData;
    if (count == 0 || count > 255)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kIccSegmentData;
        const std::size_t n = std::min(kIccSegmentData, total - at);
        jpeg_write_m_header(&c, JPEG_APP0 + 2, unsigned(kIccSegmentHeader + n));
        for (const char ch : "ICC_PROFILE")
            jpeg_write_m_byte(&c, ch); // with its closing zero
        jpeg_write_m_byte(&c, int(i + 1));
        jpeg_write_m_byte(&c, int(count));
        for (std::size_t k = 0; k < n; ++k)
            jpeg_write_m_byte(&c, blocks.icc[at + k]);
    }
}

// The whole decode (or, for the probe, the header), inside the return point.
bool DecodeBody(Session& s) {
    jpeg_decompress_struct& d = s.dinfo;
    s.live = true;
    jpeg_create_decompress(&d);
    const long start = std::ftell(s.file);
    jpeg_stdio_src(&d, s.file);
    // The EXIF block is read by the probe too: the size it reports is the
    // size the picture will have once turned.
    jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
    if (s.job == Job::Read)
        jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF); // the colour profile
    jpeg_read_header(&d, TRUE);
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1)
            continue;
        const int orientation = ExifOrientation(m->data, m->data_length);
        if (orientation != 1) {
            s.orientation = orientation;
            break;
        }
    }
    if (s.job == Job::Probe)
        return true;
    if (s.job == Job::Preview) {
        // A picture turned a quarter shows its height across.
        const bool quarter = AutoOrientOn() && s.orientation >= 5;
        s.setup.denom = PreviewDenom(d.image_width, d.image_height,
                                     quarter ? s.previewHeight : s.previewWidth,
                                     quarter ? s.previewWidth : s.previewHeight);
    }

    DIBImage& image = *s.image;
    image.SetSourceSize(std::int32_t(std::min<JDIMENSION>(d.image_width, INT32_MAX)),
                        std::int32_t(std::min<JDIMENSION>(d.image_height, INT32_MAX)));
    if (!FitsInFile(d, s.file, start)) {
        s.fault = Fault::Short;
        return false;
    }
    // An arithmetic-coded frame can describe a uniform picture in very few
    // bytes; the preview, which cannot be cancelled, decodes none larger
    // than a picture block holds at full size (a few bytes can claim a
    // frame whose blocks take minutes to decode even at 1/8).
    std::uint64_t fullBytes;
    if (s.job == Job::Preview && d.arith_code &&
        !sizes::ImageBytes(d.image_width, d.image_height, 24, fullBytes)) {
        s.fault = Fault::NoMemory;
        return false;
    }
    if (s.job == Job::Read) {
        d.progress = &s.progress;
        s.progress.progress_monitor = JpegProgressMonitor;
        s.lastPercent = -1;
        ResetProgress();
    }
    s.cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    s.inverted = s.cmyk && d.saw_Adobe_marker;
    ApplySetup(s);
    s.quantizing = d.quantize_colors != 0;
    s.twoPass = s.quantizing && d.two_pass_quantize && d.colormap == nullptr;

    if (s.job == Job::Read)
        SetTitle("starting decompression...");
    jpeg_start_decompress(&d);
    s.grayscale = d.out_color_space == JCS_GRAYSCALE;

    if (!CreatePicture(s)) {
        s.fault = Fault::NoMemory;
        return false;
    }
    if (s.job == Job::Read)
        KeepMarkers(d, image.metadata);
    s.lock->emplace(image);

    // Colour and quantized rows land in the picture directly; grayscale
    // rows are widened to three equal bytes from a buffer of the library's.
    const bool widen = s.grayscale && !s.quantizing;
    const bool viaBuffer = widen || s.cmyk;
    JSAMPARRAY buffer = nullptr;
    if (viaBuffer)
        buffer = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                        d.output_width * JDIMENSION(s.cmyk ? 4 : 1), kRowsPerCall);
    JSAMPROW rows[kRowsPerCall];
    while (d.output_scanline < d.output_height) {
        const JDIMENSION first = d.output_scanline;
        const int want = int(std::min<JDIMENSION>(kRowsPerCall, d.output_height - first));
        for (int i = 0; i < want; ++i)
            rows[i] = viaBuffer ? buffer[i] : image.RowPtr(int(first) + i);
        const JDIMENSION got = jpeg_read_scanlines(&d, rows, JDIMENSION(want));
        if (got == 0) {
            // Only a suspending source returns nothing; ours never does.
            s.fault = Fault::Library;
            return false;
        }
        if (s.cmyk) {
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgr(buffer[i], image.RowPtr(int(first + i)), d.output_width, s.inverted,
                          s.setup.grayscale);
        } else if (widen) {
            for (JDIMENSION i = 0; i < got; ++i) {
                const JSAMPLE* in = buffer[i];
                std::uint8_t* out = image.RowPtr(int(first + i));
                for (JDIMENSION x = 0; x < d.output_width; ++x, out += 3)
                    out[0] = out[1] = out[2] = in[x];
            }
        }
    }

    if (s.job == Job::Read)
        SetTitle("finishing decompression...");
    jpeg_finish_decompress(&d);
    return true;
}

bool Guarded(Session& s, bool (*body)(Session&)) {
    if (setjmp(s.returnPoint))
        return false;
    return body(s);
}

void InstallHandlers(Session& s, void (*errorExit)(j_common_ptr), void (*emit)(j_common_ptr, int)) {
    jpeg_std_error(&s.err);
    s.err.error_exit = errorExit;
    s.err.emit_message = emit;
    s.dinfo.err = &s.err;
    s.cinfo.err = &s.err;
    s.dinfo.client_data = &s;
    s.cinfo.client_data = &s;
}

// ---- Writing ------------------------------------------------------------------

bool EncodeBody(Session& s) {
    jpeg_compress_struct& c = s.cinfo;
    DIBImage& image = *s.image;
    s.live = true;
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, s.file);
    std::int32_t width, height;
    image.GetSize(width, height);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, GetOption(Opt::SaveJpegGS) ? JCS_GRAYSCALE : JCS_YCbCr);

    s.lock->emplace(image);
    ResetProgress();
    const bool palette = !image.IsTrueColor();
    JSAMPARRAY buffer = nullptr;
    // Indices past the colour count come out black rather than reading
    // past the table.
    RgbQuad table[256] = {};
    if (palette) {
        buffer = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                        c.image_width * 3, 1);
        std::memcpy(table, image.ColorTablePtr(), std::size_t(image.GetNumColors()) * 4);
    }
    jpeg_set_quality(&c, GetOption(Opt::JpegQuality), FALSE);
    c.optimize_coding = GetOption(Opt::JpegEntOpt) ? TRUE : FALSE;
    c.smoothing_factor = 0;

    SetTitle("starting compression...");
    jpeg_start_compress(&c, TRUE);
    if (s.metadata)
        WriteMarkers(c, *s.metadata);
    long lastStep = -1;
    while (c.next_scanline < c.image_height) {
        std::uint8_t* in = image.RowPtr(int(c.next_scanline));
        JSAMPROW row = in;
        if (palette) {
            row = buffer[0];
            for (JDIMENSION x = 0; x < c.image_width; ++x) {
                const RgbQuad& e = table[in[x]];
                row[3 * x] = e.blue;
                row[3 * x + 1] = e.green;
                row[3 * x + 2] = e.red;
            }
        }
        jpeg_write_scanlines(&c, &row, 1);
        const long step = long(c.next_scanline / 32);
        if (step != lastStep) {
            lastStep = step;
            if (!ProgressStep(long(c.next_scanline), long(c.image_height))) {
                s.fault = Fault::Quiet;
                return false;
            }
        }
    }
    SetTitle("finishing compression...");
    jpeg_finish_compress(&c);
    return true;
}

// Ends a session whatever happened: the library object goes first, then
// the file (when the session owns it) and the lock.
void EndSession(Session& s, bool closeFile) {
    DestroyLibrary(s);
    if (closeFile && s.image) {
        if (s.image->fileHandle == s.file)
            s.image->fileHandle = nullptr;
        if (s.file)
            std::fclose(s.file);
        s.file = nullptr;
    }
    UnlockImage(s);
}

} // namespace

int ProbeJpeg(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t head[2];
    return file.ReadExact(head, sizeof head) && head[0] == 0xFF && head[1] == 0xD8 ? FT_JPEG : 0;
}

int ProbeJpegHeader(DIBImage& image) {
    std::FILE* f = image.fileName ? std::fopen(image.fileName, "rb") : nullptr;
    if (!f)
        return FT_CANNOT_OPEN;
    Session s{};
    s.job = Job::Probe;
    s.file = f;
    InstallHandlers(s, JpegPreviewErrorExit, JpegPreviewEmitMessage);
    bool ok = Guarded(s, DecodeBody);
    if (ok) {
        image.probedWidth = std::int32_t(std::min<JDIMENSION>(s.dinfo.image_width, INT32_MAX));
        image.probedHeight = std::int32_t(std::min<JDIMENSION>(s.dinfo.image_height, INT32_MAX));
        // Orientations 5 to 8 turn the picture a quarter when it is read.
        if (AutoOrientOn() && s.orientation >= 5 && s.orientation <= 8)
            std::swap(image.probedWidth, image.probedHeight);
    }
    DestroyLibrary(s);
    std::fclose(f);
    return ok ? FT_JPEG : 0;
}

int ReadJpeg(DIBImage& image) {
    if (!image.OpenForRead(false)) {
        WarnBox("Cannot open:\n\n%s", image.fileName);
        return 0;
    }
    image.SetFileType(FT_JPEG);
    // The library asks for the data 4 KiB at a time; a larger buffer of the
    // stream's serves those from few reads of the system. The stream is
    // closed before this frame ends.
    const std::unique_ptr<char[]> streamBuffer(new (std::nothrow) char[kStreamBufferBytes]);
    if (streamBuffer)
        std::setvbuf(image.fileHandle, streamBuffer.get(), _IOFBF, kStreamBufferBytes);
    Session s{};
    s.job = Job::Read;
    s.image = &image;
    s.file = image.fileHandle;
    std::optional<DibLock> lock;
    s.lock = &lock;
    s.setup = NormalSetup();
    InstallHandlers(s, JpegErrorExit, JpegEmitMessage);
    activeRead = &s;
    const bool ok = Guarded(s, DecodeBody);
    activeRead = nullptr;
    if (!s.cleaned) {
        EndSession(s, true);
        ResetProgress();
    }
    if (ok) {
        // Four-colour pictures are reduced after the decode.
        if (s.cmyk && s.setup.quantize && QuantizeAfterRead(image, true) == kQuantizeFailed)
            ReportNoMemory();
        // Once turned, the kept block says the picture stands upright.
        if (AutoOrientOn() && s.orientation != 1 && ApplyOrientation(image, s.orientation))
            MarkExifUpright(image.metadata); // without memory: as read
        return 1;
    }
    // A library error has shown its message and leaves the rows decoded so
    // far; the other faults leave no picture.
    switch (s.fault) {
    case Fault::Short:
        ReportShortFile(image.fileName);
        break;
    case Fault::NoMemory:
        ReportNoMemory();
        break;
    default:
        break;
    }
    if (s.fault != Fault::Library && s.fault != Fault::Quiet)
        image.AttachDib(DibBlock());
    return 0;
}

int ReadJpegPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    if (!file)
        return 2;
    Session s{};
    s.job = Job::Preview;
    s.image = &image;
    s.file = file;
    std::optional<DibLock> lock;
    s.lock = &lock;
    InstallHandlers(s, JpegPreviewErrorExit, JpegPreviewEmitMessage);
    // Fixed fast choices; the scale follows from the header.
    s.setup.quantize = GetOption(Opt::NeedQuantizeRead) != 0;
    s.setup.systemColors = GetOption(Opt::UseSysPalette) != 0;
    s.setup.colors = 256;
    s.setup.twoPass = true;
    s.setup.dither = JDITHER_FS;
    s.setup.fancyUpsampling = false;
    s.setup.dct = JDCT_IFAST;
    s.setup.grayscale = GetOption(Opt::ImagePreviewGray) != 0;
    s.previewWidth = maxWidth;
    s.previewHeight = maxHeight;
    const bool ok = Guarded(s, DecodeBody);
    EndSession(s, false);
    if (!ok) {
        image.Clear();
        return 2;
    }
    if (s.cmyk && s.setup.quantize)
        QuantizeAfterRead(image, false);
    if (AutoOrientOn())
        ApplyOrientation(image, s.orientation);
    image.ShrinkToFit(maxWidth, maxHeight);
    return s.warned ? 1 : 0;
}

int WriteJpeg(DIBImage& image) {
    std::FILE* f = image.fileHandle;
    if (!f) {
        WarnBox("Cannot create:\n\n%s", image.fileName);
        return 0;
    }
    if (!image.Block()) {
        image.CloseFile();
        ReportNoMemory();
        return 0;
    }
    const MetadataBlocks metadata = MetadataForSave(image, GetOption(Opt::SaveJpegGS) != 0);
    Session s{};
    s.job = Job::Write;
    s.image = &image;
    s.file = f;
    s.metadata = &metadata;
    std::optional<DibLock> lock;
    s.lock = &lock;
    InstallHandlers(s, JpegErrorExitWrite, JpegEmitMessageWrite);
    activeWrite = &s;
    bool ok = Guarded(s, EncodeBody);
    activeWrite = nullptr;
    if (!s.cleaned) {
        DestroyLibrary(s);
        UnlockImage(s);
        ResetProgress();
        image.fileHandle = nullptr;
        if (std::fclose(f) != 0 && ok) {
            // The library flushed and checked its output; a failing close
            // still loses data and is reported in the library's words.
            s.err.msg_code = JERR_FILE_WRITE;
            char text[JMSG_LENGTH_MAX];
            (*s.err.format_message)(reinterpret_cast<j_common_ptr>(&s.cinfo), text);
            WarnBox("%s", text);
            ok = false;
        }
    }
    return ok ? 1 : 0;
}

void AbortJpegRead(DIBImage& image) {
    Session* s = activeRead;
    if (!s || s->image != &image || s->cleaned)
        return;
    s->cleaned = true;
    EndSession(*s, true);
    // A cancelled load keeps the rows decoded so far (none while a
    // progressive file's scans are still being read).
    ResetProgress();
}

void AbortJpegWrite(DIBImage& image) {
    Session* s = activeWrite;
    if (!s || s->image != &image || s->cleaned)
        return;
    s->cleaned = true;
    EndSession(*s, true);
    ResetProgress();
}
