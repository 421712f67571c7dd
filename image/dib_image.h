// The in-memory picture: one block holding a 40-byte bitmap info header, a
// colour table and bottom-up rows padded to 4 bytes, either 8 bits per
// pixel with up to 256 colours or 24 bits per pixel (blue, green, red).
#pragma once

#include "image/metadata.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A colour value: bytes from the lowest are blue, green, red, 0.
using ColorValue = std::uint32_t;

inline constexpr ColorValue MakeColor(int red, int green, int blue) {
    return (ColorValue(red & 255) << 16) | (ColorValue(green & 255) << 8) | ColorValue(blue & 255);
}
inline constexpr int RedOf(ColorValue c) { return int((c >> 16) & 255); }
inline constexpr int GreenOf(ColorValue c) { return int((c >> 8) & 255); }
inline constexpr int BlueOf(ColorValue c) { return int(c & 255); }

// An inclusive rectangle in picture co-ordinates (row 0 is the top row).
struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
};

// One colour-table entry as stored: blue, green, red, reserved.
struct RgbQuad {
    std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

// The bitmap info header, as it lies in the block (little-endian).
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr std::uint32_t kHeaderBytes = 40;
inline constexpr std::uint32_t kColorTableBytes = 1024;

// ((width * bitsPerPixel + 31) / 32) * 4, in 32 bits.
std::uint32_t RowBytes(std::int32_t width, int bitsPerPixel);

// A movable picture block, owned by whoever holds it; handing a block over
// is a move. Allocation is zero-filled.
class DibBlock {
public:
    DibBlock() = default;
    // A zero-filled block of `bytes`, or an empty one when memory runs out
    // or the size passes the block limit.
    static DibBlock Allocate(std::uint64_t bytes);
    explicit operator bool() const { return data_ != nullptr; }
    std::uint8_t* data() const { return data_.get(); }
    std::uint64_t size() const { return size_; }
    // Grows or shrinks the block, keeping its bytes; new bytes are zero.
    bool Resize(std::uint64_t bytes);
    DibBlock Duplicate() const;

private:
    struct Filler; // puts a large mapping's pages in place on a thread of its own
    struct Free {
        Free() noexcept : mapped(0) {}
        Free(std::uint64_t bytes, Filler* f) noexcept : mapped(bytes), filler(f) {}
        std::uint64_t mapped; // the bytes of a mapping of its own; 0: the heap
        Filler* filler = nullptr;
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::uint64_t size_ = 0;
};

// A logical palette: the red, green, blue of each colour-table entry.
struct LogicalPalette {
    struct Entry {
        std::uint8_t red, green, blue, flags;
    };
    std::vector<Entry> entries;
    int NearestIndex(ColorValue color) const;
};

class DIBImage {
public:
    DIBImage();
    ~DIBImage();
    DIBImage(const DIBImage&) = delete;
    DIBImage& operator=(const DIBImage&) = delete;

    // Life.
    void Clear();
    bool HasImage() const { return bool(dib_) && ioState_ != 1 && !busy_; }

    // Locking (nesting). The pointers are valid while the count is positive.
    int Lock();
    void Unlock();
    void UnlockAll();
    bool IsLocked() const { return lockCount_ > 0; }
    std::uint8_t* BlockPtr() const { return lockCount_ > 0 ? blockPtr_ : nullptr; }
    BitmapInfoHeader* HeaderPtr() const {
        return lockCount_ > 0 ? reinterpret_cast<BitmapInfoHeader*>(blockPtr_) : nullptr;
    }
    RgbQuad* ColorTablePtr() const {
        return lockCount_ > 0 ? reinterpret_cast<RgbQuad*>(blockPtr_ + kHeaderBytes) : nullptr;
    }
    std::uint8_t* BitsPtr() const { return lockCount_ > 0 ? bitsPtr_ : nullptr; }

    // Queries.
    int GetSize(std::int32_t& width, std::int32_t& height) const;
    std::int32_t Width() const;
    std::int32_t Height() const;
    int GetNumColors() const;
    bool IsTrueColor() const { return GetNumColors() == 0; }
    std::uint32_t GetColorTableBytes(bool withReserved) const;
    std::uint32_t GetRowBytes() const;
    std::uint32_t GetBitsSize() const;
    int GetExportBitCount() const;
    std::uint32_t GetExportRowBytes() const;
    std::uint32_t GetExportBitsSize() const;
    std::uint32_t GetExportSize(bool withReserved) const;
    ColorValue GetPixelColor(int x, int y);
    int GetPixelIndex(int x, int y);
    // Start of picture row y (0 = top) while locked.
    std::uint8_t* RowPtr(int y) const;

