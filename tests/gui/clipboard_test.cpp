// Cut, Copy, Paste and Delete against the real desktop clipboard: the test
// starts an X server of its own (Xvfb), runs the window on it, and trades
// pictures with xclip, as another program would.
#include "viewer_fixture.h"

#include "app/edit/selection.h"
#include "picture_util.h"
#include "resources/command_ids.h"
#include "x_desktop.h"

#include <cstring>

namespace {

using testutil::Picture;
using testutil::Rgb;
using viewertest::ViewerTest;
using namespace xtest;

XServer xServer;

// Before the toolkit starts: the window goes to our own X server.
class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xServer.Start(); }
    void TearDown() override { xServer.End(); }
};
[[maybe_unused]] auto* const xEnvironment =
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

class ClipboardTest : public ViewerTest {
protected:
    void SetUp() override {
        if (xServer.Display().empty())
            GTEST_SKIP() << "Xvfb cannot start here";
        ViewerTest::SetUp();
        SetOption(Opt::CopyClipbdFmt, cmd::kClipboardDib);
        SetOption(Opt::UseDithering, 0);
    }
    void TearDown() override {
        if (xServer.Display().empty())
            return;
        DiscardSelection();
        for (pid_t pid : owners_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        ViewerTest::TearDown();
    }

    // Runs a program to its end while the window keeps serving the
    // clipboard; its exit status (-1 when it hung).
    int Run(const std::vector<std::string>& args, const std::string& out = {}) {
        return WaitFor(Spawn(args, out, {}), [&] { driver->PumpFor(20); });
    }
    std::string Read(const std::vector<std::string>& args) {
        const std::string out = dir.File("out.bin");
        EXPECT_EQ(Run(args, out), 0) << args[0];
        auto bytes = testutil::ReadFile(out);
        return std::string(bytes.begin(), bytes.end());
    }
    // xclip owns the clipboard with `file` as `type` until the test ends.
    void Offer(const std::string& file, const std::string& type) {
        owners_.push_back(
            Spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file}, {}, {}));
    }
    // xclip offers `png`, after some text, so that the change is seen.
    void OfferPicture(const std::string& png) {
        const std::string text = dir.File("text.txt");
        testutil::WriteFile(text, {'x'});
        Offer(text, "text/plain");
        ASSERT_TRUE(PasteBecomes(false)) << "text is no picture";
        Offer(png, "image/png");
        ASSERT_TRUE(PasteBecomes(true)) << "the menu follows the clipboard";
    }
    // Pumps until Paste shows `enabled`; false when it never does.
    bool PasteBecomes(bool enabled) {
        for (int i = 0; i < 250; ++i) {
            driver->PumpFor(20);
            if (driver->MenuItem(Main(), cmd::kPaste).enabled == enabled)
                return true;
        }
        return false;
    }
    // The clipboard's PNG as another program decodes it.
    Picture ClipboardPng() {
        const std::string png = dir.File("clip.png"), ppm = dir.File("clip.ppm");
        EXPECT_EQ(Run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, png), 0);
        EXPECT_EQ(Run({"pngtopnm", png}, ppm), 0);
        return testutil::ReadPpm(ppm);
    }
    // A PNG made by another program from `picture` (a grey PNG from a PGM
    // when `grey`).
    std::string PngOf(const Picture& picture, const std::string& name, bool grey = false) {
        const std::string ppm = dir.File(name + (grey ? ".pgm" : ".ppm")),
                          png = dir.File(name + ".png");
        testutil::WritePnm(ppm, picture, grey);
        EXPECT_EQ(Run({"pnmtopng", ppm}, png), 0);
        return png;
    }
    std::string Picture24(const std::string& name, int w, int h) {
        const std::string path = dir.File(name);
        guitest::WriteBmp(path, w, h, 24, {},
                          [](int x, int y) { return MakeColor(x * 7, 200 - y * 3, x * y); });
        return path;
    }

    std::vector<pid_t> owners_;
};

