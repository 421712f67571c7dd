// The File menu in the real window: the Open and Save dialogs driven as a
// person would, the extension rule, the formats Save as picks, the
// question about unsaved changes, Delete and Reopen.
#include "viewer_fixture.h"

#include "picture_util.h"

#include "services/longop.h"
#include "services/msgbox.h"

#include <filesystem>

namespace {

using platform::AnswerCancel;
using platform::AnswerNo;
using platform::AnswerYes;
using platform::qt::FileDialogView;
using platform::qt::ScriptFileDialog;
using viewertest::ViewerTest;

// The Open dialog's filter labels in order. The tests pass ChooseType and TypeIndex 1-based
// positions in this list: 1 is JPEG, 9 is All Files, 10 is PNG.
const std::vector<std::string> kOpenLabels = {
    "JPEG (*.jpg)",        "Windows (*.bmp,*.dib)",   "OS/2 (*.bmp,*.dib)",
    "GIF 87a/89a (*.gif)", "TARGA (*.tga)",           "PCX (*.pcx)",
    "PPM (*.ppm,*.pgm,*.pbm)", "TIFF (*.tif)",        "All Files (*.*)",
    "PNG (*.png)",         "WebP (*.webp)",           "AVIF (*.avif)",
    "HEIC (*.heic,*.heif)", "JPEG XL (*.jxl)"};
// The Save dialog's labels, also 1-based, and not in step with the Open list. Number 9 here is
// uncompressed TIFF, not All Files, and GIF and TIFF each take two entries.
const std::vector<std::string> kSaveLabels = {
    "JPEG (*.jpg)",        "Windows (*.bmp,*.dib)",     "OS/2 (*.bmp,*.dib)",
    "GIF 87a (*.gif)",     "GIF 89a (*.gif)",           "TARGA (*.tga)",
    "PCX (*.pcx)",         "PPM (*.ppm,*.pgm,*.pbm)",   "TIFF uncompressed (*.tif)",
    "TIFF compressed (*.tif)", "PNG (*.png)",               "WebP (*.webp)"};

// Returns the first n bytes of the file as a string, or the whole file when it is shorter; the min
// keeps the end iterator inside the vector.
std::string Head(const std::string& path, std::size_t n) {
    std::vector<std::uint8_t> bytes = testutil::ReadFile(path);
    return std::string(bytes.begin(), bytes.begin() + long(std::min(n, bytes.size())));
}

// Each Open entry lists its files whatever the letter case of their names
// and with the usual variants of the extensions; the detail view gives each
// column the room its text needs.
TEST_F(ViewerTest, OpenTypesListTheirFilesInEveryCaseAndVariant) {
    // Every file gets the same zero bytes, so only its name decides which type lists it; notes.txt
    // should appear under none of the types checked.
    const std::string folder = Folder() + "/listed";
    std::filesystem::create_directory(folder);
    for (const char* name : {"IMG_0001.JPG", "a.jpg", "b.jpe", "c.JFIF", "photo.jpeg", "d.TIF",
                             "scan.tiff", "e.pnm", "f.PGM", "g.ppm", "h.Dib", "i.BMP", "j.png",
                             "notes.txt"})
        testutil::WriteFile(folder + "/" + name, std::vector<std::uint8_t>(230000, 0));
    // Types are Open list positions: 1 JPEG, 2 Windows BMP, 7 PPM, 8 TIFF. Byte order puts
    // capitals first, so "IMG_0001.JPG" comes before "a.jpg".
    const struct {
        int type;
        std::vector<std::string> listed; // in byte order
    } cases[] = {
        {1, {"IMG_0001.JPG", "a.jpg", "b.jpe", "c.JFIF", "photo.jpeg"}},
        {2, {"h.Dib", "i.BMP"}},
        {7, {"e.pnm", "f.PGM", "g.ppm"}},
        {8, {"d.TIF", "scan.tiff"}},
    };
    std::vector<std::vector<std::string>> listed;
    std::vector<std::string> cut;
    // The script runs when the dialog opens inside the next Command, so it must be set first; it
    // fills listed and cut by reference for the checks after Command returns.
    ScriptFileDialog([&](FileDialogView& d) {
        // Accepting a folder name moves the dialog into that folder instead of closing it, which
        // the Directory check confirms.
        d.TypeName(folder); // into the folder
        d.Accept();
        EXPECT_EQ(d.Directory(), folder);
        for (const auto& c : cases) {
            d.ChooseType(c.type);
            listed.push_back(d.ListedFiles());
        }
        cut = d.CutColumns();
        d.Cancel();
    });
    // 152 opens the "Open Image File" dialog, as the next test's title check shows.
    Command(152);
    // Asserted first so the loop below never indexes past cases.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], cases[i].listed) << "type " << cases[i].type;
    EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST_F(ViewerTest, OpenThroughTheDialogLoadsAndRemembersTypeAndFolder) {
    std::string path = PalettePicture("First.Bmp", 20, 10);
    // Type 1 makes the dialog open on JPEG, so the first name recorded is "*.jpg".
    SetOption(Opt::OpenType, 1);
    std::vector<std::string> names;
    ScriptFileDialog([&](FileDialogView& d) {
        EXPECT_EQ(d.Title(), "Open Image File");
        EXPECT_EQ(d.TypeLabels(), kOpenLabels);
        EXPECT_EQ(d.TypeIndex(), 1);
        EXPECT_TRUE(d.HasHelpButton());
        names.push_back(d.NameText());
        d.ChooseType(9);
        names.push_back(d.NameText());
        d.ChooseType(2);
        names.push_back(d.NameText());
        d.TypeName(path);
        d.Accept();
    });
    // Item 195 (Reopen) stays disabled until a file has been opened.
    EXPECT_FALSE(driver->MenuItem(Main(), 195).enabled);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 152));
    driver->PumpUntilIdle();

