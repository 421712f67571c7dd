#include "batch/contact_sheet.h"

#include "formats/filetypes.h"
#include "picture_util.h"
#include "retouch/draw_text.h"
#include "services/msgbox.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using testutil::Rgb;

// Captions all measure `width` x `height`.
CaptionMeasure Fixed(int width, int height) {
    return [=](const std::string&, int& w, int& h) {
        w = width;
        h = height;
    };
}

std::vector<ContactEntry> Sources(const std::vector<std::pair<int, int>>& sizes) {
    std::vector<ContactEntry> entries(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        entries[i].sourceWidth = sizes[i].first;
        entries[i].sourceHeight = sizes[i].second;
    }
    return entries;
}

TEST(ContactSheetLayout, GridCellsAndCentredThumbnails) {
    // Five files: 2 columns, 3 rows; cells of (800 - 15) / 2 = 392 by
    // (600 - 48 - 20) / 3 = 177 pixels.
    auto entries = Sources({{392, 177}, {100, 100}, {784, 176}, {100, 177}, {0, 0}});
    std::vector<std::string> captions(5, "x");
    ASSERT_TRUE(LayoutContactSheet(entries, captions, 800, 600, Fixed(30, 16)));
    struct Want {
        int left, top, right, bottom;
    } want[] = {
        {5, 5, 396, 181},                              // fills its cell
        {402 + (392 - 177) / 2, 5, 402 + (392 - 177) / 2 + 176, 181}, // enlarged to the cell's height
        {5, 203 + (177 - 88) / 2, 396, 203 + (177 - 88) / 2 + 87},    // wide: as wide as the cell
        {402 + (392 - 100) / 2, 203, 402 + (392 - 100) / 2 + 99, 379}, // tall: as high as the cell
        {5, 401, 396, 577},                            // size unknown: the whole cell
    };
    for (int i = 0; i < 5; ++i) {
        const ContactEntry& e = entries[std::size_t(i)];
        EXPECT_EQ(e.left, want[i].left) << i;
        EXPECT_EQ(e.top, want[i].top) << i;
        EXPECT_EQ(e.right, want[i].right) << i;
        EXPECT_EQ(e.bottom, want[i].bottom) << i;
        EXPECT_EQ(e.captionWidth, 30);
        EXPECT_EQ(e.captionHeight, 16);
    }

    // One file fills a cell of (W - 10) x (H - caption - 10), enlarged.
    auto one = Sources({{100, 50}});
    ASSERT_TRUE(LayoutContactSheet(one, {"a"}, 800, 600, Fixed(10, 16)));
    EXPECT_EQ(one[0].Width(), 790);
    EXPECT_EQ(one[0].Height(), 395);
    EXPECT_EQ(one[0].top, 5 + (574 - 395) / 2);

    // 500 files leave no room on the smallest sheet: refused, untouched.
    std::vector<ContactEntry> many(500);
    std::vector<std::string> names(500, "n");
    EXPECT_FALSE(LayoutContactSheet(many, names, 640, 480, Fixed(10, 15)));
    EXPECT_EQ(many[0].right, -1);
    EXPECT_TRUE(LayoutContactSheet(many, names, 1280, 1024, Fixed(10, 15)));
    EXPECT_GT(many[499].Width(), 0);
    EXPECT_LE(many[499].bottom + 15, 1024);
}

TEST(ContactSheetLayout, SheetSizesScaleAndMinimumSize) {
    const int sizes[][3] = {{0, 640, 480}, {1, 800, 600}, {2, 1024, 768}, {3, 1280, 1024},
                            {7, 800, 600}, {-1, 800, 600}};
    for (const auto& s : sizes) {
        EXPECT_EQ(ContactSheetSize(s[0]).width, s[1]) << s[0];
        EXPECT_EQ(ContactSheetSize(s[0]).height, s[2]) << s[0];
    }
    const std::pair<double, int> scales[] = {{3000.0 / 392, 8}, {1500.0 / 392, 4},
                                             {500.0 / 392, 1}, {6.0, 8}, {5.99, 4},
                                             {3.0, 4}, {1.5, 2}, {1.49, 1}};
    for (auto [ratio, denominator] : scales)
        EXPECT_EQ(ThumbnailDenominator(ratio), denominator) << ratio;

    // A thumbnail resized to 4 x 3 becomes 10 on its smaller side.
    ContactEntry e;
    e.sourceWidth = 400, e.sourceHeight = 300;
    e.left = 7, e.top = 9, e.right = 10, e.bottom = 11;
    ApplyMinimumThumbnailSize(e);
    EXPECT_EQ(e.left, 7);
    EXPECT_EQ(e.top, 9);
    EXPECT_EQ(e.Width(), 13);
    EXPECT_EQ(e.Height(), 10);
    e.sourceWidth = 30, e.sourceHeight = 300;
    e.right = 8, e.bottom = 30; // 2 x 22
    ApplyMinimumThumbnailSize(e);
    EXPECT_EQ(e.Width(), 10);
    EXPECT_EQ(e.Height(), 100);
}

