// HEIF files: AVIF (AV1) and HEIC (HEVC). libheif reads the file's
// structure; a plain primary picture (one coded item, no alpha) is
// decoded by dav1d or libde265 directly and its luma and chroma planes
// converted here, anything else by libheif. The picture is read with its
// crops, rotations and mirrorings applied here, in the file's order; alpha
// is composited over the background colour, and 10- and 12-bit samples are
// scaled to 8 bits with rounding.
// Read only.
#include "formats/decoded_picture.h"
#include "formats/filetypes.h"
#include "formats/formats.h"
#include "formats/heif_av1.h"
#include "formats/heif_boxes.h"
#include "formats/heif_hevc.h"
#include "formats/ycbcr.h"
#include "retouch/retouch_rows.h"
#include "services/longop.h"
#include "settings/settings.h"

#include <libheif/heif.h>

#include "formats/codec_library.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

#define HEIF_FUNCTIONS(F) \
    F(heif_context_alloc) \
    F(heif_context_free) \
    F(heif_context_get_primary_image_handle) \
    F(heif_context_read_from_memory_without_copy) \
    F(heif_decode_image) \
    F(heif_decoding_options_alloc) \
    F(heif_decoding_options_free) \
    F(heif_image_get_bits_per_pixel_range) \
    F(heif_image_get_plane_readonly) \
    F(heif_image_get_primary_height) \
    F(heif_image_get_primary_width) \
    F(heif_image_handle_get_height) \
    F(heif_image_handle_get_luma_bits_per_pixel) \
    F(heif_image_handle_get_number_of_thumbnails) \
    F(heif_image_handle_get_thumbnail) \
    F(heif_image_handle_get_width) \
    F(heif_image_handle_has_alpha_channel) \
    F(heif_image_handle_release) \
    F(heif_image_release) \
    F(heif_init) \
    F(heif_image_handle_get_list_of_thumbnail_IDs) \
    F(heif_image_get_colorspace) \
    F(heif_image_get_chroma_format) \
    F(heif_image_get_width) \
    F(heif_image_get_height) \
    F(heif_image_get_nclx_color_profile) \
    F(heif_image_handle_get_nclx_color_profile) \
    F(heif_nclx_color_profile_free)

struct HeifApi {
    HEIF_FUNCTIONS(CODEC_FUNCTION)
};

// libheif, opened when a HEIF picture is first read.
const HeifApi* heif = nullptr;

bool HeifLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        static HeifApi api;
        void* library = codec::OpenLibrary({"libheif.so.1"});
        if (library HEIF_FUNCTIONS(CODEC_BIND)) {
            api.heif_init(nullptr);
            heif = &api;
        }
    });
    return heif != nullptr;
}

using decoded::Fault;

// The brand of an ISO file's "ftyp" box that names a HEIF picture: AVIF,
// HEIC or neither (0).
int TypeOfBrands(const std::uint8_t* head, std::size_t size) {
    if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return 0;
    const std::size_t box = std::min<std::size_t>(codec::Be32(head), size);
    if (box < 16)
        return 0;
    auto brand = [&](std::size_t at, const char* name) { return std::memcmp(head + at, name, 4) == 0; };
    bool avif = false, heic = false;
    for (std::size_t at = 8; at + 4 <= box; at += 4) {
        if (at == 12)
            continue; // the minor version
        if (brand(at, "avif") || brand(at, "avis"))
            avif = true;
        else if (brand(at, "heic") || brand(at, "heix") || brand(at, "heim") || brand(at, "heis") ||
                 brand(at, "hevc") || brand(at, "hevx") || brand(at, "mif1") || brand(at, "msf1"))
            heic = true;
    }
    return avif ? FT_AVIF : heic ? FT_HEIC : 0;
}

struct ReadState {
    DIBImage* image = nullptr;
    bool silent = false;
    int maxWidth = 0, maxHeight = 0; // the preview's box (0: full size)
    int type = 0;
    std::string detail;
    int progressMax = 0;
};

