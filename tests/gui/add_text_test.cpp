// Add Text driven as a user would: the text drawn into the detached area in
// each direction and alignment, opaque and transparent, on true-colour and
// palette pictures, compared with a mask the test renders itself with the
// same font; the rectangle moved by its bars; applying and Undo; and the
// bad cases (a font that is not installed, text past the longest, no text,
// a 1 x 1 rectangle, one larger than the picture, the sizes at the ends of
// the list).
#include "edit_fixture.h"

#include "platform/qt/qt_template_dialogs.h"
#include "platform/text.h"
#include "resources/command_ids.h"
#include "retouch/draw_text.h"

#include <string>
#include <vector>

namespace {

using namespace platform;
using edittest::EditTest;

enum : int {
    kText = 101, kForeground = 102, kTransparent = 103, kBackground = 104, kForePatch = 105,
    kLeftBar = 107, kTopBar = 109, kWidthBar = 111, kHeightBar = 113, kFace = 115,
    kPoints = 116, kBold = 117, kLeft = 121, kCenter = 122, kRight = 123, kHorizontal = 124,
    kFontNote = 127, kSmooth = 128, kExec = 24,
};
constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kBlue = MakeColorRef(0, 0, 255);

std::vector<std::uint8_t> Bytes(const DIBImage& image) {
    const DibBlock& b = image.Block();
    return std::vector<std::uint8_t>(b.data(), b.data() + b.size());
}

// What the area must hold: the picture's pixels of `r` with the text of `t`
// painted by a mask the font engine renders here, mapped to the picture as
// each direction reads (across; upwards from the bottom-left; downwards
// from the top-right).
struct Expected {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels; // colour values, or indexes
};
Expected ExpectedArea(DIBImage& picture, const Rect& r, const TextSettings& t) {
    Expected e;
    e.w = r.right - r.left + 1;
    e.h = r.bottom - r.top + 1;
    const bool trueColor = picture.IsTrueColor();
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x)
            e.pixels.push_back(trueColor ? picture.GetPixelColor(r.left + x, r.top + y)
                                         : std::uint32_t(picture.GetPixelIndex(r.left + x,
                                                                               r.top + y)));
    const bool vertical = t.direction != 0;
    const int mw = vertical ? e.h : e.w, mh = vertical ? e.w : e.h;
    std::vector<std::uint8_t> mask(std::size_t(mw) * std::size_t(mh));
    const TextAlign align = t.alignment == 1   ? TextAlign::Left
                            : t.alignment == 2 ? TextAlign::Right
                                               : TextAlign::Center;
    EXPECT_TRUE(Text()->DrawTextMask(*CreateTextFont(t), t.text, align, {mw, mh, mask.data()}));
    const std::uint32_t fore = trueColor ? MakeColor(RefRed(t.foreColor), RefGreen(t.foreColor),
                                                     RefBlue(t.foreColor))
                                         : std::uint32_t(t.foreIndex);
    const std::uint32_t back = trueColor ? MakeColor(RefRed(t.backColor), RefGreen(t.backColor),
                                                     RefBlue(t.backColor))
                                         : std::uint32_t(t.backIndex);
    for (int j = 0; j < e.h; ++j)
        for (int i = 0; i < e.w; ++i) {
            int mx = i, my = j;
            if (t.direction == 1)
                mx = mw - 1 - j, my = i;
            else if (t.direction == 2)
                mx = j, my = mh - 1 - i;
            std::uint32_t& p = e.pixels[std::size_t(j) * std::size_t(e.w) + std::size_t(i)];
            if (mask[std::size_t(my) * std::size_t(mw) + std::size_t(mx)])
                p = fore;
            else if (t.opaque)
                p = back;
        }
    return e;
}

// The area's pixels equal the expectation; returns the number of text
// pixels so that a test can tell the text is there at all.
int CheckArea(const Expected& e, const TextSettings& t, const std::string& what) {
    DIBImage& area = AreaImage();
    EXPECT_EQ(area.Width(), e.w) << what;
    EXPECT_EQ(area.Height(), e.h) << what;
    if (area.Width() != e.w || area.Height() != e.h)
        return 0;
    const std::uint32_t fore = area.IsTrueColor()
                                   ? MakeColor(RefRed(t.foreColor), RefGreen(t.foreColor),
                                               RefBlue(t.foreColor))
                                   : std::uint32_t(t.foreIndex);
    int text = 0, wrong = 0;
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
            const std::uint32_t got = area.IsTrueColor() ? area.GetPixelColor(x, y)
                                                         : std::uint32_t(area.GetPixelIndex(x, y));
            const std::uint32_t want = e.pixels[std::size_t(y) * std::size_t(e.w) + std::size_t(x)];
            text += want == fore;
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << got
                              << ", not " << want;
        }
    return text;
}

class AddTextTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        TextSettings& t = NormalText();
        t = TextSettings{};
        t.faceName = "DejaVu Sans";
        t.points = 12;
        t.foreColor = kRed;
        t.backColor = kBlue;
        t.foreIndex = 1;
        t.backIndex = 2;
        t.opaque = 1;
        t.alignment = 1;
        SetOption(Opt::SmoothText, 0);
    }
    // The 4-colour palette picture of w x h, shown.
    void ShowPalette(int w, int h) {
        ASSERT_TRUE(Open(PalettePicture("p.bmp", w, h)));
        CurrentImage().undoEnabled = true;
    }
};

// Each direction and alignment, opaque and transparent, on a true-colour
// and on a palette picture: the area shows exactly the text the font
// engine draws, mapped as the direction reads; the picture itself is
// untouched until the area is applied.
TEST_F(AddTextTest, DrawsEachDirectionAndAlignmentIntoTheArea) {
    struct Case {
        int direction, alignment;
        bool opaque, palette;
    } cases[] = {
        {0, 1, true, false},  {0, 0, false, false}, {0, 2, true, true},
        {1, 1, false, false}, {1, 2, true, true},   {2, 0, true, false},
        {2, 1, false, true},
    };
    const int alignRadio[] = {kCenter, kLeft, kRight};
    for (const Case& c : cases) {
        const std::string what = "direction " + std::to_string(c.direction) + " alignment " +
                                 std::to_string(c.alignment) + (c.opaque ? " opaque" : "") +
                                 (c.palette ? " palette" : " true colour");
        if (c.palette)
            ShowPalette(90, 70);
        else
            Show(90, 70);
        Select(5, 6, 84, 63);
        const std::vector<std::uint8_t> before = Bytes(CurrentImage());
        NormalText().opaque = 1;
        qt::ScriptDialog([&](qt::DialogView& d) {
            EXPECT_EQ(d.Caption(), "Add Text");
            d.Type(kText, "Ornim text");
            d.Click(kHorizontal + c.direction);
            d.Click(alignRadio[c.alignment]);
            if (!c.opaque)
                d.Click(kTransparent);
            EXPECT_EQ(d.Enabled(kBackground), c.opaque);
            d.Click(1);
        });
        Command(cmd::kAddText);
        const TextSettings& t = NormalText();
        EXPECT_EQ(t.direction, c.direction) << what;
        EXPECT_EQ(t.alignment, c.alignment) << what;
        EXPECT_EQ(t.opaque != 0, c.opaque) << what;
        ASSERT_TRUE(IsSelectionDetached()) << what;
        const Rect r = GetSelectionRect();
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.bottom, 63);
        EXPECT_GT(CheckArea(ExpectedArea(CurrentImage(), r, t), t, what), 20) << what;
        EXPECT_EQ(Bytes(CurrentImage()), before) << what;
        DiscardSelection();
    }
}

// Without a selection the rectangle is (0, 0)-(200, 200) cut to the
// picture; Exec follows the text; applying puts the text into the picture
// and Undo restores it byte for byte.
TEST_F(AddTextTest, DefaultRectangleApplyAndUndo) {
    Show(100, 80);
    const std::vector<std::uint8_t> before = Bytes(CurrentImage());
    NormalText().text.clear();
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.ScrollPos(kLeftBar), 0);
        EXPECT_EQ(d.ScrollPos(kTopBar), 0);
        EXPECT_EQ(d.ScrollPos(kWidthBar), 100);
        EXPECT_EQ(d.ScrollPos(kHeightBar), 80);
        EXPECT_FALSE(d.Enabled(kExec));
        d.Type(kText, "Hello");
        EXPECT_TRUE(d.Enabled(kExec));
        // Typing alone draws nothing yet.
        int drawn = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                drawn += AreaImage().GetPixelColor(x, y) != CurrentImage().GetPixelColor(x, y);
        EXPECT_EQ(drawn, 0);
        d.Click(kExec);
        d.Click(1);
    });
    Command(cmd::kAddText);
    const Rect r = GetSelectionRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 99);
    EXPECT_EQ(r.bottom, 79);
    const Expected e = ExpectedArea(CurrentImage(), r, NormalText());
    EXPECT_GT(CheckArea(e, NormalText(), "default rectangle"), 20);
    Command(cmd::kApply);
    EXPECT_FALSE(IsSelectionDefined());
    int same = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            same += CurrentImage().GetPixelColor(x, y) == e.pixels[std::size_t(y) * 100 + x];
    EXPECT_EQ(same, 100 * 80);
    EXPECT_TRUE(IsImageChanged());
    Command(cmd::kUndo);
    EXPECT_EQ(Bytes(CurrentImage()), before);
}