    // The names follow the chosen types: 1 gives "*.jpg", 9 (All Files) gives "*", and 2 gives
    // "*.bmp".
    EXPECT_EQ(names, (std::vector<std::string>{"*.jpg", "*", "*.bmp"}));
    ASSERT_TRUE(CurrentImage().HasImage());
    EXPECT_EQ(CurrentImage().Width(), 20);
    EXPECT_EQ(CurrentFilePath(), path);
    EXPECT_EQ(driver->Title(Main()), std::string("First.Bmp (20x10x4) - ") + appTitle);
    // The next Open starts on the type just read, in its folder.
    EXPECT_EQ(GetOption(Opt::OpenType), 2);
    EXPECT_EQ(DialogDirectory(), Folder());
    EXPECT_EQ(ReopenPath(), path);
    EXPECT_TRUE(driver->MenuItem(Main(), 195).enabled);
    // 153 is Save, which a shown file enables.
    EXPECT_TRUE(driver->MenuItem(Main(), 153).enabled);

    ScriptFileDialog([&](FileDialogView& d) {
        EXPECT_EQ(d.TypeIndex(), 2);
        // Opening straight on type 2 shows both of its extensions, unlike the "*.bmp" seen after
        // ChooseType above.
        EXPECT_EQ(d.NameText(), "*.bmp;*.dib");
        EXPECT_EQ(d.Directory(), Folder());
        d.Cancel();
    });
    Command(152);
    EXPECT_TRUE(CurrentImage().HasImage()); // a cancelled dialog changes nothing
    EXPECT_TRUE(driver->Boxes().empty());
}

