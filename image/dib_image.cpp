/*
 * Stores and manages an in-memory picture: a single zero-filled block laid out as header, colour
 * table, then bottom-up rows. DibBlock owns that block, from calloc/realloc for most sizes or from
 * a private 2 MiB-aligned mapping for large ones, whose pages a helper thread faults in. DIBImage
 * reads sizes and colour counts straight from the header. Raw pointers exist only under a nested
 * lock, so every path that replaces or frees the block first calls UnlockAll. A one-step undo
 * store exchanges whole blocks or colour tables. Each change of block ends in PaletteChanged,
 * which rebuilds the cached palette and may notify the display.
 */
#include "image/dib_image.h"
#include "image/page_fill.h"

#include "image/sizes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <sys/mman.h>

namespace {
// One hook shared by all pictures; PaletteChanged calls it only for a picture whose
// reportsPaletteChanges is set.
std::function<void(DIBImage&)> paletteChangedHook;
} // namespace

void SetPaletteChangedHook(std::function<void(DIBImage&)> hook) {
    paletteChangedHook = std::move(hook);
}

// The 64-bit row size from sizes::RowBytes64 is narrowed to 32 bits here; e.g. width 100 at 24
// bits gives (2400 + 31) / 32 * 4 = 300.
std::uint32_t RowBytes(std::int32_t width, int bitsPerPixel) {
    return std::uint32_t(sizes::RowBytes64(width, bitsPerPixel));
}

// ---- DibBlock ---------------------------------------------------------------

namespace {
// Page granularity for rounding a mapping and for the per-page fallback writes in FillPages.
constexpr std::uint64_t kPageBytes = 4096;
// Alignment of large mappings and the step FillPages populates at a time.
constexpr std::uint64_t kHugePageBytes = 2 << 20;
// Blocks of at least 1 MiB get a mapping of their own when kOwnMappings holds; smaller ones stay
// on the heap.
constexpr std::uint64_t kMapFrom = 1 << 20;

#ifndef MADV_POPULATE_WRITE
// Where the system headers lack the constant it is defined here; a kernel that rejects it makes
// madvise fail, and FillPages then touches each page instead.
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__SANITIZE_ADDRESS__)
// With kOwnMappings false every block, however large, comes from calloc or realloc and is released
// with free.
constexpr bool kOwnMappings = false; // keep large blocks where the sanitizer watches them
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

// A large block gets a zeroed mapping of its own on 2 MiB boundaries, in
// huge pages where the system gives them, and it is given back as quickly
// when the picture goes. Its pages are put in place by a thread of its own,
// from the end of the block (the top rows, which readers write first)
// towards the start, while the caller goes on: the kernel's zeroing of the
// pages then overlaps the reader's work instead of preceding it, and the
// reader takes few faults of its own. `mapped` receives the mapping's
// length.
std::uint8_t* MapLarge(std::uint64_t bytes, std::uint64_t& mapped) {
    // The length rounds up to whole pages, and the span adds 2 MiB so a 2 MiB-aligned start with
    // the full length always fits inside; e.g. 3,000,001 bytes become 733 pages = 3,002,368
    // mapped.
    mapped = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    const std::uint64_t span = mapped + kHugePageBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds the start up to the next 2 MiB multiple; the unused head and tail of the span are
    // unmapped, leaving exactly `mapped` bytes from `aligned`.
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    const std::uintptr_t end = start + span, usedEnd = aligned + mapped;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (end > usedEnd)
        ::munmap(reinterpret_cast<void*>(usedEnd), end - usedEnd);
    auto* p = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(p, mapped, MADV_HUGEPAGE);
    // The MADV_HUGEPAGE advice is only a hint: its result is not checked, and without huge pages
    // the block is still usable.
    return p;
}

// Per thread, so each thread decides for its own allocations whether Allocate starts a filler
// thread.
thread_local bool backgroundPageFill = true;

