/*
 * Checks DIBImage and its helpers: row sizes, the export depth picked from the colour count, how
 * the block is laid out, nested locking, how palette fills are clipped and clamped, which sizes
 * are refused and whether BlockSizeFits predicts that, the colour cube, the fitting helpers,
 * resizing, and undo. Raw pointers such as BitsPtr, RowPtr and ColorTablePtr are read only between
 * Lock and Unlock, or while a DibLock is alive. The undo tests use undoKind 1 for a whole block, 2
 * for the colour table and 3 for both, and each Undo exchanges the stored state with the current
 * one. DibBlock is checked last, with background page filling both on and off.
 */
#include "image/dib_image.h"
#include "image/page_fill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

RgbQuad Gray(int v) { return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0}; }

TEST(DIBImage, RowBytesAndExportDepth) {
    // Rows are padded to four bytes: 1 pixel at 24 bits is 3 bytes and becomes 4, 5 pixels at 8
    // bits becomes 8, and 33 pixels at 1 bit is 33 bits, that is 5 bytes, which becomes 8.
    EXPECT_EQ(RowBytes(1, 24), 4u);
    EXPECT_EQ(RowBytes(4, 24), 12u);
    EXPECT_EQ(RowBytes(5, 8), 8u);
    EXPECT_EQ(RowBytes(33, 1), 8u);

    // The export depth is the smallest depth that holds the table: 2 colours need 1 bit, 3 to 16
    // need 4, 17 to 256 need 8, and 0 colours (true colour) need 24.
    struct Case {
        int colors;
        int exportBits;
    } cases[] = {{2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {0, 24}};
    for (auto c : cases) {
        DIBImage image;
        RgbQuad table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = Gray(i);
        // True colour is asked for exactly when the case has no colours; the full grey table is
        // offered, but GetNumColors must report only the count passed.
        ASSERT_TRUE(image.Create(10, 3, c.colors == 0, table, c.colors, 0));
        EXPECT_EQ(image.GetNumColors(), c.colors);
        EXPECT_EQ(image.GetExportBitCount(), c.exportBits) << c.colors;
        // For the 16-colour case, 10 pixels at 4 bits is 5 bytes, padded to 8, times 3 rows gives
        // 24.
        EXPECT_EQ(image.GetExportBitsSize(), RowBytes(10, c.exportBits) * 3);
    }
}

TEST(DIBImage, CreatedBlockLayout) {
    DIBImage image;
    ASSERT_TRUE(image.Create(7, 5, true, nullptr, 0, 0));
    // Header, the full colour table, rows, and 16 spare bytes a row.
    EXPECT_EQ(image.Block().size(), 40u + 1024 + RowBytes(7, 24) * 5 + 16 * 5);
    ASSERT_TRUE(image.Lock());
    // Header of 40 bytes plus the 1024-byte table puts the bits at 1064, even for true colour.
    EXPECT_EQ(image.BitsPtr() - image.BlockPtr(), 1064);
    // sizeImage leaves out the spare bytes: 7 pixels take 21 bytes, padded to 24, times 5 rows is
    // 120.
    EXPECT_EQ(image.HeaderPtr()->sizeImage, RowBytes(7, 24) * 5);
    EXPECT_EQ(image.HeaderPtr()->clrUsed, 0u);
    // Row 0 is the top row, stored last.
    EXPECT_EQ(image.RowPtr(0), image.BitsPtr() + 4 * RowBytes(7, 24));
    image.Unlock();
}

TEST(DIBImage, LockNestsAndSurplusUnlockIsHarmless) {
    DIBImage image;
    // With no block, Lock fails and returns 0.
    EXPECT_EQ(image.Lock(), 0); // no block
    ASSERT_TRUE(image.Create(2, 2, false, nullptr, 4, 0));
    image.Lock();
    image.Lock();
    image.Unlock();
    // Locks are counted, so after two Locks and one Unlock the image is still locked.
    EXPECT_TRUE(image.IsLocked());
    EXPECT_NE(image.BitsPtr(), nullptr);
    image.Unlock();
    EXPECT_FALSE(image.IsLocked());
    EXPECT_EQ(image.BitsPtr(), nullptr);
    // An Unlock with no lock left does not drive the count below zero, so the next Lock locks
    // again.
    image.Unlock();
    image.Lock();
    EXPECT_TRUE(image.IsLocked());
    image.Unlock();
    EXPECT_FALSE(image.IsLocked());
}

TEST(DIBImage, FillsStayInsideTheTable) {
    RgbQuad table[3] = {{0, 0, 0, 0}, {0, 0, 200, 0}, {250, 250, 250, 0}};
    DIBImage image;
    ASSERT_TRUE(image.Create(4, 4, false, table, 3, 0));
    // Rectangles include their right and bottom edges: {0, 0, 3, 3} covers all 4 x 4 pixels, and
    // (3, 3) reads 2.
    Rect all{0, 0, 3, 3};
    image.FillRectIndex(all, 2);
    EXPECT_EQ(image.GetPixelIndex(3, 3), 2);
    image.FillRectIndex(Rect{1, 1, 1, 1}, 3); // == numColors: becomes 0
    EXPECT_EQ(image.GetPixelIndex(1, 1), 0);
    EXPECT_EQ(image.GetPixelIndex(2, 1), 2);
    // A colour not in the table takes the nearest entry.
    image.FillRectColor(Rect{0, 0, 0, 0}, MakeColor(190, 10, 5));
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
    // A rectangle partly outside is clipped; one wholly outside does nothing.
    image.FillRectIndex(Rect{-5, 3, 10, 9}, 1);
    EXPECT_EQ(image.GetPixelIndex(0, 3), 1);
    EXPECT_EQ(image.GetPixelIndex(3, 3), 1);
    Rect outside{5, 5, 9, 9};
    // ClipToBounds returns false when nothing of the rectangle is left.
    EXPECT_FALSE(image.ClipToBounds(outside));
}

TEST(DIBImage, TrueColourAcrossLargeBlocks) {
    DIBImage image;
    ASSERT_TRUE(image.CreateFilled(300, 300, true, nullptr, 0, 0));
    image.FillRectColor(Rect{299, 299, 299, 299}, MakeColor(1, 2, 3));
    image.FillRectColor(Rect{150, 0, 150, 0}, MakeColor(9, 8, 7));
    EXPECT_EQ(image.GetPixelColor(299, 299), MakeColor(1, 2, 3));
    EXPECT_EQ(image.GetPixelColor(150, 0), MakeColor(9, 8, 7));
    EXPECT_EQ(image.GetPixelColor(0, 0), image.GetBackgroundColor());
    // A true-colour picture reports index 0 for every pixel.
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0); // not a palette picture
}