TEST_F(ViewerTest, OpenOfAPngRemembersItsTypeAfterAllFiles) {
    testutil::Picture p(24, 12);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = {x * 10, y * 20, 99};
    DIBImage source;
    ASSERT_TRUE(testutil::MakeDib(source, p, false));
    // The type set here decides the format SaveImageFile writes; the load below reports it back as
    // FT_PNG.
    source.SetFileType(FT_PNG);
    std::string path = dir.File("Shot.png");
    ASSERT_TRUE(SaveImageFile(source, path.c_str()));
    SetOption(Opt::OpenType, 9);
    std::vector<std::string> names;
    ScriptFileDialog([&](FileDialogView& d) {
        EXPECT_EQ(d.TypeIndex(), 9);
        // PNG comes after All Files in the Open list, so the remembered type goes from 9 to 10.
        d.ChooseType(10);
        names.push_back(d.NameText());
        d.TypeName(path);
        d.Accept();
    });
    Command(152);
    EXPECT_EQ(names, std::vector<std::string>{"*.png"});
    ASSERT_TRUE(CurrentImage().HasImage());
    EXPECT_EQ(CurrentImage().GetFileType(), FT_PNG);
    EXPECT_EQ(GetOption(Opt::OpenType), 10);
    EXPECT_EQ(driver->Title(Main()), std::string("Shot.png (24x12x16.7 million) - ") + appTitle);
    EXPECT_TRUE(driver->Boxes().empty());
}