class ContactSheetBuild : public ::testing::Test {
protected:
    testutil::TempDir dir;
    testutil::Boxes boxes;
    std::vector<std::string> files;
    std::vector<Rgb> colours;

    // Nine pictures of one colour each (no red in them, so that red pixels
    // on the sheet are captions): JPEG files of several shapes and a BMP.
    void SetUp() override {
        for (int i = 0; i < 9; ++i) {
            DIBImage p;
            const Rgb c{0, 40 + 25 * i, 230 - 20 * i};
            const bool bmp = i == 4;
            const int w = i % 3 == 1 ? 300 : 600, h = i == 7 ? 900 : 400;
            p.SetBackgroundColor(MakeColor(c.r, c.g, c.b));
            ASSERT_TRUE(p.CreateFilled(w, h, true, nullptr, 0, 0));
            p.SetFileType(bmp ? FT_WINDOWS_BMP : FT_JPEG);
            const std::string path = dir.File("Pic" + std::to_string(i) + (bmp ? ".bmp" : ".jpg"));
            ASSERT_TRUE(SaveImageFile(p, path.c_str()));
            files.push_back(path);
            colours.push_back(c);
        }
    }

    static TextSettings RedCaptions() {
        TextSettings t;
        t.faceName = "DejaVu Sans";
        t.points = 9;
        t.foreColor = MakeColorRef(255, 0, 0);
        t.opaque = 0;
        t.alignment = 0;
        return t;
    }

    // Probe, layout and fill, as a build does after its preview.
    void Build(DIBImage& sheet, std::vector<ContactEntry>& entries, bool threads,
               ThumbnailResult& result, const std::function<void()>& afterLayout = {}) {
        ASSERT_EQ(ProbeContactFiles(files, entries), -1);
        std::vector<std::string> captions;
        for (const auto& f : files)
            captions.push_back(ContactCaption(f));
        TextSettings text = RedCaptions();
        ASSERT_TRUE(LayoutContactSheet(entries, captions, 800, 600,
                                       MeasureWithFont(CreateTextFont(text))));
        if (afterLayout)
            afterLayout();
        ASSERT_TRUE(CreateContactSheet(sheet, {800, 600}, MakeColorRef(0, 0, 0)));
        ThumbnailRun run;
        run.threads = threads;
        result = FillContactSheet(sheet, files, entries, text, run);
    }
};

bool Near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

// Thumbnails fill their laid-out rectangles in list order; captions (the
// only red on the sheet) lie below their thumbnails; what lies outside
// them keeps the background.
TEST_F(ContactSheetBuild, NineFilesWhereTheLayoutSays) {
    DIBImage sheet;
    std::vector<ContactEntry> entries;
    ThumbnailResult result;
    Build(sheet, entries, true, result);
    EXPECT_EQ(result.placed, 9);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(boxes.shown().empty());
    testutil::Picture p = testutil::ColoursOf(sheet);
    std::vector<bool> claimed(std::size_t(800 * 600), false);
    for (int i = 0; i < 9; ++i) {
        const ContactEntry& e = entries[std::size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.type, i == 4 ? FT_WINDOWS_BMP : FT_JPEG);
        ASSERT_GT(e.captionHeight, 0);
        for (int y = e.top + 1; y < e.bottom; ++y)
            for (int x = e.left; x <= e.right; ++x)
                ASSERT_TRUE(Near(p.at(x, y), colours[std::size_t(i)])) << x << "," << y;
        // The caption: red pixels inside its rectangle below the thumbnail.
        int red = 0;
        const int cx0 = std::max(0, std::min(e.left, e.left + (e.Width() - e.captionWidth) / 2));
        const int cx1 = std::min(799, std::max(e.right, cx0 + e.captionWidth));
        for (int y = e.bottom; y <= std::min(599, e.bottom + e.captionHeight); ++y)
            for (int x = cx0; x <= cx1; ++x) {
                red += p.at(x, y) == Rgb{255, 0, 0};
                claimed[std::size_t(y * 800 + x)] = true;
            }
        EXPECT_GT(red, 10);
        for (int y = e.top; y <= e.bottom; ++y)
            for (int x = e.left; x <= e.right; ++x)
                claimed[std::size_t(y * 800 + x)] = true;
    }
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            if (!claimed[std::size_t(y * 800 + x)]) {
                ASSERT_EQ(p.at(x, y), (Rgb{0, 0, 0})) << x << "," << y;
            }
        }

    // Reading on the program's thread alone gives the same sheet.
    DIBImage single;
    std::vector<ContactEntry> again;
    Build(single, again, false, result);
    EXPECT_TRUE(testutil::SamePicture(p, testutil::ColoursOf(single)));
}

