/*
 * Decodes one HEIC still picture with libde265, which is opened the first time a decode is asked
 * for and whose functions are bound into one shared table. DecodeStill feeds the hvcC parameter
 * sets into a new decoder, then each length-prefixed NAL unit of the coded data. It then flushes
 * the decoder and runs it until a picture comes out. The picture's planes are handed to the
 * caller's callback before the decoder is freed.
 */
#include "formats/heif_hevc.h"

#include "formats/codec_library.h"

#include <libde265/de265.h>

#include <climits>
#include <mutex>

namespace heifhevc {

namespace {

// The same list expands into the table's members and into the binding condition, so a function
// added here is both declared and bound.
#define DE265_FUNCTIONS(F) \
    F(de265_new_decoder) \
    F(de265_free_decoder) \
    F(de265_push_NAL) \
    F(de265_flush_data) \
    F(de265_decode) \
    F(de265_get_next_picture) \
    F(de265_get_image_plane) \
    F(de265_get_image_width) \
    F(de265_get_image_height) \
    F(de265_get_chroma_format) \
    F(de265_get_bits_per_pixel) \
    F(de265_get_image_full_range_flag) \
    F(de265_get_image_matrix_coefficients)

struct De265Api {
    DE265_FUNCTIONS(CODEC_FUNCTION)
};

// Stays null unless the library opened and every listed function bound; each use of it follows a
// De265Loaded check.
const De265Api* de265 = nullptr;

bool De265Loaded() {
    static std::once_flag once;
    // call_once opens the library at most once even with concurrent callers; a failed open is not
    // tried again.
    std::call_once(once, [] {
        static De265Api api;
        void* library = codec::OpenLibrary({"libde265.so.0"});
        if (library DE265_FUNCTIONS(CODEC_BIND))
            de265 = &api;
    });
    return de265 != nullptr;
}

// At most this many calls of the decoder for the one picture.
constexpr int kMaxCalls = 1 << 20;

// Big-endian value of the first `bytes` bytes, e.g. {0x01, 0x02} with bytes 2 gives 0x0102.
std::uint32_t Be(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v = v << 8 | p[k];
    return v;
}

// The parameter sets of the hvcC body into the decoder; the size of the
// length before each NAL unit of the data (1, 2 or 4), or 0 when the box
// is damaged.
int PushParameterSets(de265_decoder_context* context, const std::uint8_t* config,
                      std::size_t size) {
    // The fixed part of hvcC is 23 bytes: byte 21's low two bits hold the length size minus one,
    // and byte 22 holds the count of arrays. For example 0xFF in byte 21 gives 4.
    if (size < 23)
        return 0;
    const int lengthSize = (config[21] & 3) + 1;
    if (lengthSize == 3)
        return 0;
    const int arrays = config[22];
    std::size_t at = 23;
    for (int a = 0; a < arrays; ++a) {
        // Each array starts with a type byte and a two-byte count; `size - at` cannot wrap because
        // `at` never passes `size`.
        if (size - at < 3)
            return 0;
        const std::uint32_t count = Be(config + at + 1, 2);
        at += 3;
        for (std::uint32_t k = 0; k < count; ++k) {
            if (size - at < 2)
                return 0;
            const std::uint32_t length = Be(config + at, 2);
            at += 2;
            if (length > size - at)
                return 0;
            if (de265->de265_push_NAL(context, config + at, int(length), 0, nullptr) != DE265_OK)
                return 0;
            at += length;
        }
    }
    return lengthSize;
}

} // namespace

bool DecodeStill(const std::uint8_t* config, std::size_t configSize, const std::uint8_t* data,
                 std::size_t size,
                 const std::function<void(const ycbcr::Planes&, const ycbcr::StreamColour&)>& use) {
    // push_NAL takes an int length, so more than INT_MAX bytes is refused.
    if (!config || !data || size == 0 || size > std::size_t(INT_MAX) || !De265Loaded())
        return false;
    de265_decoder_context* context = de265->de265_new_decoder();
    if (!context)
        return false;
    bool ok = false;
    const int lengthSize = PushParameterSets(context, config, configSize);
    if (lengthSize > 0) {
        ok = true;
        // A length prefix or unit cut short by the data's end fails the whole decode.
        for (std::size_t at = 0; ok && at < size;) {
            if (size - at < std::size_t(lengthSize)) {
                ok = false;
                break;
            }
            const std::uint32_t length = Be(data + at, lengthSize);
            at += std::size_t(lengthSize);
            ok = length <= size - at &&
                 de265->de265_push_NAL(context, data + at, int(length), 0, nullptr) == DE265_OK;
            at += length;
        }
    }
    // The flush marks the end of input so the decoder finishes the last picture.
    ok = ok && de265->de265_flush_data(context) == DE265_OK;
    const de265_image* image = nullptr;
    // WAITING_FOR_INPUT_DATA is not an error here. The loop ends at the first picture, a real
    // error, when `more` drops to 0, or after kMaxCalls.
    for (int more = 1, calls = 0; ok && more && !image && calls < kMaxCalls; ++calls) {
        const de265_error e = de265->de265_decode(context, &more);
        if (e != DE265_OK && e != DE265_ERROR_WAITING_FOR_INPUT_DATA)
            ok = false;
        image = de265->de265_get_next_picture(context);
    }
    if (ok && !image)
        image = de265->de265_get_next_picture(context);
    bool used = false;
    if (ok && image) {
        const de265_chroma chroma = de265->de265_get_chroma_format(image);
        ycbcr::Planes planes;
        planes.width = de265->de265_get_image_width(image, 0);
        planes.height = de265->de265_get_image_height(image, 0);
        planes.bits = de265->de265_get_bits_per_pixel(image, 0);
        // 4:2:0 halves chroma both ways, 4:2:2 only across, 4:4:4 neither.
        planes.chromaShiftX = chroma == de265_chroma_420 || chroma == de265_chroma_422;
        planes.chromaShiftY = chroma == de265_chroma_420;
        auto plane = [&](int channel) {
            ycbcr::Plane p;
            int stride = 0;
            p.data = de265->de265_get_image_plane(image, channel, &stride);
            p.stride = stride;
            p.width = de265->de265_get_image_width(image, channel);
            p.height = de265->de265_get_image_height(image, channel);
            return p;
        };
        planes.y = plane(0);
        bool same = true;
        if (chroma != de265_chroma_mono) {
            planes.cb = plane(1);
            planes.cr = plane(2);
            same = de265->de265_get_bits_per_pixel(image, 1) == planes.bits &&
                   de265->de265_get_bits_per_pixel(image, 2) == planes.bits;
        }
        ycbcr::StreamColour colour;
        colour.matrix = de265->de265_get_image_matrix_coefficients(image);
        colour.fullRange = de265->de265_get_image_full_range_flag(image) != 0;
        // The planes belong to the decoder, so `use` runs before the free below.
        if (same && planes.width > 0 && planes.height > 0 && planes.bits >= 8 &&
            planes.bits <= 16) {
            use(planes, colour);
            used = true;
        }
    }
    de265->de265_free_decoder(context);
    return used;
}

} // namespace heifhevc