// A text typed and confirmed with OK is drawn, Exec or not: what the
// dialog shows when it closes is what the area holds.
TEST_F(AddTextTest, OkDrawsTheTypedText) {
    Show(100, 80);
    NormalText().text.clear();
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Type(kText, "Hello");
        d.Click(1);
    });
    Command(cmd::kAddText);
    const Rect r = GetSelectionRect();
    const Expected e = ExpectedArea(CurrentImage(), r, NormalText());
    EXPECT_GT(CheckArea(e, NormalText(), "OK without Exec"), 20);
}

// The bars move and size the rectangle: the area follows with the pixels
// of its new place under the text, and the bars' ranges keep it inside the
// picture.
TEST_F(AddTextTest, BarsMoveTheRectangle) {
    Show(100, 80);
    Select(10, 10, 59, 39);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.ScrollPos(kLeftBar), 10);
        EXPECT_EQ(d.ScrollPos(kWidthBar), 50);
        d.Type(kText, "Move");
        d.Click(kExec);
        d.Scroll(kLeftBar, ScrollPageDown);
        EXPECT_EQ(d.ScrollPos(kLeftBar), 18);
        d.Scroll(kWidthBar, ScrollBottom);
        EXPECT_EQ(d.ScrollPos(kWidthBar), 82);
        d.Scroll(kLeftBar, ScrollBottom); // no room left: the bar stays
        EXPECT_EQ(d.ScrollPos(kLeftBar), 18);
        d.Click(1);
    });
    Command(cmd::kAddText);
    const Rect r = GetSelectionRect();
    EXPECT_EQ(r.left, 18);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 99);
    EXPECT_EQ(r.bottom, 39);
    EXPECT_GT(CheckArea(ExpectedArea(CurrentImage(), r, NormalText()), NormalText(), "moved"), 20);
}

// A detached area is offered for applying first; Cancel ends the command
// before the dialog.
TEST_F(AddTextTest, AskedAboutADetachedAreaFirst) {
    Show(60, 40);
    Select(2, 2, 20, 20);
    ASSERT_TRUE(DetachSelection(false));
    driver->ExpectBox("Apply detached selection area ?", AnswerCancel);
    Command(cmd::kAddText);
    EXPECT_TRUE(qt::DialogsShown().empty());
    EXPECT_TRUE(IsSelectionDetached());
}

