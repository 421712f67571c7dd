// The contact sheet as the viewer builds it from a batch list: thumbnails
// and captions where the grid puts them, the preview dialog moving and
// resizing a thumbnail and resizing them all, and the cases that leave the
// picture alone.
#include "viewer_fixture.h"
#include "picture_util.h"

#include "app/file/contact_sheet_preview.h"
#include "batch/batch_list.h"
#include "batch/batch_source.h"
#include "platform/qt/qt_template_dialogs.h"
#include "platform/text.h"
#include "resources/command_ids.h"
#include "retouch/draw_text.h"
#include "services/longop.h"

#include <algorithm>
#include <cstdio>

namespace {

using platform::qt::DialogView;
using testutil::Rgb;
using viewertest::ViewerTest;

const Rgb kSheetBack{255, 255, 255};

class ContactSheetTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        saved = ContactText();
        savedBack = GetContactBackgroundSetting();
        SetOption(Opt::ContaDim, 0); // 640 x 480
        SetOption(Opt::DropTo, DEST_SLIDESHOW);
        SetContactBackgroundSetting(MakeColorRef(255, 255, 255));
        TextSettings& t = ContactText();
        t.points = 10;
        t.bold = t.italic = t.underline = t.strikeout = 0;
        t.opaque = 0;
        t.alignment = 0;
        t.foreColor = MakeColorRef(0, 0, 0);
        if (platform::TextRenderer* text = platform::Text(); text && !text->FontFamilies().empty())
            t.faceName = text->FontFamilies().front();
        platform::qt::ResetDialogRecord();
    }
    void TearDown() override {
        ContactText() = saved;
        SetContactBackgroundSetting(savedBack);
        SetOption(Opt::ContaDim, 1);
        ViewerTest::TearDown();
    }

    // A 24-bit picture of w x h in one colour.
    std::string Solid(const std::string& name, int w, int h, Rgb c) {
        std::string path = dir.File(name);
        guitest::WriteBmp(path, w, h, 24, {}, [c](int, int) {
            return std::uint32_t(MakeColor(c.r, c.g, c.b));
        });
        return path;
    }

    // Runs the files through the batch list with the contact sheet as its
    // destination (command 801), the preview answered by `preview`.
    void RunList(const std::vector<std::string>& files,
                 std::function<void(DialogView&)> preview) {
        ASSERT_TRUE(BeginBatchList(int(files.size()), DEST_CONTACT_SHEET));
        for (const std::string& f : files)
            ASSERT_TRUE(AddBatchFile(f));
        if (preview)
            platform::qt::ScriptDialog(std::move(preview));
        Command(cmd::kSendFileList);
    }

    // The height of a caption in the caption font.
    int CaptionHeight(const std::string& caption) {
        int w = 0, h = 0;
        const auto font = CreateTextFont(ContactText());
        if (font && platform::Text())
            platform::Text()->MeasureText(*font, caption, w, h);
        return h;
    }

    TextSettings saved;
    ColorRef savedBack = 0;
};

struct Place {
    int left = 0, top = 0, width = 0, height = 0;
};
Place PlaceText(const std::string& text) {
    Place p;
    EXPECT_EQ(std::sscanf(text.c_str(), "(%d,%d) (%d,%d)", &p.left, &p.top, &p.width, &p.height), 4)
        << text;
    return p;
}

// The thumbnail frame of `place` in the preview area of a 640 x 480 sheet:
// where a sheet point shows (rounded to the nearest preview pixel), drawn
// in `colour` on each of its four sides.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Box FrameAt(DialogView& d, const Place& place, std::uint32_t colour) {
    const platform::WindowRect area = d.ItemRect(kPreviewArea);
    const int aw = area.Width(), ah = area.Height();
    Box b{(place.left * aw + 320) / 640, (place.top * ah + 240) / 480,
          ((place.left + place.width - 1) * aw + 320) / 640,
          ((place.top + place.height - 1) * ah + 240) / 480};
    const int mx = (b.left + b.right) / 2, my = (b.top + b.bottom) / 2;
    EXPECT_EQ(d.Pixel(kPreviewArea, b.left, my), colour) << "left side";
    EXPECT_EQ(d.Pixel(kPreviewArea, b.right, my), colour) << "right side";
    EXPECT_EQ(d.Pixel(kPreviewArea, mx, b.top), colour) << "top side";
    EXPECT_EQ(d.Pixel(kPreviewArea, mx, b.bottom), colour) << "bottom side";
    EXPECT_EQ(d.Pixel(kPreviewArea, mx, my), 0xFFFFFFu) << "white inside";
    return b;
}

