// The EXIF block and ICC profile on their way between files and the
// picture (image/metadata.h): what readers keep, the checks a block passes
// before a writer puts it in a file, and the edits it gets on the way.
//
// Blocks come from files and are untrusted. A reader keeps them bounded in
// size only; the writers ask MetadataForSave, which drops a block that does
// not hold together (offsets past its end, directories that loop, a profile
// whose tag table runs past it) so that a damaged block is never copied
// into a new file, and which updates the EXIF pixel dimensions to the
// picture's size.
#pragma once

#include "image/metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DIBImage;

// The blocks a writer puts in its file; either may be empty.
struct MetadataBlocks {
    std::vector<std::uint8_t> exif; // TIFF structure, without "Exif\0\0"
    std::vector<std::uint8_t> icc;
};

// Keeps an EXIF block read from a file. A leading "Exif\0\0" signature is
// dropped; a block larger than kMaxExifBytes or not starting with a byte
// order mark is not kept. Returns whether it was kept.
bool KeepExif(PictureMetadata& metadata, const std::uint8_t* data, std::size_t size);
// Keeps an ICC profile read from a file (at most kMaxIccBytes).
bool KeepIcc(PictureMetadata& metadata, const std::uint8_t* data, std::size_t size);
// The reader has turned the picture upright: the kept block's orientation
// becomes 1 (top-left), where the block has one.
void MarkExifUpright(PictureMetadata& metadata);

// JPEG spreads a profile over APP2 segments, each "ICC_PROFILE\0", its
// sequence number (1 to count) and the count, then a piece of the profile.
// The pieces are joined in sequence order once every number from 1 to the
// count came exactly once, all with the same count.
class IccSegments {
public:
    // One APP2 payload; a payload of another kind is ignored.
    void Add(const std::uint8_t* data, std::size_t size);
    // The joined profile, or empty when the set is incomplete, inconsistent
    // or larger than kMaxIccBytes.
    std::vector<std::uint8_t> Join() const;

private:
    struct Piece {
        int sequence, count;
        const std::uint8_t* data;
        std::size_t size;
    };
    std::vector<Piece> pieces_;
    bool broken_ = false;
};
inline constexpr std::size_t kIccSegmentHeader = 14;  // "ICC_PROFILE\0", sequence, count
inline constexpr std::size_t kIccSegmentData = 65535 - 2 - kIccSegmentHeader;

// Whether an EXIF TIFF structure holds together: its header, IFD0, the
// EXIF, GPS and interoperability directories and IFD1, every entry of a
// known type with its values inside the block.
bool ExifBlockValid(const std::uint8_t* data, std::size_t size);
// Whether an ICC profile holds together: its size field, "acsp", and a tag
// table whose elements all lie inside it.
bool IccProfileValid(const std::uint8_t* data, std::size_t size);
// The profile's colour space (bytes 16 to 19), e.g. "RGB " or "GRAY".
bool IccColorSpaceIs(const std::vector<std::uint8_t>& icc, const char space[4]);

// What a writer puts in a file for `image`: nothing with "KeepMetadata"
// off; else the kept blocks that pass their checks, the EXIF block with its
// pixel dimensions set to the picture's size, and the profile only when
// its colour space suits the file (grey for a grey file, RGB otherwise).
MetadataBlocks MetadataForSave(const DIBImage& image, bool grayFile);

// Sets the EXIF pixel dimensions (PixelXDimension and PixelYDimension, and
// ImageWidth and ImageLength of IFD0 where present) in a valid block.
void SetExifDimensions(std::vector<std::uint8_t>& exif, std::uint32_t width,
                       std::uint32_t height);

// A valid EXIF block for a TIFF file, whose own first directory stands in
// for the block's IFD0: the EXIF directory (with its interoperability
// directory) and the GPS directory, laid out in the file's byte order to be
// appended at file offset `base` (even), and the texts of IFD0 (make,
// model, date and time, ...) for the file's first directory. Maker notes,
// whose offsets cannot be moved, and the tags of a JPEG stream (pixel
// dimensions, components) are left out. Empty when the block is not
// valid or the directories would pass the 4 GiB a TIFF file can address.
struct TiffExif {
    std::vector<std::uint8_t> bytes;
    std::uint32_t exifIfd = 0, gpsIfd = 0; // file offsets of the directories; 0: none
    std::vector<std::pair<std::uint16_t, std::string>> texts;
};
TiffExif LayOutExifForTiff(const std::vector<std::uint8_t>& exif, std::uint32_t base,
                           bool little);

// The EXIF block of a TIFF file (`file` the whole file): the texts of its
// first directory and its EXIF and GPS directories, gathered into a block
// of their own. Empty when the file has neither directory, or when they
// do not hold together or would pass kMaxExifBytes.
std::vector<std::uint8_t> ExifFromTiffFile(const std::uint8_t* file, std::size_t size);

// Whether the writers keep metadata ("KeepMetadata").
bool KeepMetadataOn();