TEST(DIBImage, RefusesSizesThatCannotBeHeld) {
    DIBImage image;
    EXPECT_FALSE(image.Create(65535, 65535, true, nullptr, 0, 0));
    EXPECT_FALSE(image.Create(0, 10, true, nullptr, 0, 0));
    EXPECT_FALSE(image.Create(10, -1, false, nullptr, 2, 0));
    // A width this large is refused as well, like the 65535 x 65535 case.
    EXPECT_FALSE(image.Create(0x7FFFFFFF, 1, true, nullptr, 0, 0));
    // After the refused Create calls the image still has no picture.
    EXPECT_FALSE(image.HasImage());
}

TEST(DIBImage, MakeColorCube) {
    struct Case {
        int n, red, green, blue, count;
    } cases[] = {
        {256, 8, 8, 4, 256}, {16, 2, 4, 2, 16}, {4, 2, 2, 2, 8}, {27, 3, 3, 3, 27},
    };
    for (auto c : cases) {
        int r, g, b;
        // The count returned is red times green times blue: 256 gives 8 x 8 x 4. The case with 4
        // gives 8, more than asked for, so the loop below checks the bound only from 8 upwards.
        EXPECT_EQ(MakeColorCube(c.n, r, g, b), c.count) << c.n;
        EXPECT_EQ(r, c.red) << c.n;
        EXPECT_EQ(g, c.green) << c.n;
        EXPECT_EQ(b, c.blue) << c.n;
    }
    for (int n = 8; n <= 255; ++n) {
        int r, g, b;
        EXPECT_LE(MakeColorCube(n, r, g, b), n) << n;
    }
}

TEST(DIBImage, FitInto) {
    struct Case {
        int w, h, maxW, maxH, outW, outH;
        bool shrinkOnly;
    } cases[] = {
        {400, 200, 100, 100, 100, 50, false},
        {100, 50, 400, 400, 400, 200, false},
        {80, 60, 100, 100, 80, 60, true},
        {2000, 1000, 1024, 700, 1024, 512, true},
        // Rounded from a rounded side: still inside the box.
        {37, 21, 10, 10, 10, 6, true},
        {21, 37, 10, 10, 6, 10, true},
        {5000, 1, 100, 100, 100, 1, true},
    };
    // FitInto scales up as well as down, keeping the proportions, while ShrinkSizeToFit never
    // enlarges. 2000 x 1000 in 1024 x 700 is limited by the width, so it becomes 1024 x 512, and
    // 5000 x 1 keeps a height of 1.
    for (auto c : cases) {
        std::int32_t w = c.w, h = c.h;
        if (c.shrinkOnly)
            ShrinkSizeToFit(w, h, c.maxW, c.maxH);
        else
            FitInto(w, h, c.maxW, c.maxH);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    }
}

