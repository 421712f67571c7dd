/*
 * Loads dav1d on first use and decodes one AV1 frame from the caller's buffer, which
 * dav1d_data_wrap wraps without copying. DecodeStill feeds the data and polls for a picture in a
 * single loop. It then describes the decoded planes as ycbcr::Planes, with the sequence header's
 * matrix and range, and hands them to the callback before releasing the picture. The callback must
 * finish with the planes before it returns, since they point into the decoder's memory.
 */
#include "formats/heif_av1.h"

#include "formats/codec_library.h"

#include <dav1d/dav1d.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace heifav1 {

namespace {

#define DAV1D_FUNCTIONS(F) \
    F(dav1d_default_settings) \
    F(dav1d_open) \
    F(dav1d_close) \
    F(dav1d_data_wrap) \
    F(dav1d_data_unref) \
    F(dav1d_send_data) \
    F(dav1d_get_picture) \
    F(dav1d_picture_unref)

struct Dav1dApi {
    DAV1D_FUNCTIONS(CODEC_FUNCTION)
};

const Dav1dApi* dav1d = nullptr;

// Binding runs once per process; when the library cannot be opened and bound, dav1d stays null and
// every DecodeStill returns false.
bool Dav1dLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        static Dav1dApi api;
        void* library = codec::OpenLibrary({"libdav1d.so.6"});
        if (library DAV1D_FUNCTIONS(CODEC_BIND))
            dav1d = &api;
    });
    return dav1d != nullptr;
}

// The file's bytes stay the caller's: nothing to free.
void KeepData(const std::uint8_t*, void*) {}

// Calls while waiting for the one frame (in all, and after the last byte
// was sent): a stream that never gives it is abandoned.
constexpr int kMaxCalls = 1 << 16;
constexpr int kMaxIdle = 64;

} // namespace

bool DecodeStill(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                 const std::function<void(const ycbcr::Planes&, const ycbcr::StreamColour&)>& use) {
    if (!data || size == 0 || !Dav1dLoaded())
        return false;
    Dav1dSettings settings;
    dav1d->dav1d_default_settings(&settings);
    settings.n_threads = 0;       // one for each processor
    settings.max_frame_delay = 1; // one frame: no frames in flight
    settings.all_layers = 0;      // the highest spatial layer only
    // dav1d takes the limit as an unsigned 32-bit count, so a larger maxPixels is clamped:
    // 5,000,000,000 becomes 4,294,967,295.
    settings.frame_size_limit = unsigned(std::min<std::uint64_t>(maxPixels, 0xFFFFFFFFu));
    Dav1dContext* context = nullptr;
    if (dav1d->dav1d_open(&context, &settings) < 0 || !context)
        return false;
    Dav1dData input;
    std::memset(&input, 0, sizeof input);
    Dav1dPicture picture;
    std::memset(&picture, 0, sizeof picture);
    bool have = false, failed = dav1d->dav1d_data_wrap(&input, data, size, KeepData, nullptr) < 0;
    // A send that returns EAGAIN leaves the rest in input for a later turn. Once input.sz reaches
    // zero all bytes were taken, and only idle polls count from then on. calls is tested only when
    // get_picture answers EAGAIN.
    for (int calls = 0, idle = 0; !failed && !have; ++calls) {
        if (input.sz > 0) {
            const int sent = dav1d->dav1d_send_data(context, &input);
            // Any other send error leaves the loop with have still false.
            if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
                break;
        }
        const int got = dav1d->dav1d_get_picture(context, &picture);
        if (got == 0)
            have = true;
        else if (got != DAV1D_ERR(EAGAIN))
            failed = true;
        else if ((input.sz == 0 && ++idle > kMaxIdle) || calls > kMaxCalls)
            failed = true; // all of it sent and no picture comes
    }
    dav1d->dav1d_data_unref(&input); // what the decoder did not take (nothing once all is sent)
    bool used = false;
    if (have) {
        const Dav1dPictureParameters& p = picture.p;
        ycbcr::Planes planes;
        planes.width = p.w;
        planes.height = p.h;
        planes.bits = p.bpc;
        const int bytes = p.bpc > 8 ? 2 : 1;
        const bool grey = p.layout == DAV1D_PIXEL_LAYOUT_I400;
        planes.chromaShiftX =
            p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.layout == DAV1D_PIXEL_LAYOUT_I422;
        planes.chromaShiftY = p.layout == DAV1D_PIXEL_LAYOUT_I420;
        // Chroma sizes round up: a 7 by 5 picture in 4:2:0 gives chroma planes of 4 by 3.
        const int cw = (p.w + planes.chromaShiftX) >> planes.chromaShiftX;
        const int ch = (p.h + planes.chromaShiftY) >> planes.chromaShiftY;
        planes.y = {static_cast<const std::uint8_t*>(picture.data[0]), picture.stride[0], p.w, p.h};
        if (!grey) {
            planes.cb = {static_cast<const std::uint8_t*>(picture.data[1]), picture.stride[1], cw,
                         ch};
            // dav1d keeps a single stride for both chroma planes, in stride[1].
            planes.cr = {static_cast<const std::uint8_t*>(picture.data[2]), picture.stride[1], cw,
                         ch};
        }
        ycbcr::StreamColour colour;
        if (picture.seq_hdr) {
            colour.matrix = int(picture.seq_hdr->mtrx);
            colour.fullRange = picture.seq_hdr->color_range != 0;
        }
        // Pictures deeper than 12 bits, of no size, or with a plane missing are not handed on.
        if (p.w > 0 && p.h > 0 && (bytes == 1 || p.bpc <= 12) && planes.y.data &&
            (grey || (planes.cb.data && planes.cr.data))) {
            use(planes, colour);
            used = true;
        }
        // The planes are released here, so use sees them only during its call; used tells whether
        // use was called, not how it fared.
        dav1d->dav1d_picture_unref(&picture);
    }
    dav1d->dav1d_close(&context);
    return used;
}

} // namespace heifav1