TEST_F(ContactSheetTest, NineFilesFromAListMakeAGridOfThumbnailsWithCentredCaptions) {
    const Rgb colours[9] = {{200, 0, 0},   {0, 200, 0},   {0, 0, 200},
                            {200, 200, 0}, {0, 200, 200}, {200, 0, 200},
                            {100, 50, 0},  {0, 100, 50},  {50, 0, 100}};
    std::vector<std::string> files;
    for (int i = 0; i < 9; ++i) {
        // Names of different lengths, so that the captions differ in width.
        const std::string name = std::string(std::size_t(1 + 2 * i), char('a' + i)) + ".bmp";
        files.push_back(Solid(name, 60, 40, colours[i]));
    }
    std::string caption;
    RunList(files, [&](DialogView& d) {
        caption = d.Caption();
        EXPECT_EQ(d.Text(kPreviewName), "a.bmp");
        EXPECT_EQ(d.Text(kPreviewSize), "60x40");
        EXPECT_EQ(d.Text(kPreviewFormat), "BMP");
        d.Click(1);
    });
    EXPECT_EQ(caption, "Contact sheet preview (640x480)");

    DIBImage& sheet = CurrentImage();
    ASSERT_TRUE(sheet.HasImage());
    ASSERT_EQ(sheet.Width(), 640);
    ASSERT_EQ(sheet.Height(), 480);
    EXPECT_TRUE(sheet.IsTrueColor());
    EXPECT_TRUE(IsImageChanged());
    EXPECT_EQ(CurrentFilePath(), "UNTITLED");
    EXPECT_FALSE(IsBatchRunning());
    // The list's destination was for this run only.
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_SLIDESHOW);

    // Three columns and three rows of cells 5 pixels apart, each with room
    // for a caption line below it.
    const int ht = CaptionHeight("a.bmp");
    ASSERT_GT(ht, 0);
    const int cw = (640 - 20) / 3, ch = (480 - 3 * ht - 20) / 3;
    const testutil::Picture p = testutil::ColoursOf(sheet);
    EXPECT_EQ(p.at(1, 1), kSheetBack);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const int x0 = 5 + (i % 3) * (cw + 5), y0 = 5 + (i / 3) * (ch + ht + 5);
        const int cx = x0 + cw / 2, cy = y0 + ch / 2;
        EXPECT_EQ(p.at(cx, cy), colours[i]);
        // 60 x 40 fits the cell by its height: the thumbnail's bottom is
        // the cell's, give or take a pixel of rounding.
        int bottom = cy;
        while (bottom + 1 < p.height && p.at(cx, bottom + 1) == colours[i])
            ++bottom;
        EXPECT_NEAR(bottom, y0 + ch - 1, 1);
        int left = cx;
        while (left > 0 && p.at(left - 1, cy) == colours[i])
            --left;
        int right = cx;
        while (right + 1 < p.width && p.at(right + 1, cy) == colours[i])
            ++right;
        // The picture's shape kept: as wide as 60 x 40 is at that height.
        EXPECT_NEAR(double(right - left + 1) / 60, double(ch) / 40, 0.05);
        // The caption: dark text in the line below the thumbnail, centred
        // under it, as wide as the name measures in the caption font.
        int textLeft = p.width, textRight = -1;
        for (int y = bottom + 1; y <= bottom + ht && y < p.height; ++y)
            for (int x = left; x <= right; ++x)
                if (p.at(x, y).r < 128 && p.at(x, y).g < 128 && p.at(x, y).b < 128) {
                    textLeft = std::min(textLeft, x);
                    textRight = std::max(textRight, x);
                }
        ASSERT_GE(textRight, textLeft) << "no caption below the thumbnail";
        EXPECT_NEAR((textLeft + textRight) / 2.0, (left + right) / 2.0, 3.0);
        int tw = 0, th = 0;
        platform::Text()->MeasureText(*CreateTextFont(ContactText()), ContactCaption(files[std::size_t(i)]), tw, th);
        EXPECT_NEAR(textRight - textLeft + 1, tw, 4);
        // Between the rows of cells the sheet keeps its background.
        EXPECT_EQ(p.at(cx, y0 - 2 > 0 ? y0 - 2 : 0), kSheetBack);
    }
}

