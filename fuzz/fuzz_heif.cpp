// The HEIF (AVIF, HEIC) probes, reader and preview reader on arbitrary
// bytes.
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

#include <libheif/heif.h>

namespace {

// The primary picture's size as the file's boxes give it (0 when none).
std::uint64_t ClaimedPixels(const std::uint8_t* data, std::size_t size) {
    std::uint64_t pixels = 0;
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_memory_without_copy(ctx, data, size, nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        pixels = std::uint64_t(heif_image_handle_get_width(handle)) *
                 std::uint64_t(heif_image_handle_get_height(handle));
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool init = (heif_init(nullptr), true);
    (void)init;
    // Small pictures only: the claimed size bounds the work.
    if (ClaimedPixels(data, size) > 1u << 20)
        return 0;
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    DIBImage sized;
    sized.fileName = path;
    ProbeHeifSize(sized);
    fuzz::ReadAll(path, FT_HEIC, ProbeHeif, ReadHeif, ReadHeifPreview, [](DIBImage&, int) {});
    return 0;
}