// A font that is not installed: the nearest installed one is chosen and
// named; the text is cut at the longest the dialog takes; an empty text
// draws nothing; a 1 x 1 rectangle and one past the picture's edges work;
// the smallest and largest sizes draw; Cancel keeps only the text.
TEST_F(AddTextTest, BadInput) {
    Show(60, 40);
    NormalText().faceName = "No Such Font Anywhere";
    qt::ScriptDialog([&](qt::DialogView& d) {
        const std::string note = d.Text(kFontNote);
        const int face = d.Selection(kFace);
        ASSERT_GE(face, 0);
        const std::string chosen = d.Items(kFace)[std::size_t(face)];
        EXPECT_NE(note.find("No Such Font Anywhere"), std::string::npos) << note;
        EXPECT_NE(note.find(chosen), std::string::npos) << note;
        d.Type(kText, std::string(300, 'W'));
        d.Choose(kPoints, 0);
        d.Choose(kPoints, int(d.Items(kPoints).size()) - 1);
        EXPECT_EQ(d.Items(kPoints).back(), "127");
        d.Click(1);
    });
    Command(cmd::kAddText);
    EXPECT_EQ(NormalText().text, std::string(253, 'W'));
    EXPECT_EQ(NormalText().points, 127);
    EXPECT_NE(NormalText().faceName, "No Such Font Anywhere");
    DiscardSelection();

    // No text: nothing is drawn, the area keeps the picture's pixels.
    const std::vector<std::uint8_t> before = Bytes(CurrentImage());
    NormalText().text.clear();
    Select(0, 0, 0, 0);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_FALSE(d.Enabled(kExec));
        d.Click(kBold);
        d.Click(1);
    });
    Command(cmd::kAddText);
    ASSERT_EQ(AreaImage().Width(), 1);
    EXPECT_EQ(AreaImage().GetPixelColor(0, 0), CurrentImage().GetPixelColor(0, 0));
    DiscardSelection();

    // A 1 x 1 rectangle with text, and a selection past every edge.
    Select(59, 39, 59, 39);
    qt::ScriptDialog([&](qt::DialogView& d) {
        d.Type(kText, "x");
        d.Click(kExec);
        d.Click(2);
    });
    Command(cmd::kAddText);
    EXPECT_EQ(AreaImage().Width(), 1);
    EXPECT_EQ(NormalText().text, "x");
    DiscardSelection();
    SetSelectionRect(-20, -20, 500, 500);
    StartAreaTimer(false);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_EQ(d.ScrollPos(kWidthBar), 60);
        EXPECT_EQ(d.ScrollPos(kHeightBar), 40);
        d.Choose(kPoints, 0); // 4 points
        d.Click(1);
    });
    Command(cmd::kAddText);
    const Rect r = GetSelectionRect();
    EXPECT_EQ(r.right - r.left + 1, 60);
    EXPECT_EQ(r.bottom - r.top + 1, 40);
    EXPECT_EQ(NormalText().points, 4);
    EXPECT_GT(CheckArea(ExpectedArea(CurrentImage(), r, NormalText()), NormalText(), "4 points"), 0);
    DiscardSelection();
    EXPECT_EQ(Bytes(CurrentImage()), before);
}

// Smooth edges: off by default, kept in the settings, and it blends the
// glyphs' edges on a true-colour picture.
TEST_F(AddTextTest, SmoothEdges) {
    Show(120, 40);
    Select(0, 0, 119, 39);
    qt::ScriptDialog([&](qt::DialogView& d) {
        EXPECT_FALSE(d.Checked(kSmooth));
        d.Type(kText, "Smooth");
        d.Click(kSmooth);
        d.Click(1);
    });
    Command(cmd::kAddText);
    EXPECT_EQ(GetOption(Opt::SmoothText), 1);
    int between = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const ColorValue c = AreaImage().GetPixelColor(x, y);
            between += c != MakeColor(255, 0, 0) && c != MakeColor(0, 0, 255);
        }
    EXPECT_GT(between, 0);
}

// The colour buttons: the 24-bit dialog on a true-colour picture, the
// palette dialog on a palette picture, each repainting its patch.
TEST_F(AddTextTest, ColourButtonsUseThePickers) {
    Show(60, 40);
    qt::ScriptDialog([&](qt::DialogView& d) {
        qt::ScriptDialog([&](qt::DialogView& c) {
            EXPECT_EQ(c.Caption(), "Select 24-bit Color");
            c.Scroll(102, ScrollBottom); // green
            c.Click(1);
        });
        d.Click(kForeground);
        EXPECT_EQ(d.Pixel(kForePatch, 5, 5), MakeColor(255, 255, 0));
        d.Click(1);
    });
    Command(cmd::kAddText);
    EXPECT_EQ(NormalText().foreColor, MakeColorRef(255, 255, 0));
    DiscardSelection();

    ShowPalette(30, 20);
    qt::ScriptDialog([&](qt::DialogView& d) {
        qt::ScriptDialog([&](qt::DialogView& c) {
            EXPECT_EQ(c.Caption(), "Select Color Palette Entry");
            EXPECT_FALSE(c.Enabled(106)); // no dropper from another dialog
            const WindowRect g = c.ItemRect(120);
            c.Drag(120, {{2 + 3 * g.Width() / 16 + 3, 5}});
            c.Click(1);
        });
        d.Click(kForeground);
        EXPECT_EQ(d.Pixel(kForePatch, 5, 5), MakeColor(255, 255, 255)); // entry 3
        d.Click(1);
    });
    Command(cmd::kAddText);
    EXPECT_EQ(NormalText().foreIndex, 3);
}

} // namespace