TEST_F(ContactSheetTest, PreviewMovesAndResizesOneThumbnailAndResizesAll) {
    const Rgb colours[4] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}};
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(Solid("f" + std::to_string(i) + ".bmp", 40, 40, colours[i]));
    const std::uint32_t kCurrent = 0xFF0000, kOther = 0x0000FF;
    // Two by two cells of 312 x ch; the squares fill the cells' height.
    const int ht = CaptionHeight("f0.bmp");
    const int ch = (480 - 2 * ht - 15) / 2;

    RunList(files, [&](DialogView& d) {
        const platform::WindowRect area = d.ItemRect(kPreviewArea);
        const int aw = area.Width(), ah = area.Height();
        ASSERT_GT(aw, 100);
        const Place start = PlaceText(d.Text(kPreviewPlace));
        EXPECT_EQ(start.left, 5 + (312 - ch) / 2);
        EXPECT_EQ(start.top, 5);
        EXPECT_EQ(start.width, ch);
        EXPECT_EQ(start.height, ch);
        const Box f = FrameAt(d, start, kCurrent);

        // Dragged from inside by (+20, +10) preview pixels.
        const int mx = (f.left + f.right) / 2, my = (f.top + f.bottom) / 2;
        d.Drag(kPreviewArea, {{mx, my}, {mx + 10, my + 5}, {mx + 20, my + 10}});
        const Place moved = PlaceText(d.Text(kPreviewPlace));
        const double sx = 640.0 / aw, sy = 480.0 / ah;
        EXPECT_NEAR(moved.left - start.left, 20 * sx, sx + 1);
        EXPECT_NEAR(moved.top - start.top, 10 * sy, sy + 1);
        EXPECT_EQ(moved.width, start.width);
        EXPECT_EQ(moved.height, start.height);
        const Box g = FrameAt(d, moved, kCurrent);
        EXPECT_NEAR(g.left - f.left, 20, 1);

        // Its right edge dragged 30 pixels in: the square stays square,
        // its top-left corner stays.
        const int ey = (g.top + g.bottom) / 2;
        d.Drag(kPreviewArea, {{g.right, ey}, {g.right - 15, ey}, {g.right - 30, ey}});
        const Place resized = PlaceText(d.Text(kPreviewPlace));
        EXPECT_EQ(resized.left, moved.left);
        EXPECT_EQ(resized.top, moved.top);
        EXPECT_NEAR(moved.width - resized.width, 30 * sx, sx + 1);
        EXPECT_EQ(resized.width, resized.height);
        FrameAt(d, resized, kCurrent);

        // A press on the last thumbnail makes it current; the first one's
        // frame turns blue.
        const int x3 = 5 + 317 + 156, y3 = 5 + ch + ht + 5 + ch / 2;
        d.Drag(kPreviewArea, {{(x3 * aw + 320) / 640, (y3 * ah + 240) / 480}});
        EXPECT_EQ(d.Text(kPreviewName), "f3.bmp");
        const Place last = PlaceText(d.Text(kPreviewPlace));
        FrameAt(d, last, kCurrent);
        FrameAt(d, resized, kOther);

        // "Global resize:" at its least, 20 %, about each top-left corner;
        // then the bar is back at 100.
        d.Scroll(kPreviewGlobal, platform::ScrollTop);
        const Place small = PlaceText(d.Text(kPreviewPlace));
        EXPECT_EQ(small.left, last.left);
        EXPECT_EQ(small.top, last.top);
        EXPECT_EQ(small.width, 1 + int((last.width - 1) * 0.2 + 0.5));
        EXPECT_EQ(small.height, small.width);
        EXPECT_EQ(d.ScrollPos(kPreviewGlobal), 100);

        // Reset lays the sheet out again; then all are made small once more.
        d.Click(kPreviewReset);
        EXPECT_EQ(PlaceText(d.Text(kPreviewPlace)).width, start.width);
        d.Scroll(kPreviewGlobal, platform::ScrollTop);
        d.Click(1);
    });
    DIBImage& sheet = CurrentImage();
    ASSERT_TRUE(sheet.HasImage());
    const testutil::Picture p = testutil::ColoursOf(sheet);
    // Each thumbnail is a fifth of its cell's height, at its cell's corner
    // of the layout.
    const int side = 1 + int((ch - 1) * 0.2 + 0.5);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const int left = 5 + (i % 2) * 317 + (312 - ch) / 2, top = 5 + (i / 2) * (ch + ht + 5);
        EXPECT_EQ(p.at(left, top), colours[i]);
        EXPECT_EQ(p.at(left + side - 1, top + side - 1), colours[i]);
        EXPECT_EQ(p.at(left + side + 1, top + 1), kSheetBack);
        EXPECT_EQ(p.at(left + 1, top + side + ht + 1), kSheetBack);
    }
}

