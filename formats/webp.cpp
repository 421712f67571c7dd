// WebP files through libwebp: lossy and lossless pictures, alpha composited
// over the background colour, and the first frame of an animation. Written
// lossy at the JPEG quality setting, or lossless when WebpLossless is on.
// The EXIF block and the colour profile (EXIF and ICCP chunks) are kept
// with the picture and written back.
#include "formats/decoded_picture.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/metadata.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using decoded::Fault;

// Bytes fed to the incremental decoder between progress steps.
constexpr std::size_t kFeedBytes = 256 * 1024;

// Matches only when the buffer holds at least 12 bytes, the RIFF tag sits at offset 0 and the WEBP
// form tag at offset 8, so a shorter head never counts as WebP.
bool IsWebp(const std::uint8_t* head, std::size_t size) {
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// The file ends before the RIFF container says it does.
bool Cut(const std::vector<std::uint8_t>& data) {
    if (data.size() < 12)
        return true;
    // The 32-bit size field at offset 4 counts the bytes after the first 8, so the sum is taken in
    // 64 bits to keep a size near 4 GiB from wrapping. For example, a field of 1000 with 900 bytes
    // read gives 1008 > 900, which means the file is cut.
    return std::uint64_t(codec::Le32(data.data() + 4)) + 8 > data.size();
}

// Carries the target picture and the read mode through Decode, ReadFirstFrame and ReadStill.
// `detail` is the extra text handed to FinishFileRead. `silent` is set only by the preview, which
// then shows no progress and keeps no metadata.
struct ReadState {
    DIBImage* image = nullptr;
    bool silent = false;
    // Only ReadStill scales to this box; the first frame of an animation is always read at canvas
    // size.
    int maxWidth = 0, maxHeight = 0; // the preview's box (0: full size)
    std::string detail;
};

// The first frame of an animation: decoded alone and put on a canvas of the
// background colour at its offset.
Fault ReadFirstFrame(ReadState& s, const std::vector<std::uint8_t>& data) {
    WebPData whole = {data.data(), data.size()};
    WebPDemuxState state;
    // The partial demuxer also accepts incomplete data. A failure while the header is still being
    // parsed, or in a file shorter than its RIFF size, counts as Short rather than Corrupt.
    WebPDemuxer* demux = WebPDemuxPartial(&whole, &state);
    if (!demux)
        return state == WEBP_DEMUX_PARSING_HEADER || Cut(data) ? Fault::Short : Fault::Corrupt;
    const int canvasW = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    const int canvasH = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    WebPIterator frame;
    // Demuxer frame numbers start at 1, so this is the first frame.
    if (!WebPDemuxGetFrame(demux, 1, &frame)) {
        WebPDemuxDelete(demux);
        return Cut(data) ? Fault::Short : Fault::Corrupt;
    }
    Fault fault = Fault::None;
    int fw = 0, fh = 0;
    std::uint8_t* rgba = nullptr;
    // The canvas size is checked against the file's byte count before any canvas is allocated.
    if (!decoded::ClaimFitsData(std::uint64_t(canvasW), std::uint64_t(canvasH), data.size()))
        fault = Fault::TooLarge;
    else if (frame.x_offset + frame.width > canvasW || frame.y_offset + frame.height > canvasH)
        fault = Fault::Corrupt; // the demuxer refuses such frames already
    else if (!(rgba = WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &fw, &fh)) ||
             fw != frame.width || fh != frame.height)
        fault = Cut(data) ? Fault::Short : Fault::Corrupt;
    if (fault == Fault::None) {
        DIBImage& image = *s.image;
        const ColorValue bg = GetBackgroundColorSetting();
        // The canvas is 3 bytes per pixel in blue, green, red order, and it must be locked before
        // RowPtr is used.
        if (!image.Create(canvasW, canvasH, true, nullptr, 0, 0) || !image.Lock()) {
            fault = Fault::NoMemory;
        } else {
            image.SetSourceSize(canvasW, canvasH);
            // Each row is first filled with the background colour. The frame's row is then
            // composited at `x_offset`, so canvas rows above or below the frame stay plain
            // background.
            for (int y = 0; y < canvasH; ++y) {
                std::uint8_t* row = image.RowPtr(y);
                for (int x = 0; x < canvasW; ++x) {
                    row[3 * x] = std::uint8_t(BlueOf(bg));
                    row[3 * x + 1] = std::uint8_t(GreenOf(bg));
                    row[3 * x + 2] = std::uint8_t(RedOf(bg));
                }
                const int fy = y - frame.y_offset;
                if (fy >= 0 && fy < fh)
                    decoded::PutRow8(rgba + 4 * std::size_t(fy) * std::size_t(fw),
                                     row + 3 * std::size_t(frame.x_offset), fw, true, bg);
            }
            image.Unlock();
        }
    }
    // This cleanup runs on every path once the iterator is held; `rgba` is still null when
    // decoding never ran.
    WebPFree(rgba);
    WebPDemuxReleaseIterator(&frame);
    WebPDemuxDelete(demux);
    return fault;
}