TEST(DIBImage, ShrinkToFitTestsTheSourceSize) {
    DIBImage image;
    ASSERT_TRUE(image.Create(400, 300, true, nullptr, 0, 0));
    image.SetSourceSize(100, 80);
    // The 100 x 80 source already fits 160 x 120, so the 400-wide image is left as it is, though
    // the call still returns true.
    EXPECT_TRUE(image.ShrinkToFit(160, 120));
    EXPECT_EQ(image.Width(), 400);
    image.SetSourceSize(400, 300);
    // A 400 x 300 source is reduced by 0.4 on both sides to exactly 160 x 120.
    EXPECT_TRUE(image.ShrinkToFit(160, 120));
    EXPECT_EQ(image.Width(), 160);
    EXPECT_EQ(image.Height(), 120);
}

TEST(DIBImage, ResizeNearestNeighbourKeepsTheTableAndRecordsUndo) {
    RgbQuad table[4] = {Gray(0), Gray(80), Gray(160), Gray(240)};
    DIBImage image;
    ASSERT_TRUE(image.Create(4, 4, false, table, 4, 0));
    image.Lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.RowPtr(y)[x] = std::uint8_t((x + y) & 3);
    image.Unlock();
    ASSERT_TRUE(image.ResizeTo(2, 2));
    // Rows 0 and 2 counted from the bottom (picture rows 3 and 1), columns 0 and 2.
    EXPECT_EQ(image.GetPixelIndex(0, 1), 3);
    EXPECT_EQ(image.GetPixelIndex(1, 1), (2 + 3) & 3);
    // Output row 0 samples picture row 1 at column 0: (0 + 1) & 3 = 1.
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
    RgbQuad after[4];
    image.CopyColorTableTo(after);
    EXPECT_EQ(std::memcmp(after, table, sizeof table), 0);
    // The resize stores the block it replaced as a kind 1 undo.
    EXPECT_EQ(image.undoKind, 1);
    EXPECT_TRUE(bool(image.undoDib));
}

} // namespace

namespace {

// A 2 x 1 palette picture whose first entry is `v` gray.
void MakeTwoPixels(DIBImage& image, int v, int width = 2) {
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = Gray(i == 0 ? v : 255);
    ASSERT_TRUE(image.Create(width, 1, false, table, 2, 0));
}

int FirstGray(DIBImage& image) {
    DibLock lock(image);
    // All channels of a grey entry are equal, so red stands for the grey; the result is -1 when
    // the lock fails.
    return lock ? image.ColorTablePtr()[0].red : -1;
}

TEST(DIBImage, UndoExchangesEachKindAndRedoes) {
    // Kind 1: a whole block.
    DIBImage image;
    MakeTwoPixels(image, 10);
    DibBlock old = image.DuplicateDib();
    DIBImage wider;
    MakeTwoPixels(wider, 20, 5);
    // The 5-wide block from another image replaces the current one, and the 2-wide duplicate
    // becomes the undo state.
    image.AttachDib(wider.DetachDib());
    image.SetUndoImage(std::move(old));
    ASSERT_EQ(image.undoKind, 1);
    image.Undo();
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(FirstGray(image), 10);
    // A second Undo exchanges the blocks back, so it acts as redo, and the store stays filled.
    image.Undo();
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(FirstGray(image), 20);
    EXPECT_TRUE(image.HasUndo());

    // Kind 2: the colour table only.
    RgbQuad saved[256];
    image.CopyColorTableTo(saved);
    {
        DibLock lock(image);
        ASSERT_TRUE(lock);
        image.ColorTablePtr()[0] = Gray(99);
    }
    // The saved table still holds grey 20, while the live table now holds grey 99.
    image.SetUndoColorTable(saved);
    ASSERT_EQ(image.undoKind, 2);
    image.Undo();
    EXPECT_EQ(FirstGray(image), 20);
    image.Undo();
    EXPECT_EQ(FirstGray(image), 99);

    // Kind 3: SaveUndo keeps block and table.
    image.SaveUndo();
    ASSERT_EQ(image.undoKind, 3);
    MakeTwoPixels(image, 1, 3); // Create empties the store
    EXPECT_FALSE(image.HasUndo());
}

// A picture kept with its table (SaveUndo) and changed in both afterwards:
// each Undo exchanges the two states whole, however often it runs.
TEST(DIBImage, UndoOfAPictureWithItsTableKeepsPixelsAndTableTogether) {
    DIBImage image;
    MakeTwoPixels(image, 10, 3);
    image.SaveUndo();
    ASSERT_EQ(image.undoKind, 3);
    {
        DibLock lock(image);
        ASSERT_TRUE(lock);
        image.ColorTablePtr()[0] = Gray(99);
        image.RowPtr(0)[1] = 1;
    }
    // Pairs the grey of table entry 0 with the index of pixel (1, 0), so one comparison covers
    // both table and pixels.
    const auto state = [&] { return std::pair(FirstGray(image), image.GetPixelIndex(1, 0)); };
    const std::pair older(10, 0), newer(99, 1);
    for (int round = 0; round < 3; ++round) {
        image.Undo();
        EXPECT_EQ(state(), older) << round;
        image.Undo();
        EXPECT_EQ(state(), newer) << round;
    }
    // After an even number of Undo calls, the palette object carries the newer table's entry.
    ASSERT_NE(image.GetHPalette(), nullptr);
    EXPECT_EQ(image.GetHPalette()->entries[0].red, 99) << "the palette follows the table";
}

TEST(DIBImage, RefusedSizesAreKnownBeforehand) {
    const struct {
        std::int32_t w, h;
        bool trueColor, fits;
    } cases[] = {{100, 100, true, true},       {65535, 65535, true, false},
                 {40000, 40000, false, true},  {50000, 50000, false, false},
                 {0, 10, true, false},         {10, -1, false, false}};
    for (const auto& c : cases) {
        // A palette picture of 40000 x 40000 needs about 1.6e9 bytes of rows and fits, while 50000
        // x 50000 needs about 2.5e9 and does not; each refused size must also make Create fail.
        EXPECT_EQ(BlockSizeFits(c.w, c.h, c.trueColor), c.fits) << c.w << "x" << c.h;
        if (!c.fits) {
            DIBImage image;
            EXPECT_FALSE(image.Create(c.w, c.h, c.trueColor, nullptr, c.trueColor ? 0 : 2, 0));
        }
    }
}

TEST(DIBImage, UndoDisabledStoresNothing) {
    DIBImage image;
    MakeTwoPixels(image, 10);
    image.SetUndoImage(image.DuplicateDib());
    ASSERT_TRUE(image.HasUndo());
    // Turning undo off drops what was stored, and every store call below is then ignored.
    image.SetUndoEnabled(false);
    EXPECT_FALSE(image.HasUndo());
    image.SetUndoImage(image.DuplicateDib());
    image.SaveUndo();
    RgbQuad table[256] = {};
    image.SetUndoColorTable(table);
    EXPECT_FALSE(image.HasUndo());
    image.Undo(); // nothing happens
    EXPECT_EQ(FirstGray(image), 10);
}

} // namespace

