// Lists of files reaching the batch dispatcher from the desktop: drops of
// file URIs on the main window with each kind of "DropTo", drops during a
// batch, and names and list files on the command line.
#include "viewer_fixture.h"
#include "picture_util.h"

#include "app/file/batch_run.h"
#include "app/window/full_screen.h"
#include "batch/batch_list.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_drops.h"
#include "resources/command_ids.h"
#include "services/longop.h"

#include <QUrl>
#include <QWidget>

#include <filesystem>

namespace {

using viewertest::ViewerTest;

std::string FileUri(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded)
        .toStdString();
}

class DropTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        SetOption(Opt::SSFullScreen, 0);
        SetOption(Opt::SSAuto, 1);
        SetOption(Opt::SSNSecondsDelay, 0);
        SetOption(Opt::SSCycle, 0);
        SetOption(Opt::JpegQuality, 90);
    }
    void TearDown() override {
        SetOption(Opt::DropTo, DEST_SLIDESHOW);
        ViewerTest::TearDown();
    }
    void Drop(const std::vector<std::string>& uris) {
        ASSERT_TRUE(platform::qt::DeliverUriDrop(Main(), uris));
        driver->PumpUntilIdle();
    }
    // djpeg reads the file and finds a picture of w x h.
    static void ExpectJpeg(const std::string& path, int w, int h) {
        std::string ppm = path + ".ppm";
        ASSERT_EQ(testutil::Shell("djpeg -pnm -outfile '" + ppm + "' '" + path + "' 2>/dev/null"),
                  0)
            << path;
        testutil::Picture p = testutil::ReadPpm(ppm);
        EXPECT_EQ(p.width, w);
        EXPECT_EQ(p.height, h);
    }
};

TEST_F(DropTest, DropToCompressionAsksThenWritesJpegBesideEachFile) {
    // A folder and names with blanks, capitals and a non-ASCII letter: the
    // URIs carry them encoded, the files are found decoded.
    std::filesystem::create_directories(dir.File("Été 2024"));
    std::string a = PalettePicture("Été 2024/Upper Case.BMP", 12, 6);
    std::string b = PalettePicture("second.bmp", 8, 4);
    SetOption(Opt::DropTo, DEST_BATCH_COMPRESSION);
    driver->ExpectBox(
        "Only files on this computer can be dropped; these were skipped:\n\nhttp://example.org/x.jpg\n");
    driver->ExpectBox("Are you sure you want to drop to Compress?", platform::AnswerYes);
    Drop({FileUri(a), "http://example.org/x.jpg", FileUri(b)});

    ExpectJpeg(dir.File("Été 2024/Upper Case.jpg"), 12, 6);
    ExpectJpeg(dir.File("second.jpg"), 8, 4);
    EXPECT_FALSE(std::filesystem::exists(dir.File("Été 2024/upper case.jpg")));
    // The last picture written stays shown; the batch is over.
    EXPECT_EQ(CurrentImage().Width(), 8);
    EXPECT_FALSE(IsBatchRunning());
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_BATCH_COMPRESSION);
}

TEST_F(DropTest, AnswerNoLeavesEverythingAsItWas) {
    std::string shown = PalettePicture("shown.bmp", 10, 5);
    ASSERT_TRUE(Open(shown));
    std::string a = PalettePicture("a.bmp", 4, 4);
    struct Case {
        int destination;
        const char* question;
    } cases[] = {
        {DEST_BATCH_COMPRESSION, "Are you sure you want to drop to Compress?"},
        {DEST_CONTACT_SHEET, "Are you sure you want to drop to Contact Sheet?"},
        {DEST_PRINTER, "Are you sure you want to drop to Printer?"},
    };
    for (const Case& c : cases) {
        SetOption(Opt::DropTo, c.destination);
        driver->ExpectBox(c.question, platform::AnswerNo);
        Drop({FileUri(a)});
        EXPECT_EQ(driver->PendingExpectations(), 0u) << c.question;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.jpg")));
    EXPECT_EQ(CurrentImage().Width(), 10);
    EXPECT_EQ(CurrentFilePath(), shown);
}

TEST_F(DropTest, SlideshowDropAsksNothingAndBatchTimeDropsAreIgnored) {
    std::string a = PalettePicture("one.bmp", 6, 3);
    std::string b = PalettePicture("two.bmp", 7, 3);
    SetOption(Opt::DropTo, DEST_SLIDESHOW);
    Drop({FileUri(a)});
    EXPECT_EQ(CurrentFilePath(), a);

    // While a batch runs a drop is freed unread: no question, no load.
    SetOption(Opt::DropTo, DEST_BATCH_COMPRESSION);
    BeginBatch();
    Drop({FileUri(b)});
    EndBatch();
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentFilePath(), a);
    EXPECT_FALSE(std::filesystem::exists(dir.File("two.jpg")));
}

TEST_F(DropTest, TheFullScreenViewTakesDropsOfFiles) {
    ASSERT_TRUE(Open(PalettePicture("shown.bmp", 10, 5)));
    const std::string a = PalettePicture("Full Drop.BMP", 6, 3);
    SetOption(Opt::DropTo, DEST_BATCH_COMPRESSION);
    driver->PostCommand(Main(), cmd::kFullScreen);
    driver->PumpUntilIdle();
    ASSERT_NE(FullScreenWindow(), 0u);
    QWidget* view =
        static_cast<platform::qt::QtBackend&>(platform::Current()).TopWidget(FullScreenWindow());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->acceptDrops());
    driver->ExpectBox("Are you sure you want to drop to Compress?", platform::AnswerYes);
    ASSERT_TRUE(platform::qt::DeliverUriDrop(FullScreenWindow(), {FileUri(a)}));
    driver->PumpUntilIdle();
    ExpectJpeg(dir.File("Full Drop.jpg"), 6, 3);
}

TEST_F(DropTest, CommandLineListsStartASlideshowOrOpenOnePicture) {
    std::string a = PalettePicture("a.bmp", 5, 5);
    std::string b = PalettePicture("b.bmp", 6, 5);
    std::string c = PalettePicture("c.bmp", 7, 5);
    std::string three = dir.File("Three.TXT");
    testutil::WriteFile(three, {});
    {
        std::string text = "# the show\n" + a + "\n\n" + b + "  \n" + c + "\r\n";
        testutil::WriteFile(three, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::string one = dir.File("one.txt");
    {
        std::string text = "#only\n" + b + "\n";
        testutil::WriteFile(one, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    SetOption(Opt::DropTo, DEST_CONTACT_SHEET);
    // One list of three names: a slideshow of the three, to the last one;
    // "DropTo" is the list's own only while it runs.
    EXPECT_TRUE(Open(three));
    EXPECT_EQ(CurrentFilePath(), c);
    EXPECT_FALSE(IsBatchListActive());
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_CONTACT_SHEET);
    // A list of one name opens that picture.
    EXPECT_TRUE(Open(one));
    EXPECT_EQ(CurrentFilePath(), b);
    // A list that is not text is named and nothing opens.
    std::string binary = dir.File("binary.txt");
    testutil::WriteFile(binary, {'a', 0, 'b', '\n'});
    driver->ExpectBox("Not a list of file names (line 1 is not UTF-8 text): " + binary);
    EXPECT_TRUE(Open(binary)); // the picture shown stays
    EXPECT_EQ(CurrentFilePath(), b);
}

} // namespace