// A still picture: decoded a piece of the file at a time (so the progress
// shows and a cancel stops it), straight into the picture's rows when it
// has no alpha.
Fault ReadStill(ReadState& s, const std::vector<std::uint8_t>& data,
                const WebPBitstreamFeatures& features) {
    DIBImage& image = *s.image;
    int w = features.width, h = features.height;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return Fault::NoMemory;
    // Scaling is switched on only when FitWithin gives a size different from the stored one. The
    // picture is then created at the scaled size, while SetSourceSize records the original.
    if (s.maxWidth > 0) {
        decoded::FitWithin(features.width, features.height, s.maxWidth, s.maxHeight, w, h);
        if (w != features.width || h != features.height) {
            config.options.use_scaling = 1;
            config.options.scaled_width = w;
            config.options.scaled_height = h;
        }
    }
    config.options.use_threads = 1;
    if (!image.Create(w, h, true, nullptr, 0, 0) || !image.Lock())
        return Fault::NoMemory;
    image.SetSourceSize(features.width, features.height);
    std::vector<std::uint8_t> rgba;
    const bool alpha = features.has_alpha != 0;
    WebPDecBuffer& out = config.output;
    out.is_external_memory = 1;
    // Without alpha, the decoder writes straight into the picture's memory (external memory, BGR
    // to match the 3-byte layout), so no second buffer or copy is needed.
    if (!alpha) {
        // Bottom-up rows: the decoder writes them flipped.
        out.colorspace = MODE_BGR;
        config.options.flip = 1;
        out.u.RGBA.rgba = image.BitsPtr();
        out.u.RGBA.stride = int(image.GetRowBytes());
        out.u.RGBA.size = image.GetBitsSize();
    } else {
        // With alpha, a separate RGBA buffer is decoded into and composited afterwards. `resize`
        // may throw on a huge picture, which is reported as NoMemory after unlocking.
        try {
            rgba.resize(4 * std::size_t(w) * std::size_t(h));
        } catch (...) {
            image.Unlock();
            return Fault::NoMemory;
        }
        out.colorspace = MODE_RGBA;
        out.u.RGBA.rgba = rgba.data();
        out.u.RGBA.stride = 4 * w;
        out.u.RGBA.size = rgba.size();
    }
    Fault fault = Fault::None;
    // Created with no data; the bytes are fed in by WebPIAppend below.
    WebPIDecoder* idec = WebPIDecode(nullptr, 0, &config);
    if (!idec) {
        image.Unlock();
        return Fault::NoMemory;
    }
    if (!s.silent)
        ResetProgress();
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    // The decoder is fed 256 KiB at a time while it reports SUSPENDED, meaning it wants more
    // bytes, and it stops at OK or at any error. Progress is counted in KiB with one added to the
    // total, so the total is never zero. For a 600 KiB file the steps are 256, 512 and 600 of 601.
    for (std::size_t at = 0; at < data.size() && status == VP8_STATUS_SUSPENDED;) {
        const std::size_t n = std::min(kFeedBytes, data.size() - at);
        status = WebPIAppend(idec, data.data() + at, n);
        at += n;
        if (!codec::Progress(s.silent, long(at / 1024), long(data.size() / 1024) + 1)) {
            fault = Fault::Cancel;
            break;
        }
    }
    WebPIDelete(idec);
    // Still SUSPENDED after every byte was fed means the file ended early, so it counts as Short
    // like NOT_ENOUGH_DATA.
    if (fault == Fault::None && status != VP8_STATUS_OK)
        fault = status == VP8_STATUS_SUSPENDED || status == VP8_STATUS_NOT_ENOUGH_DATA
                    ? Fault::Short
                    : status == VP8_STATUS_OUT_OF_MEMORY ? Fault::NoMemory : Fault::Corrupt;
    // Each RGBA row is composited over the background colour into the 3-byte picture row.
    if (fault == Fault::None && alpha) {
        const ColorValue bg = GetBackgroundColorSetting();
        for (int y = 0; y < h; ++y)
            decoded::PutRow8(rgba.data() + 4 * std::size_t(y) * std::size_t(w), image.RowPtr(y), w,
                             true, bg);
    }
    image.Unlock();
    return fault;
}