Fault FaultOf(const heif_error& e, ReadState& s) {
    if (e.code == heif_error_Memory_allocation_error)
        return Fault::NoMemory;
    if (e.subcode == heif_suberror_End_of_data)
        return Fault::Short;
    if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype) {
        s.detail = e.message ? e.message : "";
        return Fault::Unsupported;
    }
    s.detail = e.message ? e.message : "";
    return Fault::Corrupt;
}

void OnStart(heif_progress_step, int max, void* user) {
    static_cast<ReadState*>(user)->progressMax = max;
}

void OnProgress(heif_progress_step, int done, void* user) {
    auto& s = *static_cast<ReadState*>(user);
    if (!s.silent && s.progressMax > 0)
        ProgressStepNoAbort(done, s.progressMax);
}

void OnEnd(heif_progress_step, void*) {}

// The decoded picture into the image's rows.
Fault PutPicture(ReadState& s, const heif_image* picture, bool alpha, int sourceW, int sourceH) {
    const int w = heif->heif_image_get_primary_width(picture);
    const int h = heif->heif_image_get_primary_height(picture);
    int stride = 0;
    const std::uint8_t* plane = heif->heif_image_get_plane_readonly(picture, heif_channel_interleaved, &stride);
    const int bits = heif->heif_image_get_bits_per_pixel_range(picture, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || stride <= 0)
        return Fault::Corrupt;
    DIBImage& image = *s.image;
    if (!image.Create(w, h, true, nullptr, 0, 0) || !image.Lock())
        return Fault::NoMemory;
    image.SetSourceSize(sourceW, sourceH);
    const ColorValue bg = GetBackgroundColorSetting();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + std::size_t(stride) * std::size_t(y);
        if (bits > 8)
            decoded::PutRow16(in, image.RowPtr(y), w, alpha, bits, bg);
        else
            decoded::PutRow8(in, image.RowPtr(y), w, alpha, bg);
    }
    image.Unlock();
    return Fault::None;
}

// The matrix of coefficients `code` (as H.273 numbers them) into `planes`;
// false for one not handled here.
bool SetMatrix(int code, ycbcr::Planes& planes) {
    switch (code) {
    case heif_matrix_coefficients_ITU_R_BT_709_5:
        planes.matrix = ycbcr::Matrix::Bt709;
        return true;
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        planes.matrix = ycbcr::Matrix::Bt2020;
        return true;
    case heif_matrix_coefficients_unspecified:
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6:
        planes.matrix = ycbcr::Matrix::Bt601;
        return true;
    default:
        return false;
    }
}

// The file's colour profile of `from`, or else of the decoded picture when
// there is one: true with its matrix and range set, false when there is no
// profile.
bool ReadNclx(const heif_image* picture, const heif_image_handle* from, ycbcr::Planes& planes,
              bool& known) {
    // The library may hand back a profile with an error (a value it does
    // not know): it is released and counts as none.
    auto checked = [](heif_error e, heif_color_profile_nclx*& nclx) {
        if (e.code != heif_error_Ok && nclx) {
            heif->heif_nclx_color_profile_free(nclx);
            nclx = nullptr;
        }
    };
    heif_color_profile_nclx* nclx = nullptr;
    checked(heif->heif_image_handle_get_nclx_color_profile(from, &nclx), nclx);
    if (!nclx && picture)
        checked(heif->heif_image_get_nclx_color_profile(picture, &nclx), nclx);
    if (!nclx)
        return false;
    planes.fullRange = nclx->full_range_flag != 0;
    known = SetMatrix(nclx->matrix_coefficients, planes);
    heif->heif_nclx_color_profile_free(nclx);
    return true;
}