TEST_F(ContactSheetTest, PointerOverThePreviewShowsSizingArrowsOnTheCurrentThumbnailsEdges) {
    std::vector<std::string> files = {Solid("one.bmp", 40, 40, {200, 0, 0}),
                                      Solid("two.bmp", 40, 40, {0, 200, 0})};
    using platform::Cursor;
    const Cursor kArrow = Cursor::Arrow, kVert = Cursor::SizeVertical,
                 kHorz = Cursor::SizeHorizontal;
    RunList(files, [&](DialogView& d) {
        const Box f = FrameAt(d, PlaceText(d.Text(kPreviewPlace)), 0xFF0000);
        ASSERT_GT(f.right - f.left, 8);
        ASSERT_GT(f.bottom - f.top, 8);
        const int mx = (f.left + f.right) / 2, my = (f.top + f.bottom) / 2;
        const struct {
            const char* what;
            int x, y;
            Cursor cursor;
        } cases[] = {
            {"on the top edge", mx, f.top, kVert},
            {"inside", mx, my, kArrow},
            {"a pixel above the top edge", mx, f.top - 1, kVert},
            {"two pixels above the top edge", mx, f.top - 2, kArrow},
            {"a pixel below the top edge", mx, f.top + 1, kVert},
            {"two pixels below the top edge", mx, f.top + 2, kArrow},
            {"on the bottom edge", mx, f.bottom, kVert},
            {"two pixels below the bottom edge", mx, f.bottom + 2, kArrow},
            {"a pixel below the bottom edge", mx, f.bottom + 1, kVert},
            {"on the left edge", f.left, my, kHorz},
            {"two pixels left of the left edge", f.left - 2, my, kArrow},
            {"a pixel left of the left edge", f.left - 1, my, kHorz},
            {"two pixels right of the left edge", f.left + 2, my, kArrow},
            {"on the right edge", f.right, my, kHorz},
            {"far outside", 1, 1, kArrow},
            {"a pixel right of the right edge", f.right + 1, my, kHorz},
            {"two pixels right of the right edge", f.right + 2, my, kArrow},
            // Corners: where both tests hold, the left-right one wins; past
            // an end only the other test can hold.
            {"top-left corner", f.left, f.top, kHorz},
            {"just above the top-left corner", f.left, f.top - 1, kVert},
            {"just inside the bottom-right corner", f.right - 1, f.bottom - 1, kHorz},
            {"just below the bottom-right corner", f.right, f.bottom + 1, kVert},
            {"diagonally off the top-left corner", f.left - 1, f.top - 1, kArrow},
            {"right of the bottom-right corner", f.right + 1, f.bottom, kHorz},
            {"diagonally off the bottom-right corner", f.right + 1, f.bottom + 1, kArrow},
        };
        for (const auto& c : cases) {
            d.Hover(kPreviewArea, c.x, c.y);
            EXPECT_EQ(d.CursorOver(kPreviewArea), c.cursor) << c.what;
        }

        // The second thumbnail, in the cell below: its edges are no handle
        // until a press makes it current, and then the first one's are none.
        const int ht = CaptionHeight("one.bmp"), ch = (480 - 2 * ht - 15) / 2;
        const Box g = FrameAt(d, {5 + (630 - ch) / 2, 10 + ch + ht, ch, ch}, 0x0000FF);
        const int gx = (g.left + g.right) / 2;
        d.Hover(kPreviewArea, mx, f.top);
        d.Hover(kPreviewArea, gx, g.top);
        EXPECT_EQ(d.CursorOver(kPreviewArea), kArrow) << "the other thumbnail's top edge";
        d.Drag(kPreviewArea, {{gx, (g.top + g.bottom) / 2}});
        ASSERT_EQ(d.Text(kPreviewName), "two.bmp");
        d.Hover(kPreviewArea, gx, g.top);
        EXPECT_EQ(d.CursorOver(kPreviewArea), kVert) << "its top edge once it is current";
        d.Hover(kPreviewArea, mx, f.top);
        EXPECT_EQ(d.CursorOver(kPreviewArea), kArrow) << "the first one's top edge";
        d.Click(1);
    });
}