    // Building.
    int Create(std::int32_t width, std::int32_t height, bool trueColor, const RgbQuad* colorTable,
               int numColors, int backgroundIndex);
    int CreateFilled(std::int32_t width, std::int32_t height, bool trueColor,
                     const RgbQuad* colorTable, int numColors, int backgroundIndex);
    void AttachDib(DibBlock block);
    DibBlock DetachDib();
    // Takes what a reader left in `other`: the picture, its file type,
    // background index and sizes. `other` is left empty.
    void TakeReadResult(DIBImage& other);
    DibBlock DuplicateDib() const;
    void CopyFrom(const DIBImage& other);
    int AllocRowBuffer(std::int32_t width, bool trueColor);
    // A zero-filled row buffer of exactly `bytes`.
    int AllocRowBufferBytes(std::uint32_t bytes);
    void FreeRowBuffer();
    std::uint8_t* GetRowBuffer() { return rowBuffer_.empty() ? nullptr : rowBuffer_.data(); }
    void SetExactColorTable(bool flag) { exactColorTable_ = flag; }
    bool GetExactColorTable() const { return exactColorTable_; }
    // The block itself (for code that exchanges whole blocks: undo, clipboard).
    const DibBlock& Block() const { return dib_; }

    // Colour table and palette.
    void CopyColorTableTo(RgbQuad* destination);
    void SetColorTable(const RgbQuad* source);
    void PaletteChanged();
    std::unique_ptr<LogicalPalette> CreateHPalette();
    const LogicalPalette* GetHPalette() const { return palette_.get(); }

    // Fill. A picture starts with white; the program gives it the
    // background colour of its settings and stores a new one there itself.
    void SetBackgroundColor(ColorValue color);
    ColorValue GetBackgroundColor() const { return backgroundColor_; }
    void SetBackgroundIndex(int index) { backgroundIndex_ = index; }
    int GetBackgroundIndex() const { return backgroundIndex_; }
    void GetBounds(Rect& rect) const;
    bool ClipToBounds(Rect& rect) const;
    void FillRect(const Rect& rect);
    void FillRectIndex(const Rect& rect, int index);
    void FillRectColor(const Rect& rect, ColorValue color);

    // File glue.
    const char* fileName = nullptr; // not owned
    std::FILE* fileHandle = nullptr;
    int OpenForRead(bool closeAfter);
    int CreateForWrite(bool closeAfter);
    void CloseFile();
    void SetIoState(int state) { ioState_ = state; }
    int GetIoState() const { return ioState_; }
    void SetFileType(int code) { fileType_ = code; }
    int GetFileType() const { return fileType_; }
    void SetBusy(bool flag) { busy_ = flag; }
    bool IsBusy() const { return busy_; }
    void SetSourceSize(std::int32_t width, std::int32_t height) {
        sourceWidth_ = width;
        sourceHeight_ = height;
    }
    std::int32_t SourceWidth() const { return sourceWidth_; }
    std::int32_t SourceHeight() const { return sourceHeight_; }
    // The EXIF block and colour profile read with the picture. Clear and
    // the block operations leave them; Create (a new picture) drops them,
    // TakeReadResult moves them and CopyFrom copies them.
    PictureMetadata metadata;
    std::int32_t probedWidth = 0;
    std::int32_t probedHeight = 0;
    // The file really written while saving: a temporary beside the target
    // that replaces it only when the writer succeeded (set by CreateForWrite).
    std::string writePath;
    int ShrinkToFit(std::int32_t maxWidth, std::int32_t maxHeight);