// Converts `planes` into a new picture in the image, bands of rows on the
// processors. Fault::Unsupported when the planes do not hold the picture.
Fault ConvertPlanes(ReadState& s, const ycbcr::Planes& planes, int sourceW, int sourceH) {
    // Grey samples are shown as they stand, limited range or not, as
    // libheif and libavif show them.
    ycbcr::Planes p = planes;
    if (!p.cb.data)
        p.fullRange = true;
    const ColorValue bg = GetBackgroundColorSetting();
    const ycbcr::Converter converter(p, unsigned(RedOf(bg)), unsigned(GreenOf(bg)),
                                     unsigned(BlueOf(bg)));
    if (!converter.Valid())
        return Fault::Unsupported;
    DIBImage& image = *s.image;
    if (!image.Create(planes.width, planes.height, true, nullptr, 0, 0) || !image.Lock())
        return Fault::NoMemory;
    image.SetSourceSize(sourceW, sourceH);
    ForEachRowBand(planes.height, std::uint64_t(planes.width) * 3 * std::uint64_t(planes.height),
                   [&](std::int32_t first, std::int32_t end) {
                       for (std::int32_t y = first; y < end; ++y)
                           converter.PutRow(y, image.RowPtr(y));
                   });
    image.Unlock();
    return Fault::None;
}

// Whether the transforms of `layout` turn a coded picture of
// codedW x codedH into the w x h the library names for the picture (a
// crop counts as the size it names).
bool GivesSize(const heifbox::PrimaryLayout& layout, int codedW, int codedH, int w, int h) {
    for (const heifbox::Transform& t : layout.transforms) {
        if (t.kind == heifbox::Transform::Crop)
            heifbox::CropNominalSize(t, codedW, codedH);
        else if (t.kind == heifbox::Transform::Rotate && t.value % 2 != 0)
            std::swap(codedW, codedH);
    }
    return codedW == w && codedH == h;
}