Picture Quadrants(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = x < w / 2 ? (y < h / 2 ? Rgb{250, 0, 0} : Rgb{0, 250, 0})
                                   : (y < h / 2 ? Rgb{0, 0, 250} : Rgb{250, 250, 0});
    return p;
}

TEST_F(ClipboardTest, CopiedPictureIsReadByOtherProgramsAsPngAndBmp) {
    for (const std::string& path : {PalettePicture("palette.bmp", 23, 7), Picture24("true.bmp", 19, 11)}) {
        ASSERT_TRUE(Open(path));
        const Picture shown = testutil::ColoursOf(CurrentImage());
        Command(cmd::kCopy);
        const std::string targets =
            Read({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
        EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
        EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
        EXPECT_TRUE(testutil::SamePicture(shown, ClipboardPng())) << path;
        // The bitmap as another program's decoder reads it.
        const std::string bmp = dir.File("clip.bmp"), ppm = dir.File("bmp.ppm");
        EXPECT_EQ(Run({"xclip", "-selection", "clipboard", "-t", "image/bmp", "-o"}, bmp), 0);
        EXPECT_EQ(Run({"gm", "convert", "bmp:" + bmp, "ppm:" + ppm}), 0);
        EXPECT_TRUE(testutil::SamePicture(shown, testutil::ReadPpm(ppm))) << path;
        EXPECT_TRUE(driver->MenuItem(Main(), cmd::kPaste).enabled);
    }
    // The toolkit's own image form instead of the bitmap; PNG still.
    SetOption(Opt::CopyClipbdFmt, cmd::kClipboardDdb);
    Command(cmd::kCopy);
    EXPECT_NE(Read({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"})
                  .find("application/x-qt-image"),
              std::string::npos);
    EXPECT_TRUE(testutil::SamePicture(testutil::ColoursOf(CurrentImage()), ClipboardPng()));
}

TEST_F(ClipboardTest, CopyAndCutOfASelectionTakeTheAreaOnly) {
    ASSERT_TRUE(Open(Picture24("true.bmp", 40, 30)));
    CurrentImage().SetBackgroundColor(MakeColor(1, 2, 3));
    const Picture whole = testutil::ColoursOf(CurrentImage());
    Picture part(11, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x)
            part.at(x, y) = whole.at(5 + x, 4 + y);

    SetSelectionRect(5, 4, 15, 9);
    StartAreaTimer(false);
    Command(cmd::kCopy);
    EXPECT_TRUE(testutil::SamePicture(part, ClipboardPng()));
    EXPECT_TRUE(IsSelectionDefined());
    EXPECT_FALSE(IsSelectionDetached()) << "a plain selection stays plain";
    EXPECT_TRUE(testutil::SamePicture(whole, testutil::ColoursOf(CurrentImage())));

    Command(cmd::kCut);
    EXPECT_FALSE(IsSelectionDefined());
    EXPECT_TRUE(testutil::SamePicture(part, ClipboardPng()));
    EXPECT_EQ(CurrentImage().GetPixelColor(5, 4), MakeColor(1, 2, 3)) << "the hole";
    EXPECT_EQ(CurrentImage().GetPixelColor(16, 4), MakeColor(80 + 32, 200 - 12, 64));

    // Delete without a selection empties the window.
    Command(cmd::kDelete);
    EXPECT_FALSE(CurrentImage().HasImage());
    EXPECT_EQ(CurrentFilePath(), "UNTITLED");
    EXPECT_EQ(driver->Title(Main()).find("untitled"), std::string::npos);
}

// The clipboard takes pictures as PNG, whose writers refuse rows of more
// than a million pixels: Copy and Cut of such a picture say so, and Cut
// then deletes nothing.
TEST_F(ClipboardTest, APictureTheClipboardCannotTakeIsReported) {
    DIBImage& image = CurrentImage();
    const RgbQuad table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    ASSERT_TRUE(image.Create(1000001, 1, false, table, 2, 0));
    PlaceWindow();
    SetImageChanged(false);
    for (int command : {cmd::kCopy, cmd::kCut}) {
        driver->ExpectBox("Not enough memory !");
        Command(command);
        EXPECT_EQ(driver->PendingExpectations(), 0u) << command;
        EXPECT_TRUE(image.HasImage()) << command;
    }
    EXPECT_FALSE(IsImageChanged());
    image.Clear();
}

TEST_F(ClipboardTest, PngOfAnotherProgramPastesAsThePictureAndAsAFloatingArea) {
    Picture colours(24, 12); // more than 256 colours: a true-colour PNG
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            colours.at(x, y) = {x * 10, y * 20, 255 - x * y};
    const Picture four = Quadrants(10, 8); // few colours: a palette PNG
    Picture greys(20, 16); // 8-bit grey
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const int v = (x * 13 + y * 16) % 256;
            greys.at(x, y) = {v, v, v};
        }

    struct Case {
        const char* name;
        const Picture& want;
        bool grey;
        int colours; // 0: true colour
    } cases[] = {{"colours", colours, false, 0}, {"four", four, false, 4}, {"greys", greys, true, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfferPicture(PngOf(c.want, c.name, c.grey));
        CurrentImage().Clear();
        PlaceWindow();
        Command(cmd::kPaste);
        ASSERT_TRUE(CurrentImage().HasImage());
        EXPECT_TRUE(testutil::SamePicture(c.want, testutil::ColoursOf(CurrentImage())));
        EXPECT_EQ(CurrentFilePath(), "UNTITLED");
        EXPECT_EQ(CurrentImage().IsTrueColor(), c.colours == 0) << "palette and grey PNGs are palette pictures";
        if (c.colours) {
            EXPECT_EQ(CurrentImage().GetNumColors(), c.colours);
        }
    }
    {
        DibLock lock(CurrentImage());
        ASSERT_TRUE(lock);
        for (int i = 0; i < 256; i += 51)
            EXPECT_EQ(CurrentImage().ColorTablePtr()[i].red, i) << "the greys in order";
    }

    // Over a picture: a floating area at the top-left corner.
    OfferPicture(PngOf(colours, "again"));
    ASSERT_TRUE(Open(Picture24("under.bmp", 40, 30)));
    Command(cmd::kPaste);
    ASSERT_TRUE(IsSelectionDetached());
    const Rect r = GetSelectionRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 23);
    EXPECT_EQ(r.bottom, 11);
    EXPECT_TRUE(testutil::SamePicture(colours, testutil::ColoursOf(AreaImage())));
    driver->PumpFor(150);
    EXPECT_EQ(driver->Pixel(Main(), 3, 2), MakeColor(30, 40, 249)) << "painted over the picture";
    Command(cmd::kApply);
    EXPECT_EQ(CurrentImage().GetPixelColor(23, 11), MakeColor(230, 220, 255 - 253));

    // Into a defined area: scaled to its size.
    OfferPicture(PngOf(four, "four2"));
    SetSelectionRect(10, 5, 59 - 30, 44 - 20); // 20 x 20
    StartAreaTimer(false);
    Command(cmd::kPaste);
    ASSERT_TRUE(IsSelectionDetached());
    EXPECT_EQ(AreaImage().Width(), 20);
    EXPECT_EQ(AreaImage().Height(), 20);
    const Picture area = testutil::ColoursOf(AreaImage());
    EXPECT_EQ(area.at(0, 0), (Rgb{250, 0, 0}));
    EXPECT_EQ(area.at(19, 0), (Rgb{0, 0, 250}));
    EXPECT_EQ(area.at(0, 19), (Rgb{0, 250, 0}));
    EXPECT_EQ(area.at(19, 19), (Rgb{250, 250, 0}));
}

} // namespace