TEST(ContactSheetFrameEdge, CloseSidesOfANarrowFrameGoToTheLeftAndTheTop) {
    // A frame 3 pixels across and 3 down: its middle is within a pixel of
    // all four sides.
    EXPECT_EQ(FrameEdgeAt(10, 10, 12, 12, 11, 11), kEdgeLeft);
    // 11 across and 3 down: away from the left and right, near the top and bottom.
    EXPECT_EQ(FrameEdgeAt(10, 10, 20, 12, 15, 11), kEdgeTop);
}

TEST_F(ContactSheetTest, MovedAndResizedThumbnailLandsWhereThePreviewLeftIt) {
    std::vector<std::string> files = {Solid("one.bmp", 40, 40, {200, 0, 0}),
                                      Solid("two.bmp", 40, 40, {0, 200, 0})};
    Place moved;
    RunList(files, [&](DialogView& d) {
        const Box f = FrameAt(d, PlaceText(d.Text(kPreviewPlace)), 0xFF0000);
        const int mx = (f.left + f.right) / 2, my = (f.top + f.bottom) / 2;
        d.Drag(kPreviewArea, {{mx, my}, {mx + 25, my + 7}});
        const Box g = FrameAt(d, PlaceText(d.Text(kPreviewPlace)), 0xFF0000);
        const int gx = (g.left + g.right) / 2;
        d.Drag(kPreviewArea, {{gx, g.bottom}, {gx, g.bottom - 40}});
        moved = PlaceText(d.Text(kPreviewPlace));
        d.Click(1);
    });
    const testutil::Picture p = testutil::ColoursOf(CurrentImage());
    ASSERT_EQ(p.width, 640);
    const Rgb red{200, 0, 0};
    EXPECT_EQ(p.at(moved.left, moved.top), red);
    EXPECT_EQ(p.at(moved.left + moved.width - 1, moved.top + moved.height - 1), red);
    EXPECT_NE(p.at(moved.left - 1, moved.top + 1), red);
    EXPECT_NE(p.at(moved.left + moved.width, moved.top + 1), red);
    EXPECT_NE(p.at(moved.left + 1, moved.top - 1), red);
}

