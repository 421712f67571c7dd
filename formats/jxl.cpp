// JPEG XL files through libjxl: the first frame (an animation's first frame
// as shown), turned by its orientation, alpha composited over the
// background colour, deep samples rounded to 8 bits by the library. Read
// only.
#include "formats/decoded_picture.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "services/longop.h"
#include "settings/settings.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "formats/codec_library.h"

#include <cstring>
#include <mutex>

#include <string>
#include <vector>

namespace {

// CODEC_FUNCTION expands each name into a JxlApi member and CODEC_BIND binds it in JxlLoaded, so
// one list keeps declaration and binding in step.
#define JXL_DECODER_FUNCTIONS(F) \
    F(JxlDecoderCloseInput) \
    F(JxlDecoderCreate) \
    F(JxlDecoderDestroy) \
    F(JxlDecoderGetBasicInfo) \
    F(JxlDecoderProcessInput) \
    F(JxlDecoderSetImageOutCallback) \
    F(JxlDecoderSetInput) \
    F(JxlDecoderSetParallelRunner) \
    F(JxlDecoderSubscribeEvents)
#define JXL_THREAD_FUNCTIONS(F) \
    F(JxlThreadParallelRunner) \
    F(JxlThreadParallelRunnerCreate) \
    F(JxlThreadParallelRunnerDefaultNumWorkerThreads) \
    F(JxlThreadParallelRunnerDestroy)

struct JxlApi {
    JXL_DECODER_FUNCTIONS(CODEC_FUNCTION)
    JXL_THREAD_FUNCTIONS(CODEC_FUNCTION)
};

// libjxl and its thread pool, opened when a JPEG XL picture is first read.
const JxlApi* jxl = nullptr;

// Only the first call tries to open the libraries; jxl is set only when both bound, so after a
// failure every call returns false without retrying.
bool JxlLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        static JxlApi api;
        void* library = codec::OpenLibrary({"libjxl.so.0.7"});
        const bool decoder = library JXL_DECODER_FUNCTIONS(CODEC_BIND);
        library = codec::OpenLibrary({"libjxl_threads.so.0.7"});
        if (decoder && library JXL_THREAD_FUNCTIONS(CODEC_BIND))
            jxl = &api;
    });
    return jxl != nullptr;
}

using decoded::Fault;

// A bare code stream, or the container's signature box.
bool IsJxl(const std::uint8_t* head, std::size_t size) {
    static const std::uint8_t container[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size >= 2 && head[0] == 0xFF && head[1] == 0x0A)
        return true;
    return size >= sizeof container && std::memcmp(head, container, sizeof container) == 0;
}

// Shared with OnPixels through the decoder's opaque pointer; width, height and alpha are filled in
// on the basic-info event, before any pixels arrive.
struct ReadState {
    DIBImage* image = nullptr;
    bool silent = false;
    bool alpha = false;
    int width = 0, height = 0;
    ColorValue background = 0;
};

// Rows of pixels as the decoder's threads finish them; each call writes
// its own pixels.
void OnPixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    auto& s = *static_cast<ReadState*>(opaque);
    // The count test is written as a subtraction so x plus count cannot overflow. Example: width
    // 100, x 90, count 20 is dropped, as 20 exceeds 10.
    if (y >= std::size_t(s.height) || x >= std::size_t(s.width) || count > std::size_t(s.width) - x)
        return;
    // Three bytes per destination pixel, so pixel x starts at byte 3 * x.
    decoded::PutRow8(static_cast<const std::uint8_t*>(pixels),
                     s.image->RowPtr(int(y)) + 3 * x, int(count), s.alpha, s.background);
}

