// The Multiple File Open dialog driven as a person would: the folder list
// by type and letter case, walking folders, building the list, saving and
// reading it as a list file, the destination reaching the batch, the
// preview box, and Delete into the trash with No as the default answer.
#include "viewer_fixture.h"

#include "app/file/multiple_open_dialog.h"
#include "batch/batch_source.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

using platform::qt::DialogView;
using platform::qt::FileDialogView;
using viewertest::ViewerTest;
namespace fs = std::filesystem;

// Control ids of the Multiple File Open dialog. kSetup opens the options of the chosen
// destination.
enum : int {
    kPath = 101, kType = 102, kFolder = 103, kSelectAll = 104, kUnselectAll = 105, kAdd = 106,
    kRemove = 107, kAddAll = 108, kRemoveAll = 109, kChosen = 110, kToSlideshow = 111,
    kToContactSheet = 112, kToCompression = 113, kToPrinter = 114, kSaveList = 115,
    kLoadList = 116, kPreviewOn = 118, kPreviewBox = 119, kPreviewGray = 120, kDelete = 121,
    kSetup = 23,
};

// The order of the folder list is not asserted, so lists are compared sorted.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

int IndexOf(const DialogView& d, int control, const std::string& text) {
    const std::vector<std::string> items = d.Items(control);
    auto it = std::find(items.begin(), items.end(), text);
    return it == items.end() ? -1 : int(it - items.begin());
}

// A one-byte file is enough to be listed. Its contents are never read.
void Touch(const std::string& path) { testutil::WriteFile(path, {'x'}); }

std::string ReadText(const std::string& path) {
    std::vector<std::uint8_t> bytes = testutil::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class MultipleOpenTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        char buffer[4096];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        before_ = buffer;
        ASSERT_EQ(::chdir(Folder().c_str()), 0);
        platform::qt::ResetDialogRecord();
        SetOption(Opt::ImagePreview, 0);
        SetOption(Opt::OpenType, 9);
        SetOption(Opt::DropTo, DEST_SLIDESHOW);
    }
    void TearDown() override {
        // Every dialog that opened had a script, and every queued script was used.
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
        EXPECT_EQ(platform::qt::PendingDialogScripts(), 0u);
        EXPECT_EQ(::chdir(before_.c_str()), 0);
        ViewerTest::TearDown();
    }
    // Opens the dialog; `script` acts in it.
    void Run(const platform::qt::DialogScript& script) {
        // The script is queued before the command, because the dialog runs it as soon as it opens.
        platform::qt::ScriptDialog(script);
        Command(cmd::kMultipleOpen);
    }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }

private:
    std::string before_;
};