// Blocks of every size come zeroed and keep their bytes through growing
// and shrinking, also across the size from which they get a mapping of
// their own, with their pages put in place by a thread or faulted in as
// they are written.
TEST(DibBlockTest, ZeroedAndKeptThroughResizes) {
    // AllowBackgroundPageFill changes state shared by every block, so the last line turns it back
    // on for the tests that follow.
    for (const bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "pages put in place by a thread" : "pages faulted in");
        AllowBackgroundPageFill(fill);
        // The block grows from 100 bytes to 3 and then 5 MiB, then shrinks to 1.5 MiB plus 7, then
        // 512 KiB, then one page.
        const std::uint64_t sizes[] = {100, 3u << 20, 5u << 20, (3u << 19) + 7, 512u << 10, 4096};
        DibBlock block = DibBlock::Allocate(sizes[0]);
        ASSERT_TRUE(block);
        // Bytes below `filled` were written in the previous round and must keep their pattern;
        // anything beyond is new and must read zero.
        std::uint64_t filled = 0;
        // Adding i >> 12 makes equal offsets in different 4096-byte spans hold different bytes, so
        // a page put in the wrong place is caught.
        auto pattern = [](std::uint64_t i) { return std::uint8_t(i * 7 + (i >> 12)); };
        for (std::uint64_t size : sizes) {
            if (size != block.size()) {
                ASSERT_TRUE(block.Resize(size)) << size;
            }
            ASSERT_EQ(block.size(), size);
            const std::uint8_t* p = block.data();
            for (std::uint64_t i = 0; i < size; ++i)
                ASSERT_EQ(p[i], i < filled ? pattern(i) : 0) << size << " at " << i;
            for (std::uint64_t i = 0; i < size; ++i)
                block.data()[i] = pattern(i);
            filled = size;
        }
        DibBlock big = DibBlock::Allocate(9u << 20);
        ASSERT_TRUE(big);
        // A stride of 4093 samples the 9 MiB block at a different offset within each page.
        for (std::uint64_t i = 0; i < big.size(); i += 4093)
            ASSERT_EQ(big.data()[i], 0);
        DibBlock copy = big.Duplicate();
        ASSERT_TRUE(copy);
        EXPECT_EQ(std::memcmp(copy.data(), big.data(), big.size()), 0);
    }
    AllowBackgroundPageFill(true);
}