// Faults in [p, p + bytes) in huge-page steps from the end; stops early
// when asked.
void FillPages(std::uint8_t* p, std::uint64_t bytes, const std::atomic<bool>& stop) {
    // Walks from the top end down; when the length is not a multiple of 2 MiB the last step, at
    // the start, is the remainder: 3,002,368 bytes populate [905,216, 3,002,368) and then [0,
    // 905,216).
    std::uint64_t left = bytes;
    while (left > 0 && !stop.load(std::memory_order_relaxed)) {
        const std::uint64_t step = std::min(left, kHugePageBytes);
        left -= step;
        if (::madvise(p + left, step, MADV_POPULATE_WRITE) != 0) {
            // An older kernel: write each page instead.
            volatile std::uint8_t* v = p + left;
            for (std::uint64_t i = 0; i < step; i += kPageBytes)
                v[i] = 0;
        }
    }
}
} // namespace

// Changes the setting of the calling thread only.
void AllowBackgroundPageFill(bool allowed) { backgroundPageFill = allowed; }

// Heap-allocated so the stop flag the thread reads keeps its address while the DibBlock that owns
// it is moved.
struct DibBlock::Filler {
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Heap blocks carry mapped == 0 and go to free, which covers calloc, realloc and malloc blocks
// alike.
void DibBlock::Free::operator()(std::uint8_t* p) const {
    if (filler) {
        // The mapping must outlive the thread that fills it.
        filler->stop = true;
        filler->thread.join();
        delete filler;
    }
    if (mapped)
        ::munmap(p, mapped);
    else
        std::free(p);
}

// Zero bytes or more than sizes::kMaxBlockBytes give an empty block, as does any failed mapping or
// calloc.
DibBlock DibBlock::Allocate(std::uint64_t bytes) {
    DibBlock block;
    if (bytes == 0 || bytes > sizes::kMaxBlockBytes)
        return block;
    if (kOwnMappings && bytes >= kMapFrom) {
        std::uint64_t mapped = 0;
        std::uint8_t* p = MapLarge(bytes, mapped);
        if (!p)
            return block;
        Filler* filler = nullptr;
        // Without the background fill, pages are faulted in by whoever touches them first.
        if (!backgroundPageFill) {
            block.data_ = std::unique_ptr<std::uint8_t, Free>(p, Free(mapped, nullptr));
            block.size_ = bytes;
            return block;
        }
        // Allocating the Filler or starting the thread can throw; the fallback populates the whole
        // mapping on this thread before the block is returned.
        try {
            filler = new Filler;
            filler->thread = std::thread(FillPages, p, mapped, std::cref(filler->stop));
        } catch (...) { // no thread to be had: fill the pages here
            delete filler;
            filler = nullptr;
            std::atomic<bool> never{false};
            FillPages(p, mapped, never);
        }
        // The block is returned while the filler may still be running; its deleter stops and joins
        // the thread.
        block.data_ = std::unique_ptr<std::uint8_t, Free>(p, Free(mapped, filler));
    } else {
        block.data_.reset(static_cast<std::uint8_t*>(std::calloc(1, bytes)));
        if (!block.data_)
            return block;
    }
    block.size_ = bytes;
    return block;
}

// Zero or over-limit sizes fail and leave the block as it was.
bool DibBlock::Resize(std::uint64_t bytes) {
    if (bytes == 0 || bytes > sizes::kMaxBlockBytes)
        return false;
    // A mapped block, or a target size of at least 1 MiB, is moved into a freshly allocated block
    // with min(new, old) bytes copied; e.g. a 500 KiB heap block grown to 2 MiB moves into a
    // mapping.
    if (data_.get_deleter().mapped || (kOwnMappings && bytes >= kMapFrom)) {
        // A mapping cannot grow in place: a new block takes the bytes.
        DibBlock grown = Allocate(bytes);
        if (!grown)
            return false;
        if (data_)
            std::memcpy(grown.data(), data_.get(), std::min(bytes, size_));
        *this = std::move(grown);
        return true;
    }
    // A failed realloc leaves the old block intact, so false is returned with nothing changed.
    auto* p = static_cast<std::uint8_t*>(std::realloc(data_.get(), bytes));
    if (!p)
        return false;
    (void)data_.release();
    data_.reset(p);
    // realloc leaves new bytes undefined; zeroing them keeps the zero-filled rule for growth.
    if (bytes > size_)
        std::memset(p + size_, 0, bytes - size_);
    size_ = bytes;
    return true;
}

// The copy always lives on the heap, even for a mapped source; a failed malloc returns an empty
// block.
DibBlock DibBlock::Duplicate() const {
    DibBlock copy;
    if (!data_)
        return copy;
    copy.data_.reset(static_cast<std::uint8_t*>(std::malloc(size_)));
    if (copy.data_) {
        std::memcpy(copy.data_.get(), data_.get(), size_);
        copy.size_ = size_;
    }
    return copy;
}

// Picks the entry with the smallest squared RGB distance; strict < keeps the lowest index on ties,
// and an empty palette gives 0. E.g. entries black, white and colour (200, 200, 200): 120,000
// against 9,075, so 1.
int LogicalPalette::NearestIndex(ColorValue color) const {
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        long dr = long(entries[i].red) - RedOf(color);
        long dg = long(entries[i].green) - GreenOf(color);
        long db = long(entries[i].blue) - BlueOf(color);
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

// ---- Life -------------------------------------------------------------------

DIBImage::DIBImage() = default;

// Closes any open file handle; the block and undo block are released by their own members.
DIBImage::~DIBImage() { CloseFile(); }

// UnlockAll comes first so no pointer into the released block survives; metadata is left in place.
void DIBImage::Clear() {
    UnlockAll();
    DiscardUndo();
    dib_ = DibBlock();
    PaletteChanged();
}

void DIBImage::DiscardUndo() {
    undoDib = DibBlock();
    undoKind = 0;
}

namespace {
std::function<void()> undoBlockHook;
} // namespace

void SetUndoBlockHook(std::function<void()> hook) { undoBlockHook = std::move(hook); }

// The undo kind stays set after the exchange, so calling Undo again exchanges back and redoes the
// step.
void DIBImage::Undo() {
    if (undoKind == 0)
        return;
    UnlockAll();
    if (undoKind == 1 || undoKind == 3)
        std::swap(dib_, undoDib);
    // A stored block carries its own colour table, so exchanging the
    // blocks exchanges the tables too; exchanging the tables as well would
    // pair the newer pixels with the older table on the next Undo.
    if (undoKind == 2) {
        // Kind 2 needs a block to lock; on an empty picture nothing is exchanged, but
        // PaletteChanged still runs.
        if (Lock()) {
            std::memcpy(swapColorTable, ColorTablePtr(), kColorTableBytes);
            std::memcpy(ColorTablePtr(), undoColorTable, kColorTableBytes);
            std::memcpy(undoColorTable, swapColorTable, kColorTableBytes);
            Unlock();
        }
    }
    PaletteChanged();
    // The hook runs only when whole blocks were exchanged, not for a table exchange alone.
    if ((undoKind == 1 || undoKind == 3) && undoBlockHook)
        undoBlockHook();
}

void DIBImage::SetUndoImage(DibBlock block) {
    // The previous undo is released first, so it is gone even when the new block is dropped.
    DiscardUndo();
    if (!block || !undoEnabled)
        return;
    undoDib = std::move(block);
    undoKind = 1;
}

void DIBImage::SetUndoColorTable(const RgbQuad* table) {
    DiscardUndo();
    if (!undoEnabled || !table)
        return;
    std::memcpy(undoColorTable, table, kColorTableBytes);
    undoKind = 2;
}

void DIBImage::SetUndoImageAndColorTable(DIBImage& other) {
    DiscardUndo();
    DibBlock block = other.DetachDib();
    // A block shorter than header plus a full 1024-byte table is refused and freed on return; the
    // store stays empty.
    if (!undoEnabled || !block || block.size() < kHeaderBytes + kColorTableBytes)
        return;
    std::memcpy(undoColorTable, block.data() + kHeaderBytes, kColorTableBytes);
    undoDib = std::move(block);
    undoKind = 3;
}

// A failed copy leaves the previous undo step in place.
void DIBImage::SaveUndo() {
    if (!undoEnabled)
        return;
    DIBImage copy;
    copy.CopyFrom(*this);
    if (copy.Block())
        SetUndoImageAndColorTable(copy);
}

void DIBImage::SetUndoEnabled(bool flag) {
    undoEnabled = flag;
    if (!flag)
        DiscardUndo();
}

// ---- Locking ----------------------------------------------------------------

void DIBImage::SetPointers() {
    // Rows start after the header and a 1024-byte table, unless the table is exact: then it takes
    // numColors * 4 bytes, e.g. 16 colours put rows at 40 + 64 = 104, and true colour puts them
    // right after the header.
    blockPtr_ = dib_.data();
    std::uint32_t table = kColorTableBytes;
    if (exactColorTable_)
        table = std::uint32_t(GetNumColors()) * 4;
    bitsPtr_ = blockPtr_ + kHeaderBytes + table;
}

// Only the outermost lock works out the pointers; nested locks reuse them. Without a block the
// count is not raised, so no Unlock should follow.
int DIBImage::Lock() {
    if (!dib_)
        return 0;
    if (lockCount_++ > 0)
        return 1;
    SetPointers();
    return 1;
}

// Extra Unlock calls clamp at zero instead of going negative.
void DIBImage::Unlock() {
    if (lockCount_ > 0)
        --lockCount_;
    if (lockCount_ <= 0) {
        lockCount_ = 0;
        blockPtr_ = bitsPtr_ = nullptr;
    }
}

void DIBImage::UnlockAll() {
    lockCount_ = 0;
    blockPtr_ = bitsPtr_ = nullptr;
}

// ---- Queries ----------------------------------------------------------------

namespace {
// The header of a block, readable whether or not the image is locked.
const BitmapInfoHeader* HeaderOf(const DibBlock& block) {
    // A block too short for the 40-byte header counts as no picture.
    if (!block || block.size() < kHeaderBytes)
        return nullptr;
    return reinterpret_cast<const BitmapInfoHeader*>(block.data());
}
} // namespace

int DIBImage::GetSize(std::int32_t& width, std::int32_t& height) const {
    const BitmapInfoHeader* h = HeaderOf(dib_);
    if (!h) {
        width = height = 0;
        return 0;
    }
    width = h->width;
    height = h->height;
    return 1;
}

std::int32_t DIBImage::Width() const {
    const BitmapInfoHeader* h = HeaderOf(dib_);
    return h ? h->width : 0;
}

std::int32_t DIBImage::Height() const {
    const BitmapInfoHeader* h = HeaderOf(dib_);
    return h ? h->height : 0;
}

// Zero stands for true colour: any bit count above 8, or one other than 1, 4 or 8 when clrUsed is
// 0. A stated clrUsed is capped at 256.
int DIBImage::GetNumColors() const {
    const BitmapInfoHeader* h = HeaderOf(dib_);
    if (!h || h->bitCount > 8)
        return 0;
    if (h->clrUsed != 0)
        return int(std::min<std::uint32_t>(h->clrUsed, 256));
    switch (h->bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Four bytes per entry with the reserved byte, three without: 16 colours give 64 or 48.
std::uint32_t DIBImage::GetColorTableBytes(bool withReserved) const {
    return std::uint32_t(GetNumColors()) * (withReserved ? 4 : 3);
}

std::uint32_t DIBImage::GetRowBytes() const {
    const BitmapInfoHeader* h = HeaderOf(dib_);
    return h ? RowBytes(h->width, h->bitCount) : 0;
}

// A negative height counts as zero rows.
std::uint32_t DIBImage::GetBitsSize() const {
    const BitmapInfoHeader* h = HeaderOf(dib_);
    return h ? GetRowBytes() * std::uint32_t(std::max(h->height, 0)) : 0;
}

// Palette pictures export at the smallest depth their colour count needs: an 8-bit picture with 12
// colours exports at 4 bits, one with 100 colours at its own bit count.
int DIBImage::GetExportBitCount() const {
    int n = GetNumColors();
    if (n == 0)
        return 24;
    if (n <= 2)
        return 1;
    if (n <= 16)
        return 4;
    const BitmapInfoHeader* h = HeaderOf(dib_);
    return h ? h->bitCount : 8;
}

std::uint32_t DIBImage::GetExportRowBytes() const { return RowBytes(Width(), GetExportBitCount()); }

std::uint32_t DIBImage::GetExportBitsSize() const {
    return GetExportRowBytes() * std::uint32_t(std::max(Height(), 0));
}

std::uint32_t DIBImage::GetExportSize(bool withReserved) const {
    return kHeaderBytes + GetColorTableBytes(withReserved) + GetExportBitsSize();
}

// Rows are stored bottom-up, so picture row 0 is the last stored row, at offset rowBytes * (height
// - 1). y is not range-checked.
std::uint8_t* DIBImage::RowPtr(int y) const {
    if (lockCount_ <= 0)
        return nullptr;
    const BitmapInfoHeader* h = HeaderOf(dib_);
    std::uint32_t rowBytes = RowBytes(h->width, h->bitCount);
    return bitsPtr_ + std::size_t(rowBytes) * std::size_t(h->height - 1 - y);
}

ColorValue DIBImage::GetPixelColor(int x, int y) {
    if (!IsTrueColor() || !Lock())
        return 0;
    ColorValue c = 0;
    if (x >= 0 && y >= 0 && x < Width() && y < Height()) {
        // Each true-colour pixel is three bytes stored blue, green, red; an out-of-range point
        // yields 0.
        const std::uint8_t* p = RowPtr(y) + 3 * std::size_t(x);
        c = MakeColor(p[2], p[1], p[0]);
    }
    Unlock();
    return c;
}

int DIBImage::GetPixelIndex(int x, int y) {
    if (IsTrueColor() || !Lock())
        return 0;
    int v = 0;
    if (x >= 0 && y >= 0 && x < Width() && y < Height())
        v = RowPtr(y)[x];
    Unlock();
    return v;
}

// ---- Building ---------------------------------------------------------------

namespace {
// The block Create makes for a picture of this size, or false when it
// cannot be held.
bool CreatedBlockBytes(std::int32_t width, std::int32_t height, bool trueColor,
                       std::uint64_t& bitsSize, std::uint64_t& total) {
    // The total is header, a full 1024-byte table, 16 bytes of slack per row, and the rows; e.g.
    // 100 x 50 true colour gives 40 + 1024 + 800 + 15,000 = 16,864 bytes. Either sizes helper
    // returning false fails the whole size.
    return width > 0 && height > 0 &&
           sizes::ImageBytes(width, height, trueColor ? 24 : 8, bitsSize) &&
           sizes::Add(kHeaderBytes + kColorTableBytes + 16ull * std::uint64_t(height), bitsSize,
                      total);
}
} // namespace

bool BlockSizeFits(std::int32_t width, std::int32_t height, bool trueColor) {
    std::uint64_t bitsSize, total;
    return CreatedBlockBytes(width, height, trueColor, bitsSize, total);
}

int DIBImage::Create(std::int32_t width, std::int32_t height, bool trueColor,
                     const RgbQuad* colorTable, int numColors, int backgroundIndex) {
    Clear();
    metadata.Clear();
    // Create always lays down a full 1024-byte table, so row pointers must not use an exact table
    // size.
    exactColorTable_ = false;
    int bits = trueColor ? 24 : 8;
    std::uint64_t bitsSize, total;
    if (!CreatedBlockBytes(width, height, trueColor, bitsSize, total))
        return 0;

    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = std::uint16_t(bits);
    h.sizeImage = std::uint32_t(bitsSize);
    RgbQuad table[256] = {};
    if (!trueColor) {
        // A count outside 1..256 means a full 256-entry table.
        int n = (numColors <= 0 || numColors > 256) ? 256 : numColors;
        h.clrUsed = h.clrImportant = std::uint32_t(n);
        if (colorTable) {
            // Only n entries are copied; the rest of the 256 stay zero.
            std::memcpy(table, colorTable, std::size_t(n) * 4);
        } else {
            // Evenly spaced levels per channel: blue varies fastest.
            int r, g, b;
            MakeColorCube(n, r, g, b);
            auto level = [](int j, int levels) {
                // Rounds j * 255 / (levels - 1) to nearest: four levels give 0, 85, 170, 255.
                return std::uint8_t(levels > 1 ? (j * 255 + (levels - 1) / 2) / (levels - 1) : 0);
            };
            int i = 0;
            for (int ri = 0; ri < r && i < 256; ++ri)
                for (int gi = 0; gi < g && i < 256; ++gi)
                    for (int bi = 0; bi < b && i < 256; ++bi, ++i)
                        table[i] = {level(bi, b), level(gi, g), level(ri, r), 0};
        }
        // Only palette pictures take the background index.
        backgroundIndex_ = backgroundIndex;
    }

    DibBlock block = DibBlock::Allocate(total);
    if (!block)
        return 0;
    // The block is already zero, so pixels start as black or index 0 until something fills them.
    std::memcpy(block.data(), &h, kHeaderBytes);
    std::memcpy(block.data() + kHeaderBytes, table, kColorTableBytes);
    dib_ = std::move(block);
    PaletteChanged();
    return 1;
}

int DIBImage::CreateFilled(std::int32_t width, std::int32_t height, bool trueColor,
                           const RgbQuad* colorTable, int numColors, int backgroundIndex) {
    // The whole picture is then painted with the background colour or index, as FillRect chooses.
    if (!Create(width, height, trueColor, colorTable, numColors, backgroundIndex))
        return 0;
    Rect r;
    GetBounds(r);
    FillRect(r);
    return 1;
}

// Undo is left alone here, unlike DetachDib, which discards it.
void DIBImage::AttachDib(DibBlock block) {
    UnlockAll();
    dib_ = std::move(block);
    PaletteChanged();
}

void DIBImage::TakeReadResult(DIBImage& other) {
    fileType_ = other.fileType_;
    backgroundIndex_ = other.backgroundIndex_;
    sourceWidth_ = other.sourceWidth_;
    sourceHeight_ = other.sourceHeight_;
    probedWidth = other.probedWidth;
    probedHeight = other.probedHeight;
    exactColorTable_ = other.exactColorTable_;
    // The moved-from metadata is cleared explicitly so `other` is surely left without it.
    metadata = std::move(other.metadata);
    other.metadata.Clear();
    AttachDib(other.DetachDib());
}

DibBlock DIBImage::DetachDib() {
    UnlockAll();
    DibBlock block = std::move(dib_);
    dib_ = DibBlock();
    DiscardUndo();
    PaletteChanged();
    return block;
}

DibBlock DIBImage::DuplicateDib() const { return dib_.Duplicate(); }

// The undo store and source sizes are not copied; exactColorTable_ comes over with the block so
// row pointers match its layout.
void DIBImage::CopyFrom(const DIBImage& other) {
    Clear();
    exactColorTable_ = other.exactColorTable_;
    dib_ = other.DuplicateDib();
    backgroundColor_ = other.backgroundColor_;
    backgroundIndex_ = other.backgroundIndex_;
    fileType_ = other.fileType_;
    probedWidth = other.probedWidth;
    probedHeight = other.probedHeight;
    metadata = other.metadata;
    PaletteChanged();
}

int DIBImage::AllocRowBuffer(std::int32_t width, bool trueColor) {
    std::uint64_t bytes = sizes::RowBytes64(width, trueColor ? 24 : 8);
    // A zero row size, as for width 0, fails without touching the buffer.
    if (bytes == 0)
        return 0;
    return AllocRowBufferBytes(std::uint32_t(bytes));
}

int DIBImage::AllocRowBufferBytes(std::uint32_t bytes) {
    // The old buffer is released first, so a failed allocation leaves no buffer and returns 0.
    FreeRowBuffer();
    try {
        rowBuffer_.assign(std::size_t(bytes) + 16, 0); // a little slack past the row
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Swapping with an empty vector gives back the capacity, which clear() would keep.
void DIBImage::FreeRowBuffer() { std::vector<std::uint8_t>().swap(rowBuffer_); }

// ---- Colour table and palette -----------------------------------------------

void DIBImage::CopyColorTableTo(RgbQuad* destination) {
    // Copies GetNumColors() entries, so a true-colour picture copies nothing.
    if (!Lock())
        return;
    std::memcpy(destination, ColorTablePtr(), std::size_t(GetNumColors()) * 4);
    Unlock();
}

void DIBImage::SetColorTable(const RgbQuad* source) {
    if (!Lock())
        return;
    // memmove allows the source to overlap the picture's own table.
    std::memmove(ColorTablePtr(), source, std::size_t(GetNumColors()) * 4);
    Unlock();
    PaletteChanged();
}

std::unique_ptr<LogicalPalette> DIBImage::CreateHPalette() {
    int n = GetNumColors();
    if (n <= 0 || !dib_)
        return nullptr;
    auto pal = std::make_unique<LogicalPalette>();
    // The table is read straight from the block without a lock; entry flags are set to 0.
    const auto* table = reinterpret_cast<const RgbQuad*>(dib_.data() + kHeaderBytes);
    pal->entries.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        pal->entries.push_back({table[i].red, table[i].green, table[i].blue, 0});
    return pal;
}

void DIBImage::PaletteChanged() {
    // The palette is rebuilt on every call and becomes null for a true-colour or empty picture.
    palette_ = CreateHPalette();
    if (reportsPaletteChanges && paletteChangedHook)
        paletteChangedHook(*this);
}

// ---- Fill -------------------------------------------------------------------

void DIBImage::SetBackgroundColor(ColorValue color) { backgroundColor_ = color; }

// Inclusive bounds; an empty picture gives (0, 0, -1, -1), which ClipToBounds rejects.
void DIBImage::GetBounds(Rect& rect) const { rect = {0, 0, Width() - 1, Height() - 1}; }

bool DIBImage::ClipToBounds(Rect& rect) const {
    Rect b;
    GetBounds(b);
    rect.left = std::max(rect.left, b.left);
    rect.top = std::max(rect.top, b.top);
    rect.right = std::min(rect.right, b.right);
    rect.bottom = std::min(rect.bottom, b.bottom);
    // E.g. (-5, 2, 500, 10) on a 100 x 50 picture becomes (0, 2, 99, 10).
    return rect.left <= rect.right && rect.top <= rect.bottom;
}

void DIBImage::FillRect(const Rect& rect) {
    if (IsTrueColor())
        FillRectColor(rect, backgroundColor_);
    else
        FillRectIndex(rect, backgroundIndex_);
}

void DIBImage::FillRectIndex(const Rect& rect, int index) {
    if (!dib_)
        return;
    // On true colour the index is ignored and the background colour is used.
    if (IsTrueColor()) {
        FillRectColor(rect, backgroundColor_);
        return;
    }
    // An index outside the table falls back to 0.
    if (index < 0 || index >= GetNumColors())
        index = 0;
    Rect r = rect;
    if (!ClipToBounds(r) || !Lock())
        return;
    for (int y = r.top; y <= r.bottom; ++y)
        std::memset(RowPtr(y) + r.left, index, std::size_t(r.right - r.left + 1));
    Unlock();
}

void DIBImage::FillRectColor(const Rect& rect, ColorValue color) {
    if (!dib_)
        return;
    if (!IsTrueColor()) {
        // The palette is built on demand when PaletteChanged has not yet made one, so the nearest
        // entry can be found.
        if (!palette_)
            palette_ = CreateHPalette();
        FillRectIndex(rect, palette_ ? palette_->NearestIndex(color) : 0);
        return;
    }
    Rect r = rect;
    if (!ClipToBounds(r) || !Lock())
        return;
    std::uint8_t b = std::uint8_t(BlueOf(color)), g = std::uint8_t(GreenOf(color)),
                 red = std::uint8_t(RedOf(color));
    for (int y = r.top; y <= r.bottom; ++y) {
        std::uint8_t* p = RowPtr(y) + 3 * std::size_t(r.left);
        for (int x = r.left; x <= r.right; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = red;
        }
    }
    Unlock();
}

// ---- File glue --------------------------------------------------------------

void DIBImage::CloseFile() {
    if (fileHandle) {
        std::fclose(fileHandle);
        fileHandle = nullptr;
    }
}

// With closeAfter the call only tests that the file opens for reading.
int DIBImage::OpenForRead(bool closeAfter) {
    CloseFile();
    if (!fileName)
        return 0;
    fileHandle = std::fopen(fileName, "rb");
    if (!fileHandle)
        return 0;
    if (closeAfter)
        CloseFile();
    return 1;
}

int DIBImage::CreateForWrite(bool closeAfter) {
    CloseFile();
    if (!fileName)
        return 0;
    // Writers write a temporary file beside the target; the save replaces
    // the target with it only when the writer succeeded.
    writePath = std::string(fileName) + ".ornim-part";
    fileHandle = std::fopen(writePath.c_str(), "wb");
    if (!fileHandle) {
        writePath.clear();
        return 0;
    }
    if (closeAfter)
        CloseFile();
    return 1;
}

int DIBImage::ShrinkToFit(std::int32_t maxWidth, std::int32_t maxHeight) {
    // The limits are compared with the source size, not the current one; when they cover it
    // nothing is done and 1 is returned.
    if (maxWidth >= sourceWidth_ && maxHeight >= sourceHeight_)
        return 1;
    std::int32_t w, h;
    if (!GetSize(w, h))
        return 0;
    FitInto(w, h, maxWidth, maxHeight);
    return ResizeTo(w, h);
}

// ---- Free functions ---------------------------------------------------------

int MakeColorCube(int n, int& red, int& green, int& blue) {
    // 256 colours always give a fixed 8 x 8 x 4 cube.
    if (n == 256) {
        red = 8;
        green = 8;
        blue = 4;
        return 256;
    }
    int c = 1;
    // c becomes the largest whole cube root not above n: 100 gives 4, since 125 > 100.
    while ((c + 1) * (c + 1) * (c + 1) <= n)
        ++c;
    if (n < 12) {
        red = 2, green = 2, blue = 2;
    } else if (n <= 17) {
        red = 2, green = 3, blue = 2;
    } else if (n <= 23) {
        red = 3, green = 3, blue = 2;
    } else if (n <= 26) {
        red = 3, green = 4, blue = 2;
    } else if (n <= 35) {
        red = 3, green = 3, blue = 3;
    } else {
        // Scales c into unequal channel counts: for n = 100, 4 x 5 x 2 = 40.
        red = c * 266 / 256;
        green = c * 355 / 256;
        blue = c * 177 / 256;
    }
    int count = red * green * blue;
    bool changed = true;
    // Raises blue, green, then red while the product stays within n, repeating until no step fits:
    // from 40 the levels go to 5 x 6 x 3 = 90, and every further raise (120, 105, 108) passes 100.
    while (changed) {
        changed = false;
        for (int* level : {&blue, &green, &red}) {
            int t = (count / *level) * (*level + 1);
            if (n >= t) {
                ++*level;
                count = t;
                changed = true;
            }
        }
    }
    return count;
}

namespace {
// Adding 0.5 before truncating rounds positive values half up.
std::int32_t Round(double v) { return std::int32_t(v + 0.5); }
} // namespace

void FitInto(std::int32_t& width, std::int32_t& height, std::int32_t maxWidth,
             std::int32_t maxHeight) {
    // A size with no area is left as it is.
    if (width <= 0 || height <= 0)
        return;
    double w = width, h = height;
    // No side is less than one pixel, and the side worked out from the
    // other, already rounded side can round past the box (37 x 21 into
    // 10 x 10 would give 11 x 6): it stays inside.
    std::int32_t fw = std::max(1, Round(w * maxHeight / h));
    std::int32_t fh = std::max(1, Round(h * maxWidth / w));
    // E.g. 20 x 10 into 40 x 40: fw 80 passes the width, so the width becomes min(40, round(20 *
    // 20 / 10)) = 40 and the height 20, an enlargement.
    if (maxWidth < fw) {
        width = std::max(1, std::min(maxWidth, Round(w * fh / h)));
        height = fh;
    } else if (maxHeight < fh) {
        width = fw;
        height = std::max(1, std::min(maxHeight, Round(h * fw / w)));
    } else {
        width = fw;
        height = fh;
    }
}

void ShrinkSizeToFit(std::int32_t& width, std::int32_t& height, std::int32_t maxWidth,
                     std::int32_t maxHeight) {
    // A size already inside the box keeps its exact values, even when FitInto would enlarge it.
    if (width <= maxWidth && height <= maxHeight)
        return;
    FitInto(width, height, maxWidth, maxHeight);
}