// The primary picture's coded data decoded by dav1d (AV1) or libde265
// (HEVC) and converted here, when it can be: false (and the picture
// untouched) when the file is to be decoded by the library instead.
bool DecodeDirectly(ReadState& s, const std::vector<std::uint8_t>& data,
                    const heifbox::PrimaryLayout& layout, const heif_image_handle* handle, int w,
                    int h, Fault& fault) {
    const bool av1 = std::memcmp(layout.itemType, "av01", 4) == 0;
    const bool hevc = std::memcmp(layout.itemType, "hvc1", 4) == 0 && layout.config.length > 0;
    if ((!av1 && !hevc) || layout.extents.empty())
        return false;
    std::vector<std::uint8_t> joined;
    const std::uint8_t* coded = data.data() + layout.extents[0].offset;
    std::size_t codedSize = layout.extents[0].length;
    if (layout.extents.size() > 1) {
        try {
            for (const heifbox::Extent& e : layout.extents) {
                if (e.length > data.size() - joined.size())
                    return false; // more than the file holds
                joined.insert(joined.end(), data.begin() + std::ptrdiff_t(e.offset),
                              data.begin() + std::ptrdiff_t(e.offset + e.length));
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        coded = joined.data();
        codedSize = joined.size();
    }
    bool done = false;
    // The planes as coded, before the crops and turns: the file's colour
    // profile first, else what the stream says.
    auto use = [&](const ycbcr::Planes& decoded, const ycbcr::StreamColour& colour) {
        if (!GivesSize(layout, decoded.width, decoded.height, w, h))
            return;
        ycbcr::Planes planes = decoded;
        bool known = true;
        if (!ReadNclx(nullptr, handle, planes, known)) {
            planes.fullRange = colour.fullRange;
            known = SetMatrix(colour.matrix, planes);
        }
        if (!known && planes.cb.data)
            return;
        fault = ConvertPlanes(s, planes, w, h);
        done = fault != Fault::Unsupported;
    };
    // A crop's coded picture is larger than the size named: then as large
    // as the file's data can claim.
    std::uint64_t maxPixels = std::uint64_t(w) * std::uint64_t(h);
    if (layout.Has(heifbox::Transform::Crop))
        maxPixels = std::max({maxPixels, decoded::kFreePixels,
                              std::uint64_t(data.size()) * decoded::kPixelsPerByte});
    if (av1)
        heifav1::DecodeStill(coded, codedSize, maxPixels, use);
    else
        heifhevc::DecodeStill(data.data() + layout.config.offset, layout.config.length, coded,
                              codedSize, use);
    return done;
}

// The planes of the decoded picture (red, green, blue; Y, Cb, Cr; or grey)
// straight into the image's rows, in bands on the processors.
// Fault::Unsupported when the picture is laid out otherwise (the caller
// then asks the library for interleaved RGB).
Fault PutPlanes(ReadState& s, const heif_image* picture, const heif_image_handle* from, bool alpha,
                int sourceW, int sourceH) {
    const heif_colorspace space = heif->heif_image_get_colorspace(picture);
    const heif_chroma layout = heif->heif_image_get_chroma_format(picture);
    const bool rgb = space == heif_colorspace_RGB && layout == heif_chroma_444;
    const bool grey = space == heif_colorspace_monochrome && layout == heif_chroma_monochrome;
    const bool ycc = space == heif_colorspace_YCbCr &&
                     (layout == heif_chroma_420 || layout == heif_chroma_422 || layout == heif_chroma_444);
    if (!rgb && !grey && !ycc)
        return Fault::Unsupported;
    const heif_channel c0 = rgb ? heif_channel_R : heif_channel_Y;
    const heif_channel c1 = rgb ? heif_channel_G : heif_channel_Cb;
    const heif_channel c2 = rgb ? heif_channel_B : heif_channel_Cr;
    auto plane = [&](heif_channel channel) {
        ycbcr::Plane p;
        int stride = 0;
        p.data = heif->heif_image_get_plane_readonly(picture, channel, &stride);
        p.stride = stride;
        p.width = heif->heif_image_get_width(picture, channel);
        p.height = heif->heif_image_get_height(picture, channel);
        return p;
    };
    ycbcr::Planes planes;
    planes.width = heif->heif_image_get_primary_width(picture);
    planes.height = heif->heif_image_get_primary_height(picture);
    planes.rgb = rgb;
    planes.bits = heif->heif_image_get_bits_per_pixel_range(picture, c0);
    planes.y = plane(c0);
    if (!grey) {
        planes.cb = plane(c1);
        planes.cr = plane(c2);
        if (heif->heif_image_get_bits_per_pixel_range(picture, c1) != planes.bits ||
            heif->heif_image_get_bits_per_pixel_range(picture, c2) != planes.bits)
            return Fault::Unsupported;
    }
    planes.chromaShiftX = layout == heif_chroma_420 || layout == heif_chroma_422;
    planes.chromaShiftY = layout == heif_chroma_420;
    if (alpha) {
        planes.alpha = plane(heif_channel_Alpha);
        planes.alphaBits = heif->heif_image_get_bits_per_pixel_range(picture, heif_channel_Alpha);
        if (!planes.alpha.data)
            return Fault::Unsupported;
    }
    bool known = true;
    ReadNclx(picture, from, planes, known);
    if (!rgb && !grey && !known)
        return Fault::Unsupported;
    return ConvertPlanes(s, planes, sourceW, sourceH);
}

// The picture cut to the clean aperture `crop`; Fault::Corrupt when the
// aperture lies outside it.
Fault Crop(ReadState& s, const heifbox::Transform& crop) {
    DIBImage& image = *s.image;
    heifbox::CropBox box;
    if (!heifbox::CropRectangle(crop, image.Width(), image.Height(), box)) {
        s.detail = "the crop (clean aperture) lies outside the picture";
        return Fault::Corrupt;
    }
    if (box.left == 0 && box.top == 0 && box.width == image.Width() && box.height == image.Height())
        return Fault::None;
    DIBImage cropped;
    if (!cropped.CopyRectFrom(image, box.left, box.top, box.left + box.width - 1,
                              box.top + box.height - 1))
        return Fault::NoMemory;
    image.AttachDib(cropped.DetachDib());
    return Fault::None;
}

// The crops, turns and mirrorings of `layout`, in its order, on the
// decoded picture (the library was told to leave them).
Fault ApplyTransforms(ReadState& s, const heifbox::PrimaryLayout& layout) {
    DIBImage& image = *s.image;
    for (const heifbox::Transform& t : layout.transforms) {
        bool done = true;
        if (t.kind == heifbox::Transform::Crop) {
            const Fault fault = Crop(s, t);
            if (fault != Fault::None)
                return fault;
        } else if (t.kind == heifbox::Transform::Mirror)
            done = t.value == 0 ? image.FlipVertical() != 0 : image.FlipHorizontal() != 0;
        else if (t.kind == heifbox::Transform::Rotate && t.value == 2)
            done = image.FlipVertical() != 0 && image.FlipHorizontal() != 0;
        else if (t.kind == heifbox::Transform::Rotate && t.value != 0)
            done = image.Rotate(t.value == 3) != 0;
        if (!done)
            return Fault::NoMemory;
    }
    image.SetSourceSize(image.Width(), image.Height());
    return Fault::None;
}

// A thumbnail that is at least the preview's box, when the file has one.
heif_image_handle* PreviewThumbnail(const heif_image_handle* primary, int maxWidth, int maxHeight) {
    const int count = heif->heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0 || count > 16)
        return nullptr;
    heif_item_id ids[16];
    heif->heif_image_handle_get_list_of_thumbnail_IDs(primary, ids, count);
    heif_image_handle* best = nullptr;
    for (int i = 0; i < count; ++i) {
        heif_image_handle* t = nullptr;
        if (heif->heif_image_handle_get_thumbnail(primary, ids[i], &t).code != heif_error_Ok)
            continue;
        const int tw = heif->heif_image_handle_get_width(t), th = heif->heif_image_handle_get_height(t);
        const bool enough = tw >= maxWidth || th >= maxHeight;
        if (enough && (!best || tw < heif->heif_image_handle_get_width(best))) {
            if (best)
                heif->heif_image_handle_release(best);
            best = t;
        } else {
            heif->heif_image_handle_release(t);
        }
    }
    return best;
}

// The picture decoded by the library: its planes in the layout it decodes
// to (red, green, blue planes for colour pictures: its quickest),
// interleaved here; else its interleaved RGB. `picture` is the caller's to
// release.
Fault DecodeWithLibrary(ReadState& s, const heif_image_handle* from, const heif_decoding_options* options,
                        bool alpha, bool deep, int w, int h, heif_image*& picture) {
    heif_error e =
        heif->heif_decode_image(from, &picture, heif_colorspace_undefined, heif_chroma_undefined, options);
    Fault fault = Fault::Unsupported;
    if (e.code == heif_error_Ok)
        fault = PutPlanes(s, picture, from, alpha, w, h);
    else if (e.code != heif_error_Unsupported_feature)
        return FaultOf(e, s);
    if (fault != Fault::Unsupported)
        return fault;
    if (picture) {
        heif->heif_image_release(picture);
        picture = nullptr;
    }
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    e = heif->heif_decode_image(from, &picture, heif_colorspace_RGB, chroma, options);
    if (e.code != heif_error_Ok)
        return FaultOf(e, s);
    return PutPicture(s, picture, alpha, w, h);
}

Fault Decode(ReadState& s, std::FILE* file) {
    std::vector<std::uint8_t> data;
    if (!decoded::ReadRest(file, data))
        return Fault::NoMemory;
    s.type = TypeOfBrands(data.data(), data.size());
    if (s.type == 0)
        return data.size() < 16 ? Fault::Short : Fault::Corrupt;
    if (!HeifLoaded()) {
        s.detail = "the library libheif.so.1 is not installed";
        return Fault::Unsupported;
    }
    s.image->SetFileType(s.type);
    heif_context* ctx = heif->heif_context_alloc();
    if (!ctx)
        return Fault::NoMemory;
    Fault fault = Fault::None;
    heif_image_handle* handle = nullptr;
    heif_image_handle* source = nullptr;
    heif_image* picture = nullptr;
    heif_decoding_options* options = nullptr;
    heif_error e = heif->heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr);
    if (e.code == heif_error_Ok)
        e = heif->heif_context_get_primary_image_handle(ctx, &handle);
    if (e.code != heif_error_Ok) {
        fault = FaultOf(e, s);
    } else {
        const int w = heif->heif_image_handle_get_width(handle);
        const int h = heif->heif_image_handle_get_height(handle);
        if (w <= 0 || h <= 0 ||
            !decoded::ClaimFitsData(std::uint64_t(w), std::uint64_t(h), data.size())) {
            fault = Fault::TooLarge;
        } else {
            source = s.maxWidth > 0 ? PreviewThumbnail(handle, s.maxWidth, s.maxHeight) : nullptr;
            const heif_image_handle* from = source ? source : handle;
            const bool alpha = heif->heif_image_handle_has_alpha_channel(from) != 0;
            const bool deep = heif->heif_image_handle_get_luma_bits_per_pixel(from) > 8;
            // The primary picture's own layout; a thumbnail's is not read.
            const heifbox::PrimaryLayout layout =
                source ? heifbox::PrimaryLayout{} : heifbox::ReadPrimaryLayout(data.data(), data.size());
            // Crops, turns and mirrorings are applied here, to the finished
            // picture: the library cannot mirror pictures of more than 8
            // bits, and the planes decoded without it come as coded.
            const bool ownTransforms = layout.found;
            options = heif->heif_decoding_options_alloc();
            if (options) {
                options->start_progress = OnStart;
                options->on_progress = OnProgress;
                options->end_progress = OnEnd;
                options->progress_user_data = &s;
                options->ignore_transformations = ownTransforms;
            }
            if (!options) {
                fault = Fault::NoMemory;
            } else {
                if (!s.silent)
                    ResetProgress();
                // The decoder's own planes, converted here.
                if (source || alpha || !layout.found ||
                    !DecodeDirectly(s, data, layout, handle, w, h, fault))
                    fault = DecodeWithLibrary(s, from, options, alpha, deep, w, h, picture);
                if (fault == Fault::None && ownTransforms)
                    fault = ApplyTransforms(s, layout);
            }
        }
    }
    if (options)
        heif->heif_decoding_options_free(options);
    if (picture)
        heif->heif_image_release(picture);
    if (source)
        heif->heif_image_handle_release(source);
    if (handle)
        heif->heif_image_handle_release(handle);
    heif->heif_context_free(ctx);
    return fault;
}