// The signature is checked before the library is loaded; the buffer must outlive every
// ProcessInput call, since the decoder reads from it.
Fault Decode(ReadState& s, std::FILE* file) {
    std::vector<std::uint8_t> data;
    if (!decoded::ReadRest(file, data))
        return Fault::NoMemory;
    if (!IsJxl(data.data(), data.size()))
        return data.size() < 12 ? Fault::Short : Fault::Corrupt;
    if (!JxlLoaded())
        return Fault::Unsupported;
    DIBImage& image = *s.image;
    image.SetFileType(FT_JXL);
    // Read once before decoding, so every row is composited over the same colour.
    s.background = GetBackgroundColorSetting();
    JxlDecoder* dec = jxl->JxlDecoderCreate(nullptr);
    if (!dec)
        return Fault::NoMemory;
    // Optional: without a runner the decoder is simply left without one.
    void* runner = jxl->JxlThreadParallelRunnerCreate(nullptr, jxl->JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (runner)
        jxl->JxlDecoderSetParallelRunner(dec, jxl->JxlThreadParallelRunner, runner);
    jxl->JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    jxl->JxlDecoderSetInput(dec, data.data(), data.size());
    Fault fault = Fault::None;
    // locked pairs one Unlock with a successful Lock; done stops the loop at the first full frame.
    bool locked = false, done = false;
    if (!s.silent)
        ResetProgress();
    while (fault == Fault::None && !done) {
        const JxlDecoderStatus status = jxl->JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (jxl->JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) {
                fault = Fault::Corrupt;
                break;
            }
            // The size as shown (the decoder turns the picture itself).
            s.width = int(info.xsize);
            s.height = int(info.ysize);
            // The claimed dimensions are checked against the file's byte count before anything is
            // allocated.
            if (!decoded::ClaimFitsData(info.xsize, info.ysize, data.size())) {
                fault = Fault::TooLarge;
                break;
            }
            s.alpha = info.alpha_bits > 0;
            // OnPixels writes through RowPtr, so the image is created and locked before the output
            // callback is registered.
            if (!image.Create(s.width, s.height, true, nullptr, 0, 0) || !image.Lock()) {
                fault = Fault::NoMemory;
                break;
            }
            locked = true;
            image.SetSourceSize(s.width, s.height);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // Eight-bit samples make the library round deeper ones; a fourth channel is asked for
            // only with alpha, matching what OnPixels hands PutRow8.
            const JxlPixelFormat format = {s.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
            // A buffer request before basic info has set up the image counts as corrupt.
            if (!locked || jxl->JxlDecoderSetImageOutCallback(dec, &format, OnPixels, &s) != JXL_DEC_SUCCESS)
                fault = Fault::Corrupt;
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            done = true; // the first frame is the picture
            break;
        case JXL_DEC_SUCCESS:
            fault = Fault::Corrupt; // ended without a frame
            break;
        case JXL_DEC_NEED_MORE_INPUT:
            // The whole file was given, so needing more means it was cut short.
            fault = Fault::Short;
            break;
        case JXL_DEC_ERROR:
            fault = Fault::Corrupt;
            break;
        // Other statuses are not acted on; the loop calls ProcessInput again.
        default:
            break;
        }
    }
    if (fault == Fault::None && !s.silent)
        ProgressStepNoAbort(1, 1);
    if (locked)
        image.Unlock();
    // The decoder is destroyed before the runner it was given.
    jxl->JxlDecoderDestroy(dec);
    if (runner)
        jxl->JxlThreadParallelRunnerDestroy(runner);
    return fault;
}

} // namespace

// A matching head gives FT_JXL even without the library; the probed size is set only when basic
// info decodes from the first 256 bytes.
int ProbeJxl(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t head[256];
    const std::size_t n = file.Read(head, sizeof head);
    if (!IsJxl(head, n))
        return 0;
    if (!JxlLoaded())
        return FT_JXL;
    if (JxlDecoder* dec = jxl->JxlDecoderCreate(nullptr)) {
        jxl->JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO);
        jxl->JxlDecoderSetInput(dec, head, n);
        // Tells the decoder these bytes are all it gets.
        jxl->JxlDecoderCloseInput(dec);
        JxlBasicInfo info;
        if (jxl->JxlDecoderProcessInput(dec) == JXL_DEC_BASIC_INFO &&
            jxl->JxlDecoderGetBasicInfo(dec, &info) == JXL_DEC_SUCCESS && info.xsize <= 0x7FFFFFFF &&
            info.ysize <= 0x7FFFFFFF) {
            image.probedWidth = std::int32_t(info.xsize);
            image.probedHeight = std::int32_t(info.ysize);
        }
        jxl->JxlDecoderDestroy(dec);
    }
    return FT_JXL;
}

int ReadJxl(DIBImage& image) {
    if (!image.OpenForRead(false))
        return 0;
    ReadState s;
    s.image = &image;
    const Fault fault = Decode(s, image.fileHandle);
    // Closed before the result is reported; only Unsupported adds a message.
    image.CloseFile();
    return decoded::FinishFileRead(image, fault, "JPEG XL",
                                   fault == Fault::Unsupported
                                       ? "the library libjxl.so.0.7 is not installed"
                                       : "");
}

int ReadJxlPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    if (!file)
        return 2;
    std::uint8_t head[12];
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    // Seeks back over the signature so Decode reads from the original position; a missing file, a
    // wrong head or a failed seek give 2.
    if (!IsJxl(head, n) || std::fseek(file, -long(n), SEEK_CUR) != 0)
        return 2;
    ReadState s;
    s.image = &image;
    // silent makes Decode skip its progress calls.
    s.silent = true;
    return decoded::FinishPreview(image, Decode(s, file), maxWidth, maxHeight);
}

// The library cannot be stopped inside a decode: nothing to release.
void AbortJxlRead(DIBImage&) {}