// The EXIF block and colour profile of an extended file, kept with the
// picture (the pixels stay as stored: WebP viewers do not turn them by the
// EXIF orientation).
void KeepChunks(DIBImage& image, const std::vector<std::uint8_t>& data) {
    WebPData whole = {data.data(), data.size()};
    // The full demuxer fails on incomplete data, and then the metadata is simply not kept.
    WebPDemuxer* demux = WebPDemux(&whole);
    if (!demux)
        return;
    // The flags come from the extended header; chunk index 1 is the first chunk with that tag.
    const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        KeepExif(image.metadata, chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        KeepIcc(image.metadata, chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
}

// Reads from the file's current position to its end, so the preview first seeks back over the
// bytes it checked. A failing ReadRest is reported as NoMemory.
Fault Decode(ReadState& s, std::FILE* file) {
    std::vector<std::uint8_t> data;
    if (!decoded::ReadRest(file, data))
        return Fault::NoMemory;
    // A file too short for the signature is Short rather than Corrupt.
    if (data.size() < 12)
        return Fault::Short;
    if (!IsWebp(data.data(), data.size()))
        return Fault::Corrupt;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        return Fault::Short;
    if (status != VP8_STATUS_OK) {
        s.detail = "its header cannot be read";
        return Fault::Corrupt;
    }
    s.image->SetFileType(FT_WEBP);
    Fault fault;
    // The animated path checks the canvas size against the data inside ReadFirstFrame; the still
    // path checks the stored size here.
    if (features.has_animation)
        fault = ReadFirstFrame(s, data);
    else if (!decoded::ClaimFitsData(std::uint64_t(features.width), std::uint64_t(features.height),
                                     data.size()))
        fault = Fault::TooLarge;
    else
        fault = ReadStill(s, data, features);
    // Metadata is kept only on a successful full read, never for a silent preview.
    if (fault == Fault::None && !s.silent)
        KeepChunks(*s.image, data);
    return fault;
}

// ---- Writing --------------------------------------------------------------

int OnWrite(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* file = static_cast<std::FILE*>(picture->custom_ptr);
    // The writer callback must return nonzero on success; an empty block counts as written.
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// A zero from ProgressStep makes libwebp stop encoding with VP8_ENC_ERROR_USER_ABORT, which
// WriteWebp treats as a quiet cancel.
int OnProgress(int percent, const WebPPicture*) { return ProgressStep(percent, 100); }

// The encoded picture with the EXIF and ICCP chunks, written to `file`.
bool WriteWithChunks(const WebPMemoryWriter& memory, const MetadataBlocks& metadata,
                     std::FILE* file) {
    const WebPData bitstream = {memory.mem, memory.size};
    // The mux is made without copying the bitstream, so `memory` must stay alive until the mux is
    // deleted; the caller clears it only afterwards. The chunks below are copied.
    WebPMux* mux = WebPMuxCreate(&bitstream, 0);
    if (!mux)
        return false;
    bool ok = true;
    if (!metadata.exif.empty()) {
        const WebPData exif = {metadata.exif.data(), metadata.exif.size()};
        ok = WebPMuxSetChunk(mux, "EXIF", &exif, 1) == WEBP_MUX_OK;
    }
    if (ok && !metadata.icc.empty()) {
        const WebPData icc = {metadata.icc.data(), metadata.icc.size()};
        ok = WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK;
    }
    // Starting from null lets WebPDataClear run on every path, even when assembly was never
    // reached.
    WebPData assembled = {nullptr, 0};
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    ok = ok && std::fwrite(assembled.bytes, 1, assembled.size, file) == assembled.size;
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return ok;
}

} // namespace

// Returns FT_CANNOT_OPEN, 0 for a file that is not WebP, or FT_WEBP. The probed size is set only
// when WebPGetInfo can read it from the first 64 bytes.
int ProbeWebp(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t head[64];
    const std::size_t n = file.Read(head, sizeof head);
    if (!IsWebp(head, n))
        return 0;
    int w = 0, h = 0;
    if (WebPGetInfo(head, n, &w, &h)) {
        image.probedWidth = w;
        image.probedHeight = h;
    }
    return FT_WEBP;
}

int ReadWebp(DIBImage& image) {
    if (!image.OpenForRead(false))
        return 0;
    ReadState s;
    s.image = &image;
    const Fault fault = Decode(s, image.fileHandle);
    image.CloseFile();
    // A cancelled read leaves a partly filled picture, so it is cleared before FinishFileRead
    // reports the fault.
    if (fault == Fault::Cancel)
        image.Clear();
    return decoded::FinishFileRead(image, fault, "WebP", s.detail);
}

int ReadWebpPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    // Returns 2 for a missing file or a head that is not WebP. The seek back puts the 12 checked
    // bytes in front of Decode's ReadRest again.
    if (!file)
        return 2;
    std::uint8_t head[12];
    if (std::fread(head, 1, 12, file) != 12 || !IsWebp(head, 12) || std::fseek(file, -12, SEEK_CUR) != 0)
        return 2;
    ReadState s;
    s.image = &image;
    s.silent = true;
    s.maxWidth = maxWidth;
    s.maxHeight = maxHeight;
    return decoded::FinishPreview(image, Decode(s, file), maxWidth, maxHeight);
}

// Needs `fileHandle` already open. Every path after this check closes the file, and the function
// returns 1 only when encoding, writing and closing all succeed.
int WriteWebp(DIBImage& image) {
    if (!image.fileHandle)
        return 0;
    const char* path = image.fileName ? image.fileName : "";
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        image.CloseFile();
        WarnBox("Error writing:\n\n%s", path);
        return 0;
    }
    const bool lossless = GetOption(Opt::WebpLossless) != 0;
    config.lossless = lossless ? 1 : 0;
    // Lossy quality reuses the JPEG setting clamped to 0..100. `exact` stops the lossless encoder
    // from altering colour values where alpha is zero.
    config.quality = float(std::clamp(GetOption(Opt::JpegQuality), 0, 100));
    if (lossless)
        config.exact = 1;
    // The library's analysis (and, for lossless, its transform search) then
    // runs on a second processor; the file written is the same.
    config.thread_level = 1;
    if (!image.Lock()) {
        image.CloseFile();
        ReportNoMemory();
        return 0;
    }
    const int w = image.Width(), h = image.Height();
    picture.width = w;
    picture.height = h;
    // Lossless encoding works on ARGB, while lossy encoding takes the YUV form the import builds.
    picture.use_argb = lossless ? 1 : 0;
    bool ok;
    if (image.IsTrueColor()) {
        // The rows lie bottom-up: the top one with a negative stride.
        ok = WebPPictureImportBGR(&picture, image.RowPtr(0), -int(image.GetRowBytes())) != 0;
    } else {
        // Palette pictures are expanded through the colour table into a top-down BGR buffer. An
        // index at or past the table's colour count becomes black.
        std::vector<std::uint8_t> bgr;
        ok = true;
        try {
            bgr.resize(3 * std::size_t(w) * std::size_t(h));
        } catch (...) {
            ok = false;
        }
        if (ok) {
            const RgbQuad* table = image.ColorTablePtr();
            const int colors = image.GetNumColors();
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* in = image.RowPtr(y);
                std::uint8_t* out = bgr.data() + 3 * std::size_t(y) * std::size_t(w);
                for (int x = 0; x < w; ++x) {
                    const RgbQuad e = in[x] < colors ? table[in[x]] : RgbQuad{0, 0, 0, 0};
                    out[3 * x] = e.blue;
                    out[3 * x + 1] = e.green;
                    out[3 * x + 2] = e.red;
                }
            }
            ok = WebPPictureImportBGR(&picture, bgr.data(), 3 * w) != 0;
        }
    }
    // The import has already copied the pixels into the WebP picture, so the DIB can be unlocked
    // before encoding.
    image.Unlock();
    if (!ok) {
        WebPPictureFree(&picture);
        image.CloseFile();
        ReportNoMemory();
        return 0;
    }
    // With an EXIF block or a profile to keep, the picture is made in
    // memory and the chunks are put beside it; else it goes straight out.
    const MetadataBlocks metadata = MetadataForSave(image, false);
    const bool extended = !metadata.exif.empty() || !metadata.icc.empty();
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    if (extended) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &memory;
    } else {
        picture.writer = OnWrite;
        picture.custom_ptr = image.fileHandle;
    }
    picture.progress_hook = OnProgress;
    ResetProgress();
    int encoded = WebPEncode(&config, &picture);
    // The error code is read before WebPPictureFree resets the picture.
    WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (encoded && extended) {
        encoded = WriteWithChunks(memory, metadata, image.fileHandle);
        if (!encoded)
            error = VP8_ENC_ERROR_BAD_WRITE;
    }
    WebPMemoryWriterClear(&memory);
    // A failed close counts as a failed write even when encoding succeeded.
    const int closed = std::fclose(image.fileHandle);
    image.fileHandle = nullptr;
    if (encoded && closed == 0)
        return 1;
    // A cancel from the progress hook shows no message.
    if (error == VP8_ENC_ERROR_USER_ABORT)
        return 0;
    if (error == VP8_ENC_ERROR_OUT_OF_MEMORY)
        ReportNoMemory();
    else if (error == VP8_ENC_ERROR_BAD_DIMENSION)
        WarnBox("WebP files hold pictures of at most 16383 x 16383 pixels:\n\n%s", path);
    else
        WarnBox("Error writing:\n\n%s", path);
    return 0;
}

// Nothing outlives a read or write step: the entry points release what
// they hold when the progress step reports the cancel.
void AbortWebpRead(DIBImage&) {}
void AbortWebpWrite(DIBImage&) {}