// A file gone between the probe and its read keeps the background in its
// place, with the reader's message; the others are placed.
TEST_F(ContactSheetBuild, AFileThatFailsKeepsTheBackground) {
    DIBImage sheet;
    std::vector<ContactEntry> entries;
    ThumbnailResult result;
    Build(sheet, entries, true, result, [&] { std::filesystem::remove(files[5]); });
    EXPECT_EQ(result.placed, 8);
    EXPECT_EQ(result.failed, 1);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find(files[5]), std::string::npos);
    const ContactEntry& e = entries[5];
    EXPECT_EQ(testutil::ColoursOf(sheet).at((e.left + e.right) / 2, (e.top + e.bottom) / 2),
              (Rgb{0, 0, 0}));
}

TEST_F(ContactSheetBuild, ProbeStopsAtTheFirstFileThatIsNoPicture) {
    testutil::WriteFile(dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    std::vector<std::string> list = {files[0], dir.File("notes.txt"), dir.File("missing.jpg")};
    std::vector<ContactEntry> entries;
    EXPECT_EQ(ProbeContactFiles(list, entries), 1);
    EXPECT_EQ(entries[1].type, FT_NONE);
    list.erase(list.begin() + 1);
    EXPECT_EQ(ProbeContactFiles(list, entries), 1);
    EXPECT_EQ(entries[1].type, FT_CANNOT_OPEN);
    EXPECT_EQ(entries[0].sourceWidth, 600);
}

// Cancelling between files keeps the thumbnails placed so far.
TEST_F(ContactSheetBuild, CancelKeepsWhatWasPlaced) {
    std::vector<ContactEntry> entries;
    ASSERT_EQ(ProbeContactFiles(files, entries), -1);
    std::vector<std::string> captions(files.size(), "");
    ASSERT_TRUE(LayoutContactSheet(entries, captions, 640, 480, Fixed(0, 0)));
    DIBImage sheet;
    ASSERT_TRUE(CreateContactSheet(sheet, {640, 480}, MakeColorRef(0, 0, 0)));
    ThumbnailRun run;
    run.keepGoing = [](int index, const std::string&) { return index < 3; };
    ThumbnailResult result = FillContactSheet(sheet, files, entries, RedCaptions(), run);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.placed, 3);
    testutil::Picture p = testutil::ColoursOf(sheet);
    EXPECT_TRUE(Near(p.at(entries[2].left + 2, entries[2].top + 2), colours[2]));
    EXPECT_EQ(p.at(entries[3].left + 2, entries[3].top + 2), (Rgb{0, 0, 0}));
}

} // namespace

namespace {

// Dragging an edge keeps the picture's shape; global resize scales about
// the top-left corner; both keep at least 10 pixels on the smaller side.
TEST(ContactSheetPreviewEdits, EdgesAndGlobalResize) {
    ContactEntry base;
    base.sourceWidth = 400, base.sourceHeight = 300;
    base.left = 100, base.top = 50, base.right = 199, base.bottom = 124; // 100 x 75
    struct Case {
        int edge, position;
        int left, top, right, bottom;
    } cases[] = {
        {kEdgeBottom, 149, 100, 50, 232, 149}, // 100 high: 133 wide from the left
        {kEdgeTop, 25, 67, 25, 199, 124},      // 100 high: 133 wide up to the right
        {kEdgeLeft, 80, 80, 35, 199, 124},     // 120 wide: 90 high up to the bottom
        {kEdgeRight, 139, 100, 50, 139, 79},   // 40 wide: 30 high from the top
        {kEdgeRight, 102, 100, 50, 112, 59},   // 3 wide: the minimum makes it 13 x 10
    };
    for (const Case& c : cases) {
        ContactEntry e = base;
        ResizeThumbnailEdge(e, c.edge, c.position);
        EXPECT_EQ(e.left, c.left) << c.edge << " " << c.position;
        EXPECT_EQ(e.top, c.top) << c.edge << " " << c.position;
        EXPECT_EQ(e.right, c.right) << c.edge << " " << c.position;
        EXPECT_EQ(e.bottom, c.bottom) << c.edge << " " << c.position;
    }
    std::vector<ContactEntry> all = {base, base};
    all[1].right = all[1].left + 11, all[1].bottom = all[1].top + 8; // 12 x 9
    GlobalResizeThumbnails(all, 150);
    EXPECT_EQ(all[0].right, 100 + 149);  // (99 * 1.5 + 0.5) = 149
    EXPECT_EQ(all[0].bottom, 50 + 111);  // 300 * 149 / 400 = 111
    EXPECT_EQ(all[1].Width(), 18);       // 11 * 1.5 + 0.5 = 17 more: 18 wide
    GlobalResizeThumbnails(all, 20);
    EXPECT_EQ(all[1].Height(), 10);      // never below 10
    EXPECT_EQ(all[1].Width(), 13);
}

} // namespace