const char* FormatName(int type) { return type == FT_AVIF ? "AVIF" : "HEIC"; }

} // namespace

int ProbeHeif(DIBImage& image) {
    codec::ProbeFile file(image);
    if (!file.Opened())
        return FT_CANNOT_OPEN;
    std::uint8_t head[64];
    return TypeOfBrands(head, file.Read(head, sizeof head));
}

int ProbeHeifSize(DIBImage& image) {
    const int type = ProbeHeif(image);
    if (type != FT_AVIF && type != FT_HEIC)
        return type;
    std::vector<std::uint8_t> data;
    if (!image.OpenForRead(false))
        return type;
    const bool read = decoded::ReadRest(image.fileHandle, data);
    image.CloseFile();
    if (!read)
        return type;
    if (!HeifLoaded())
        return type;
    heif_context* ctx = heif->heif_context_alloc();
    heif_image_handle* handle = nullptr;
    if (ctx &&
        heif->heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr).code ==
            heif_error_Ok &&
        heif->heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        image.probedWidth = heif->heif_image_handle_get_width(handle);
        image.probedHeight = heif->heif_image_handle_get_height(handle);
        heif->heif_image_handle_release(handle);
    }
    if (ctx)
        heif->heif_context_free(ctx);
    return type;
}

int ReadHeif(DIBImage& image) {
    if (!image.OpenForRead(false))
        return 0;
    ReadState s;
    s.image = &image;
    const Fault fault = Decode(s, image.fileHandle);
    image.CloseFile();
    return decoded::FinishFileRead(image, fault,
                                   FormatName(s.type ? s.type : image.GetFileType()), s.detail);
}

int ReadHeifPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight) {
    if (!file)
        return 2;
    std::uint8_t head[64];
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    if (TypeOfBrands(head, n) == 0 || std::fseek(file, -long(n), SEEK_CUR) != 0)
        return 2;
    ReadState s;
    s.image = &image;
    s.silent = true;
    s.maxWidth = maxWidth;
    s.maxHeight = maxHeight;
    return decoded::FinishPreview(image, Decode(s, file), maxWidth, maxHeight);
}

// The library cannot be stopped inside a decode: nothing to release.
void AbortHeifRead(DIBImage&) {}