    // Geometry (image/geometry.cpp). Flips and rotations leave the undo
    // store alone; Redimension and CopyRectFrom build a new block.
    int FlipHorizontal();
    int FlipVertical();
    // A picture of height x width: turned right when clockwise, else left.
    int Rotate(bool clockwise);
    // The picture becomes |right - left| x |bottom - top| holding the old
    // pixels from (left, top) at its top-left; what lies beyond the old
    // picture is zero (black, or palette index 0). The old block becomes
    // the undo image; the old undo is released before the new block is made.
    int Redimension(const Rect& rect);
    // Redimension of (0, 0, w - 1, h - 1): a canvas of (w - 1) x (h - 1).
    int RedimensionTo(std::int32_t w, std::int32_t h);
    // This picture becomes a copy of the inclusive rectangle of `source`,
    // in the source's format and colour table.
    int CopyRectFrom(DIBImage& source, int left, int top, int right, int bottom);
    // Replaces the picture by one resampled to width x height (nearest
    // neighbour, or with `smooth` area averaging and bilinear enlarging for
    // true colour); the old block becomes the undo image (retouch/resize.cpp).
    int ResizeTo(std::int32_t width, std::int32_t height, bool smooth = false);
    // Puts `other`'s block in place of this one; this picture's old block
    // becomes the undo image (the frame every geometry operation shares).
    void ReplaceKeepingUndo(DIBImage& other);

    // Undo store: one step, exchanged by Undo so that a second Undo redoes.
    // Kinds: 0 nothing, 1 a whole block, 2 a colour table, 3 both.
    int undoKind = 0;
    DibBlock undoDib;
    RgbQuad undoColorTable[256] = {};
    RgbQuad swapColorTable[256] = {};
    bool undoEnabled = true;
    void Undo();
    bool HasUndo() const { return undoKind != 0; }
    void DiscardUndo();
    // Stores `block` (kind 1); an empty block leaves the store empty, and
    // with undo disabled the block is dropped at once.
    void SetUndoImage(DibBlock block);
    // Stores a copy of 256 colour-table entries (kind 2).
    void SetUndoColorTable(const RgbQuad* table);
    // Stores the other picture's colour table and takes its block (kind 3);
    // `other` is left empty.
    void SetUndoImageAndColorTable(DIBImage& other);
    // Stores a copy of this picture as it is now (kind 3).
    void SaveUndo();
    void SetUndoEnabled(bool flag);
    bool GetUndoEnabled() const { return undoEnabled; }

    // Whether PaletteChanged tells the program (off for a picture read on
    // a thread of its own).
    bool reportsPaletteChanges = true;

private:
    void SetPointers();

    DibBlock dib_;
    std::unique_ptr<LogicalPalette> palette_;
    int lockCount_ = 0;
    std::uint8_t* blockPtr_ = nullptr;
    std::uint8_t* bitsPtr_ = nullptr;
    ColorValue backgroundColor_ = MakeColor(255, 255, 255);
    int backgroundIndex_ = 0;
    int fileType_ = 0;
    int ioState_ = 0;
    std::vector<std::uint8_t> rowBuffer_;
    bool exactColorTable_ = false;
    bool busy_ = false;
    std::int32_t sourceWidth_ = 0;
    std::int32_t sourceHeight_ = 0;
};

// Holds one lock on a picture for the length of a scope; test it before
// using the picture's pointers.
class DibLock {
public:
    explicit DibLock(DIBImage& image) : image_(image), ok_(image.Lock() != 0) {}
    ~DibLock() { Release(); }
    DibLock(const DibLock&) = delete;
    DibLock& operator=(const DibLock&) = delete;
    explicit operator bool() const { return ok_; }
    void Release() {
        if (ok_)
            image_.Unlock();
        ok_ = false;
    }

private:
    DIBImage& image_;
    bool ok_;
};

// Where an undo that exchanged whole blocks is told (installed by the
// viewer, which removes a selection that is not detached).
void SetUndoBlockHook(std::function<void()> hook);

// Whether a picture of width x height (24 bits when trueColor, else 8)
// fits in one block; a size that does not can never be created.
bool BlockSizeFits(std::int32_t width, std::int32_t height, bool trueColor);

// Colour-cube level counts for up to n colours; returns the colour count.
int MakeColorCube(int n, int& red, int& green, int& blue);

// Aspect-preserving fit of a size into a box (enlarging or reducing).
void FitInto(std::int32_t& width, std::int32_t& height, std::int32_t maxWidth,
             std::int32_t maxHeight);
// FitInto only when the size does not fit the box already.
void ShrinkSizeToFit(std::int32_t& width, std::int32_t& height, std::int32_t maxWidth,
                     std::int32_t maxHeight);

// Where the display hears that a palette changed (installed by the viewer).
void SetPaletteChangedHook(std::function<void(DIBImage&)> hook);