// Matching ignores letter case, takes ";"-separated patterns, and needs the whole extension. "*.*"
// matches a name with no dot, while "*.jpg" does not match plain "jpg".
TEST(TypePattern, MatchesWhateverTheCaseWithTheVariants) {
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"photo.jpg", "*.jpg;*.jpeg", true},
        {"IMG_0001.JPG", "*.jpg;*.jpeg", true},
        {"scan.JpEg", "*.jpg;*.jpeg", true},
        {"photo.jpg.txt", "*.jpg;*.jpeg", false},
        {"jpg", "*.jpg", false},
        {"README", "*.*", true},
        {"a.tiff", "*.tif", false},
        {"a.tiff", "*.tif;*.tiff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesTypePattern(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

TEST_F(MultipleOpenTest, FolderListByTypeKeepsCaseAndWalksFolders) {
    for (const char* name : {"Photo.JPG", "b.jpeg", "c.Jpe", "d.bmp", "E.DIB", ".hidden.jpg",
                             "notes.txt"})
        Touch(dir.File(name));
    fs::create_directories(dir.File("Sub Folder"));
    Touch(dir.File("Sub Folder/Inner.jpg"));
    SetOption(Opt::OpenType, 1);
    Run([&](DialogView& d) {
        EXPECT_EQ(d.Text(kPath), Folder() + "/");
        EXPECT_EQ(d.Items(kType).size(), 14u);
        EXPECT_EQ(d.Items(kType)[0], "JPEG (*.jpg)");
        EXPECT_EQ(d.Items(kType)[8], "All files (*.*)");
        EXPECT_EQ(d.Selection(kType), 0);
        // ".hidden.jpg" and "notes.txt" are not listed, while "c.Jpe" counts as JPEG. Folders
        // appear in brackets, with "[..]" for the parent.
        EXPECT_EQ(Sorted(d.Items(kFolder)),
                  Sorted({"Photo.JPG", "b.jpeg", "c.Jpe", "[Sub Folder]", "[..]"}));
        d.Choose(kType, 1);
        EXPECT_EQ(Sorted(d.Items(kFolder)), Sorted({"d.bmp", "E.DIB", "[Sub Folder]", "[..]"}));
        d.Choose(kType, 8);
        // Six visible files plus the two folder entries make 8. The hidden file stays out even
        // under All files.
        EXPECT_EQ(d.Items(kFolder).size(), 8u);
        // Into the subfolder and a file from it, then back up.
        d.DoubleClick(kFolder, IndexOf(d, kFolder, "[Sub Folder]"));
        EXPECT_EQ(d.Text(kPath), Folder() + "/Sub Folder/");
        EXPECT_EQ(Sorted(d.Items(kFolder)), Sorted({"Inner.jpg", "[..]"}));
        d.DoubleClick(kFolder, IndexOf(d, kFolder, "Inner.jpg"));
        EXPECT_EQ(d.Items(kChosen), std::vector<std::string>{In("Sub Folder/Inner.jpg")});
        d.DoubleClick(kFolder, IndexOf(d, kFolder, "[..]"));
        EXPECT_EQ(d.Text(kPath), Folder() + "/");
        // A double click in the right list takes the entry out again.
        d.DoubleClick(kChosen, 0);
        EXPECT_TRUE(d.Items(kChosen).empty());
        d.Click(2);
    });
    EXPECT_EQ(GetOption(Opt::OpenType), 9);
}

TEST_F(MultipleOpenTest, ListBuiltSavedAndReadBackRunsTheChosenDestination) {
    PalettePicture("One.BMP", 6, 3);
    PalettePicture("three.bmp", 5, 2);
    PalettePicture("two.bmp", 4, 2);
    SetOption(Opt::OpenType, 2);
    const std::string list = dir.File("chosen"); // the dialog adds ".txt"
    platform::qt::ScriptFileDialog([&](FileDialogView& f) {
        EXPECT_EQ(f.Title(), "Save filenames to");
        EXPECT_EQ(f.TypeLabels(), std::vector<std::string>{"text files (*.txt)"});
        f.TypeName(list);
        f.Accept();
    });
    platform::qt::ScriptFileDialog([&](FileDialogView& f) {
        EXPECT_EQ(f.Title(), "Read filenames from");
        f.TypeName(list + ".txt");
        f.Accept();
    });
    driver->ExpectBox("There are no selected files!");
    std::vector<std::string> saved;
    Run([&](DialogView& d) {
        // OK (1) and Delete stay greyed while the right list is empty.
        EXPECT_FALSE(d.Enabled(1));
        EXPECT_FALSE(d.Enabled(kDelete));
        d.Click(kSaveList); // nothing to save yet
        d.Select(kFolder, {IndexOf(d, kFolder, "One.BMP"), IndexOf(d, kFolder, "two.bmp")});
        d.Click(kAdd);
        EXPECT_EQ(d.Items(kChosen), (std::vector<std::string>{In("One.BMP"), In("two.bmp")}));
        EXPECT_TRUE(d.Enabled(1));
        EXPECT_TRUE(d.Enabled(kDelete));
        // Add all: every file again (folders left out), duplicates kept.
        d.Click(kAddAll);
        // The two files already added plus the three from Add all make 5.
        EXPECT_EQ(d.Items(kChosen).size(), 5u);
        // Removing the first two entries leaves the three that Add all put in, in folder order.
        d.Select(kChosen, {0, 1});
        d.Click(kRemove);
        saved = d.Items(kChosen);
        EXPECT_EQ(Sorted(saved), Sorted({In("One.BMP"), In("three.bmp"), In("two.bmp")}));
        d.Click(kSaveList);
        d.Click(kRemoveAll);
        EXPECT_TRUE(d.Items(kChosen).empty());
        EXPECT_FALSE(d.Enabled(1));
        d.Click(kLoadList);
        EXPECT_EQ(d.Items(kChosen), saved);
        d.Click(kToCompression);
        d.Click(1);
    });
    std::string expected;
    // The list file holds one path per line, each ending in a newline.
    for (const std::string& name : saved)
        expected += name + "\n";
    EXPECT_EQ(ReadText(list + ".txt"), expected);
    // The batch ran over the list: each file written as JPEG beside it,
    // without the drop question, and DropTo is as it was.
    for (const char* out : {"One.jpg", "three.jpg", "two.jpg"})
        EXPECT_TRUE(fs::exists(dir.File(out))) << out;
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_SLIDESHOW);
}