TEST_F(ContactSheetTest, CancelFromTheStatusMenuStopsTheThumbnails) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(Solid("c" + std::to_string(i) + ".bmp", 40, 40, {200, 0, 0}));
    driver->ExpectBox("Are you sure you want to Cancel the operation?", platform::AnswerYes);
    RunList(files, [&](DialogView& d) {
        // The status menu's item, chosen as the first thumbnail is read.
        driver->PostCommand(Main(), kCmdCancel);
        d.Click(1);
    });
    DIBImage& sheet = CurrentImage();
    ASSERT_TRUE(sheet.HasImage()) << "the sheet stays, busy no more";
    EXPECT_EQ(sheet.Width(), 640);
    const testutil::Picture p = testutil::ColoursOf(sheet);
    for (int y = 0; y < p.height; y += 7)
        for (int x = 0; x < p.width; x += 7)
            ASSERT_EQ(p.at(x, y), kSheetBack) << x << "," << y << ": no thumbnail after the cancel";
    EXPECT_TRUE(IsImageChanged());
    EXPECT_FALSE(IsBatchRunning());
    EXPECT_EQ(platform::Current().GetMenu(Main()), MainMenu()) << "the menu bar is back";
}

TEST_F(ContactSheetTest, RefusalsAndCancelLeaveThePictureAsTheyShould) {
    const std::string shown = PalettePicture("shown.bmp", 10, 5);
    const std::string a = Solid("a.bmp", 30, 20, {1, 2, 3});
    const std::string text = dir.File("notes.bmp");
    testutil::WriteFile(text, std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string missing = dir.File("gone.bmp");
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int points;
        std::string box;
    } cases[] = {
        {"not a picture", {a, text, a}, 10, "File format is not supported: " + text},
        {"missing", {a, missing}, 10, "Cannot open file: " + missing},
        {"no room for the captions", {a, a, a, a, a, a, a, a, a}, 127,
         "9 pictures do not fit on a contact sheet of 640x480.\n\nChoose a larger sheet size "
         "under Options, Contact Sheet, or make the sheet of fewer files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Open(shown));
        ContactText().points = c.points;
        driver->ExpectBox(c.box);
        RunList(c.files, nullptr);
        EXPECT_EQ(CurrentImage().Width(), 10) << "the picture shown stays";
        EXPECT_EQ(CurrentFileTitle(), "shown.bmp");
        EXPECT_FALSE(IsImageChanged());
        EXPECT_FALSE(CurrentImage().IsBusy());
        EXPECT_EQ(platform::qt::DialogsShown().size(), 0u) << "no preview";
    }
    ContactText().points = 10;

    // Cancel in the preview gives up the sheet: an empty, unchanged picture.
    ASSERT_TRUE(Open(shown));
    RunList({a, a}, [](DialogView& d) { d.Click(2); });
    EXPECT_FALSE(CurrentImage().HasImage());
    EXPECT_FALSE(CurrentImage().IsBusy());
    EXPECT_FALSE(IsImageChanged());
}

// The options dialog lists each font family once by its own name, though
// the toolkit names a family that several foundries make once per foundry;
// a face stored with its foundry still selects its family, and OK stores
// the family.
TEST_F(ContactSheetTest, OptionsListFontFamiliesWithoutTheirFoundry) {
    constexpr int kFace = 115;
    platform::TextRenderer* text = platform::Text();
    ASSERT_NE(text, nullptr);
    const std::vector<std::string> families = text->FontFamilies();
    if (families.size() < 2)
        GTEST_SKIP() << "fewer than two font families installed";
    const std::string family = families.back();
    ContactText().faceName = family + " [someone]";
    platform::qt::ScriptDialog([&](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Contact Sheet Options");
        const std::vector<std::string> items = d.Items(kFace);
        for (const std::string& item : items)
            EXPECT_EQ(item.find(" ["), std::string::npos) << item;
        std::vector<std::string> sorted = items; // the list may sort on its own
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, families);
        const auto at = std::find(items.begin(), items.end(), family);
        ASSERT_NE(at, items.end());
        EXPECT_EQ(d.Selection(kFace), int(at - items.begin()));
        d.Click(1);
    });
    Command(cmd::kContactSheetOptions);
    EXPECT_EQ(ContactText().faceName, family);
}

} // namespace