TEST_F(ViewerTest, AFailedOpenLeavesNoFileSoSaveAsksForAName) {
    std::string bad = dir.File("broken.bmp");
    // The bytes are text, so no reader accepts them, whatever the extension says.
    testutil::WriteFile(bad, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    ScriptFileDialog([&](FileDialogView& d) {
        // All Files, so the name is taken whatever its extension.
        d.ChooseType(9);
        d.TypeName(bad);
        d.Accept();
    });
    driver->ExpectBox("File type is not supported:\n\n" + bad);
    Command(152);
    EXPECT_FALSE(CurrentImage().HasImage());
    EXPECT_EQ(CurrentFileTitle(), "untitled");
    // The failed file is still kept for Reopen, though no picture and no file name remain.
    EXPECT_EQ(ReopenPath(), bad);
}

TEST_F(ViewerTest, ChoosingATypePutsItsExtensionOnTheName) {
    Open(PalettePicture("photo.bmp"));
    // Starting on JPEG, the extension rule renames photo.bmp to photo.jpg before the script runs.
    SetOption(Opt::SaveType, 1);
    struct Step {
        std::string typed; // empty: keep the name as it is
        int type;
        std::string expected;
    };
    // Only the last extension is replaced ("x.y.tar" becomes "x.y.tga"). A dot in a folder name
    // does not count ("sub.dir/name" gains ".pcx"), and neither does a leading dot (".hidden"
    // gains ".bmp"). A name already right is left alone ("a;b.jpg"), and with no new name typed
    // the rule works on the last result (".hidden.bmp" becomes ".hidden.png").
    const Step steps[] = {
        {"", 4, "photo.gif"},          {"", 9, "photo.tif"},
        {"", 8, "photo.pbm"},          {"", 3, "photo.bmp"},
        {"x.y.tar", 6, "x.y.tga"},     {"sub.dir/name", 7, "sub.dir/name.pcx"},
        {"a;b.jpg", 1, "a;b.jpg"},     {".hidden", 2, ".hidden.bmp"},
        {"", 11, ".hidden.png"},
    };
    std::string initial;
    ScriptFileDialog([&](FileDialogView& d) {
        EXPECT_EQ(d.Title(), "Save Image as");
        EXPECT_EQ(d.TypeLabels(), kSaveLabels);
        initial = d.NameText();
        for (const Step& s : steps) {
            SCOPED_TRACE(s.expected);
            if (!s.typed.empty())
                d.TypeName(s.typed);
            d.ChooseType(s.type);
            EXPECT_EQ(d.NameText(), s.expected);
        }
        d.Cancel();
    });
    Command(154);
    // The rule runs as the dialog opens too: the JPEG type renames the file.
    EXPECT_EQ(initial, "photo.jpg");
    EXPECT_EQ(GetOption(Opt::SaveType), 1); // cancelled: the chosen type is not kept
    int files = 0;
    // Cancelling wrote nothing, so the folder still holds only the source picture.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
        EXPECT_EQ(entry.path().filename(), "photo.bmp");
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(ViewerTest, SaveAsWritesTheFormatOfTheNameOrOfTheChosenType) {
    struct Case {
        int type;
        const char* name;
        int code;
        int keptType;
        const char* head; // the file's first bytes
    };
    // A name with a known extension overrides the chosen type, and the type kept is the one
    // matching that extension. For example, type 1 with "c.gif" writes GIF87a and keeps 4, and
    // type 3 with "h.bmp" writes a Windows BMP and keeps 2. ".os2" is not taken as an extension
    // there, so "g.os2" keeps the chosen OS/2 type.
    const Case cases[] = {
        {4, "a.gif", FT_GIF87A, 4, "GIF87a"},   {5, "b.gif", FT_GIF89A, 5, "GIF89a"},
        {1, "c.gif", FT_GIF87A, 4, "GIF87a"},   {10, "d.tif", FT_TIFF_COMPRESSED, 10, "II*"},
        {9, "e.tif", FT_TIFF, 9, "II*"},        {1, "f.tif", FT_TIFF, 9, "II*"},
        {3, "g.os2", FT_OS2_BMP, 3, "BM\x1a"},  {3, "h.bmp", FT_WINDOWS_BMP, 2, "BM"},
        {3, "i.dib", FT_WINDOWS_BMP, 2, "BM"},  {8, "j.ppm", FT_PNM, 8, "P6"},
        {2, "k.jpg", FT_JPEG, 1, "\xff\xd8"},   {11, "l.png", FT_PNG, 11, "\x89PNG"},
        {1, "m.png", FT_PNG, 11, "\x89PNG"},   {11, "n.gif", FT_GIF87A, 4, "GIF87a"},
    };
    // One picture is opened once; each round saves it again, so its type and path follow the
    // latest save.
    Open(PalettePicture("source.bmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = dir.File(c.name);
        ScriptFileDialog([&](FileDialogView& d) {
            d.ChooseType(c.type);
            d.TypeName(target);
            d.Accept();
        });
        Command(154);
        EXPECT_EQ(CurrentImage().GetFileType(), c.code);
        EXPECT_EQ(GetOption(Opt::SaveType), c.keptType);
        EXPECT_EQ(CurrentFilePath(), target);
        ASSERT_TRUE(std::filesystem::exists(target));
        std::string head = c.head;
        // Byte 14 starts the BMP info header, whose first field is that header's size; the marker
        // string is only a tag for this case.
        if (head == "BM\x1a") // an OS/2 header is 12 bytes long
            EXPECT_EQ(testutil::ReadFile(target).at(14), 12);
        else
            EXPECT_EQ(Head(target, head.size()), head);
    }
}

TEST_F(ViewerTest, SaveAsAsksBeforeReplacingAFile) {
    Open(PalettePicture("pic.bmp"));
    std::string existing = dir.File("keep.gif");
    testutil::WriteFile(existing, {'o', 'l', 'd'});
    // The same script is queued for two dialogs. The first names keep.gif and accepts; after No to
    // replacing, the dialog comes back with that name and is cancelled.
    for (int round = 0; round < 2; ++round)
        ScriptFileDialog([&](FileDialogView& d) {
            if (d.NameText() == "keep.gif") { // the second time: give up
                d.Cancel();
                return;
            }
            d.ChooseType(4);
            d.TypeName("keep.gif");
            d.Accept();
        });
    driver->ExpectBox(existing + " already exists.\nDo you want to replace it?", AnswerNo);
    Command(154);
    EXPECT_EQ(testutil::ReadFile(existing), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ViewerTest, GrayscaleJpegQuestionDecidesForOneSaveOnly) {
    SetOption(Opt::SaveJpegGS, 1);
    std::string path = dir.File("colour.bmp");
    guitest::WriteBmp(path, 8, 8, 24, {}, [](int x, int) { return MakeColor(x * 30, 0, 200); });
    Open(path);
    const std::string question = "Are you sure you want to save in GRAYSCALE JPEG format ?";

    ScriptFileDialog([&](FileDialogView& d) {
        d.TypeName(dir.File("never.jpg"));
        d.Accept();
    });
    // Cancel to the grayscale question abandons this save: no file is written.
    driver->ExpectBox(question, AnswerCancel);
    Command(154);
    EXPECT_FALSE(std::filesystem::exists(dir.File("never.jpg")));

    std::string target = dir.File("colour.jpg");
    ScriptFileDialog([&](FileDialogView& d) {
        d.TypeName(target);
        d.Accept();
    });
    // No saves in colour for this save only; the option itself stays on.
    driver->ExpectBox(question, AnswerNo);
    Command(154);
    EXPECT_EQ(GetOption(Opt::SaveJpegGS), 1);
    // Read back, a gray file has equal channels; this picture is blue.
    auto isGray = [&] {
        DIBImage back;
        EXPECT_TRUE(LoadImageFile(back, target.c_str()));
        ColorValue c = back.GetPixelColor(3, 3);
        return RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c);
    };
    EXPECT_FALSE(isGray());

    // Save under the same name asks its own question, with the file named.
    driver->ExpectBox("Save this image to file:\n\n" + target + "\n\nin GRAYSCALE JPEG format ?",
                      AnswerYes);
    Command(153);
    EXPECT_TRUE(isGray());
}

TEST_F(ViewerTest, UnsavedChangesAreAskedAboutBeforeOpening) {
    std::string a = PalettePicture("a.bmp", 10, 10);
    std::string b = PalettePicture("b.bmp", 30, 5);
    const std::string question = "Image was changed, do you wish to save it?";
    auto openB = [&](FileDialogView& d) {
        d.TypeName(b);
        d.Accept();
    };
    const std::vector<std::uint8_t> original = testutil::ReadFile(a);

    // Cancel: no dialog, the picture and its changes stay.
    Open(a);
    MarkChanged();
    driver->ExpectBox(question, AnswerCancel);
    Command(152);
    EXPECT_TRUE(platform::qt::FileDialogsShown().empty());
    EXPECT_EQ(CurrentImage().Width(), 10);
    EXPECT_TRUE(IsImageChanged());

    // No: the changes are dropped, the file is left alone.
    ScriptFileDialog(openB);
    driver->ExpectBox(question, AnswerNo);
    Command(152);
    EXPECT_EQ(CurrentImage().Width(), 30);
    EXPECT_FALSE(IsImageChanged());
    EXPECT_EQ(testutil::ReadFile(a), original);

    // Yes: the picture goes to its file (here after the all-saves question).
    Open(a);
    // The pixel is changed through the locked rows so the saved file can be told apart;
    // WarnAllSaves adds the second question before the write.
    CurrentImage().Lock();
    CurrentImage().RowPtr(0)[0] = 3;
    CurrentImage().Unlock();
    MarkChanged();
    SetOption(Opt::WarnAllSaves, 1);
    ScriptFileDialog(openB);
    driver->ExpectBox(question, AnswerYes);
    driver->ExpectBox("Save this image to file:\n\n" + a + "\n\nin Windows BMP format?", AnswerYes);
    Command(152);
    EXPECT_EQ(CurrentImage().Width(), 30);
    DIBImage saved;
    ASSERT_TRUE(LoadImageFile(saved, a.c_str()));
    // Reading a.bmp back shows the changed pixel, so Yes wrote the file before b.bmp opened.
    EXPECT_EQ(saved.GetPixelIndex(0, 0), 3);
}

TEST_F(ViewerTest, AnAbandonedSaveKeepsThePictureInsteadOfOpening) {
    Open(PalettePicture("c.bmp"));
    // With no real file, Yes to saving opens Save as; cancelling it must abandon the Open as well.
    SetCurrentFilePath("UNTITLED"); // as after a paste: no file yet
    MarkChanged();
    ScriptFileDialog([](FileDialogView& d) {
        EXPECT_EQ(d.Title(), "Save Image as");
        d.Cancel();
    });
    driver->ExpectBox("Image was changed, do you wish to save it?", AnswerYes);
    Command(152);
    // Only the Save dialog came; the Open dialog never did.
    EXPECT_EQ(platform::qt::FileDialogsShown(), std::vector<std::string>{"Save Image as"});
    EXPECT_TRUE(CurrentImage().HasImage());
    EXPECT_TRUE(IsImageChanged());
}

TEST_F(ViewerTest, ExitAsksTheSameQuestion) {
    Open(PalettePicture("exit.bmp"));
    // QueryExit returns true when the program may end; an unchanged picture needs no question.
    EXPECT_TRUE(QueryExit()); // unchanged: no question
    MarkChanged();
    const std::string question = "Image was changed, do you wish to save it?";
    driver->ExpectBox(question, AnswerCancel);
    EXPECT_FALSE(QueryExit());
    driver->ExpectBox(question, AnswerNo);
    EXPECT_TRUE(QueryExit());
}

// Delete is command 155.
TEST_F(ViewerTest, DeleteAsksWithNoAsDefaultAndMovesTheFileToTheTrash) {
    const std::string path = PalettePicture("gone.bmp");
    Open(path);
    const std::string question = "DELETE FILE:\n\n" + path;
    EXPECT_TRUE(driver->MenuItem(Main(), 155).enabled);

    // Enter in the question keeps the file.
    driver->ExpectBoxEnter(question);
    Command(155);
    ASSERT_EQ(driver->Boxes().size(), 1u);
    EXPECT_EQ(driver->Boxes()[0].defaultAnswer, AnswerNo);
    EXPECT_EQ(driver->Boxes()[0].answer, AnswerNo);
    EXPECT_TRUE(std::filesystem::exists(path));

    // Yes: the file goes to the trash; the picture stays as it was.
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    const auto bytes = testutil::ReadFile(path);
    driver->ExpectBox(question, AnswerYes);
    Command(155);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(testutil::ReadFile(trash + "/files/gone.bmp"), bytes);
    EXPECT_TRUE(std::filesystem::exists(trash + "/info/gone.bmp.trashinfo"));
    EXPECT_TRUE(CurrentImage().HasImage());
    EXPECT_EQ(CurrentFilePath(), path);

    // A third Delete finds the file gone and reports it after the question.
    driver->ExpectBox(question, AnswerYes);
    driver->ExpectBox("Path or file name not found");
    Command(155);
    // Removes the trash this test filled.
    std::filesystem::remove_all(trash);
}

TEST_F(ViewerTest, DeleteRemovesTheFileWhereThereIsNoTrash) {
    // The home trash cannot be made: a plain file holds its name.
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const std::string data = dir.File("data");
    std::filesystem::create_directories(data);
    // A plain file named Trash stops the trash folder from being created, so Delete must remove
    // the file itself and leave this file untouched.
    testutil::WriteFile(data + "/Trash", {1, 2, 3});
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    const std::string path = PalettePicture("gone.bmp");
    Open(path);
    driver->ExpectBox("DELETE FILE:\n\n" + path, AnswerYes);
    Command(155);
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(testutil::ReadFile(data + "/Trash"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ViewerTest, ReopenReadsTheLastFileAgainAfterAsking) {
    std::string path = PalettePicture("again.bmp");
    Open(path);
    CurrentImage().Lock();
    // The changed pixel must not survive: answering No and rereading the file gives its value
    // back.
    CurrentImage().RowPtr(2)[2] = 1;
    CurrentImage().Unlock();
    MarkChanged();
    driver->ExpectBox("Image was changed, do you wish to save it?", AnswerNo);
    // Reopen is menu item 195; it asks about the unsaved change first.
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), 195));
    driver->PumpUntilIdle();
    EXPECT_EQ(CurrentImage().GetPixelIndex(2, 2), 0); // as in the file: (2 + 2) % 4
    EXPECT_FALSE(IsImageChanged());
    EXPECT_EQ(CurrentFilePath(), path);
}

} // namespace