TEST_F(MultipleOpenTest, ListFileLinesAreTakenAsTheyStand) {
    const std::string list = dir.File("mixed.txt");
    // The bytes read "/A.bmp", CR LF, CR LF, "b", LF. CR LF ends a line, the empty line is kept,
    // and "b" is not joined to any folder.
    testutil::WriteFile(list, {'/', 'A', '.', 'b', 'm', 'p', '\r', '\n', '\r', '\n', 'b', '\n'});
    platform::qt::ScriptFileDialog([&](FileDialogView& f) {
        f.TypeName(list);
        f.Accept();
    });
    Run([&](DialogView& d) {
        d.Click(kLoadList);
        EXPECT_EQ(d.Items(kChosen), (std::vector<std::string>{"/A.bmp", "", "b"}));
        d.Click(2);
    });
}

TEST_F(MultipleOpenTest, EachDestinationReachesTheBatch) {
    SetOption(Opt::SSFullScreen, 0);
    SetOption(Opt::SSAuto, 1);
    SetOption(Opt::SSNSecondsDelay, 0);
    SetOption(Opt::SSCycle, 0);
    SetOption(Opt::ContaDim, 1);
    struct Case {
        int radio;
        const char* setupCaption;
        const char* runDialog;    // a dialog the destination opens, accepted
        // For slideshow and compression this is 9, the width of b.bmp. The contact sheet leaves an
        // 800-wide picture, and the printer leaves none.
        int shownWidth;           // of the picture left shown, 0: none
    } cases[] = {
        {kToSlideshow, "Slideshow Options", nullptr, 9},
        {kToCompression, "Jpeg I/O Options (Normal mode)", nullptr, 9},
        {kToContactSheet, "Contact Sheet Options", "Contact sheet preview", 800},
        // The Print dialog from "Setup" and from the batch, cancelled there.
        {kToPrinter, "Print", "Print", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        CurrentImage().Clear();
        SetImageChanged(false); // a sheet made before is a new picture
        PalettePicture("a.bmp", 7, 3);
        PalettePicture("b.bmp", 9, 2);
        fs::remove(dir.File("a.jpg"));
        fs::remove(dir.File("b.jpg"));
        platform::qt::ResetDialogRecord();
        // Scripts are served in opening order: the main dialog first, then the Setup dialog that
        // its Setup click opens, then any dialog the run opens.
        platform::qt::ScriptDialog([&](DialogView& d) {
            EXPECT_TRUE(d.Checked(kToSlideshow));
            d.Click(kAddAll);
            d.Click(c.radio);
            d.Click(kSetup);
            d.Click(1);
        });
        // Each destination's Setup dialog is dismissed with Escape.
        platform::qt::ScriptDialog([](DialogView& setup) { setup.PressEscape(); });
        if (c.runDialog)
            platform::qt::ScriptDialog([&](DialogView& run) {
                if (c.radio == kToPrinter)
                    run.PressEscape();
                else
                    run.PressEnter();
            });
        Command(cmd::kMultipleOpen);
        // The expected captions, in the order the dialogs opened.
        std::vector<std::string> expected{"Multiple File Open"};
        for (const char* caption : {c.setupCaption, c.runDialog})
            if (caption)
                expected.push_back(caption);
        EXPECT_EQ(platform::qt::DialogsShown(), expected);
        // Only the compression destination writes b.jpg.
        EXPECT_EQ(fs::exists(dir.File("b.jpg")), c.radio == kToCompression);
        EXPECT_EQ(CurrentImage().HasImage() ? CurrentImage().Width() : 0, c.shownWidth);
        EXPECT_EQ(GetOption(Opt::DropTo), DEST_SLIDESHOW);
    }
}

TEST_F(MultipleOpenTest, DeleteAsksWithNoAsDefaultThenTrashesFromTheTop) {
    const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string data = dir.File("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string question =
        "Are you sure you want to delete from the disk ALL files in the listbox on the right?";
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        PalettePicture(name, 4, 4);
    // Three boxes are queued in order: the first question answered by Enter, the second by Yes,
    // then the error for b.bmp.
    driver->ExpectBoxEnter(question);
    driver->ExpectBox(question, platform::AnswerYes);
    driver->ExpectBox("Error deleting file: '" + In("b.bmp") + "'");
    Run([&](DialogView& d) {
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            d.DoubleClick(kFolder, IndexOf(d, kFolder, name));
        // Enter answers No: nothing is touched.
        d.Click(kDelete);
        EXPECT_EQ(d.Items(kChosen).size(), 3u);
        EXPECT_TRUE(fs::exists(dir.File("a.bmp")));
        // Yes: from the top until a file cannot go.
        fs::remove(dir.File("b.bmp"));
        d.Click(kDelete);
        EXPECT_EQ(d.Items(kChosen), (std::vector<std::string>{In("b.bmp"), In("c.bmp")}));
        EXPECT_EQ(IndexOf(d, kFolder, "a.bmp"), -1);
        EXPECT_NE(IndexOf(d, kFolder, "c.bmp"), -1);
        d.Click(2);
    });
    if (saved.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    ASSERT_GE(driver->Boxes().size(), 1u);
    // The first question's default answer is No, which is why Enter left the files alone.
    EXPECT_EQ(driver->Boxes()[0].defaultAnswer, platform::AnswerNo);
    EXPECT_FALSE(fs::exists(dir.File("a.bmp")));
    EXPECT_TRUE(fs::exists(data + "/Trash/files/a.bmp"));
    EXPECT_TRUE(fs::exists(dir.File("c.bmp")));
}

TEST_F(MultipleOpenTest, PreviewShowsThePictureFramedInTheBox) {
    guitest::WriteBmp(dir.File("red.bmp"), 20, 10, 24, {},
                      [](int, int) { return std::uint32_t(MakeColor(255, 0, 0)); });
    SetOption(Opt::ImagePreview, 1);
    SetOption(Opt::ImagePreviewGray, 0);
    Run([&](DialogView& d) {
        EXPECT_TRUE(d.Checked(kPreviewOn));
        EXPECT_FALSE(d.Checked(kPreviewGray));
        const platform::WindowRect box = d.ItemRect(kPreviewBox);
        // This is the top-left corner of the 20 × 10 picture centred in the box. A 100 × 60 box,
        // for example, gives (40, 25).
        const int x = (box.Width() - 20) / 2, y = (box.Height() - 10) / 2;
        d.Choose(kFolder, IndexOf(d, kFolder, "red.bmp"));
        EXPECT_EQ(d.Pixel(kPreviewBox, x, y), 0xFF0000u);
        EXPECT_EQ(d.Pixel(kPreviewBox, x + 19, y + 9), 0xFF0000u);
        // The checks find black just above-left and just below-right of the picture, white a
        // little further out, and grey at the box corner.
        EXPECT_EQ(d.Pixel(kPreviewBox, x - 2, y - 2), 0x000000u);
        EXPECT_EQ(d.Pixel(kPreviewBox, x + 20, y + 10), 0x000000u);
        EXPECT_EQ(d.Pixel(kPreviewBox, x + 22, y + 5), 0xFFFFFFu);
        EXPECT_EQ(d.Pixel(kPreviewBox, x + 5, y + 12), 0xFFFFFFu);
        EXPECT_EQ(d.Pixel(kPreviewBox, 1, 1), 0xC0C0C0u);
        // A folder entry clears the preview to grey.
        d.Choose(kFolder, IndexOf(d, kFolder, "[..]"));
        EXPECT_EQ(d.Pixel(kPreviewBox, x, y), 0xC0C0C0u);
        d.Click(kPreviewGray);
        EXPECT_EQ(GetOption(Opt::ImagePreviewGray), 1);
        d.Click(kPreviewOn);
        d.Click(2);
    });
    // Cancel keeps the preview switch too.
    EXPECT_EQ(GetOption(Opt::ImagePreview), 0);
}

} // namespace
