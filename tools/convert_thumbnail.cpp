#include "tools/convert_thumbnail.h"

#include "formats/filetypes.h"
#include "retouch/resize.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>

namespace {

// `image` as true colour (a palette picture is copied out through its
// table), so that the smooth shrink can average its pixels.
bool ToTrueColor(DIBImage& image, DIBImage& trueColor) {
    std::int32_t w, h;
    if (!image.GetSize(w, h) || !trueColor.Create(w, h, true, nullptr, 0, 0))
        return false;
    return StretchRectFrom(trueColor, 0, 0, w - 1, h - 1, image);
}

} // namespace

int ConvertThumbnail(int size, const std::string& in, const std::string& out) {
    // The preview readers take a box twice the thumbnail's size: a JPEG
    // file is decoded at the coarsest scale that still covers it, and the
    // last step, from at most twice the size, averages the pixels it
    // shrinks instead of picking every other one.
    const int box = std::min(2 * size, 2 * kMaxThumbnailSize);
    // The file manager shows the picture's colours, whatever the preview
    // of the Open dialogs is set to show.
    SetOption(Opt::ImagePreviewGray, 0);
    DIBImage read;
    read.undoEnabled = false;
    const int result = LoadPreviewImage(read, in.c_str(), box, box);
    std::int32_t w, h;
    if (result == 2 || !read.Block() || !read.GetSize(w, h)) {
        std::fprintf(stderr, "ornim-convert: %s: no picture Ornim reads\n", in.c_str());
        return 1;
    }
    DIBImage trueColor;
    trueColor.undoEnabled = false;
    DIBImage* source = &read;
    if (!read.IsTrueColor()) {
        if (!ToTrueColor(read, trueColor)) {
            std::fprintf(stderr, "ornim-convert: Not enough memory !\n");
            return 1;
        }
        source = &trueColor;
    }
    ShrinkSizeToFit(w, h, size, size);
    DIBImage thumbnail;
    thumbnail.undoEnabled = false;
    if (!thumbnail.Create(w, h, true, nullptr, 0, 0) ||
        !StretchRectFrom(thumbnail, 0, 0, w - 1, h - 1, *source, true)) {
        std::fprintf(stderr, "ornim-convert: Not enough memory !\n");
        return 1;
    }
    thumbnail.SetFileType(FT_PNG);
    return SaveImageFile(thumbnail, out.c_str()) ? 0 : 1;
}
