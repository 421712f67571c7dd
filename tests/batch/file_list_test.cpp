// List files, the batch list and the batch source: what a list file reads
// as in each style, the faults refused, writing that never destroys the
// old file, and the batch list's hold on "DropTo".
#include "batch/batch_list.h"
#include "batch/batch_source.h"
#include "batch/file_list.h"
#include "platform/console.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testutil::TempDir;

void WriteText(const std::string& path, const std::string& text) {
    testutil::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

using Names = std::vector<std::string>;

TEST(ListFile, ReadsLinesByStyle) {
    struct Case {
        const char* text;
        ListFileStyle style;
        Names want;
    } cases[] = {
        // The dialog keeps every line as it stands, empty ones too.
        {"a.jpg\n\n b c.bmp \n", ListFileStyle::Dialog, {"a.jpg", "", " b c.bmp "}},
        {"a.jpg\r\nb.jpg", ListFileStyle::Dialog, {"a.jpg", "b.jpg"}},
        {"", ListFileStyle::Dialog, {}},
        // The command line skips comments and empty lines, trims the end.
        {"# pictures\n/p/One.JPG  \t\n\n  \n#x.jpg\nÉté.png\r\n", ListFileStyle::CommandLine,
         {"/p/One.JPG", "Été.png"}},
        {"\xEF\xBB\xBF" "first.gif\n", ListFileStyle::CommandLine, {"first.gif"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.File("list.txt");
        WriteText(path, c.text);
        ListFileResult r = ReadListFile(path, c.style);
        EXPECT_EQ(r.error, ListFileError::None) << c.text;
        EXPECT_EQ(r.names, c.want) << c.text;
    }
}

TEST(ListFile, RefusesWhatIsNoList) {
    TempDir dir;
    std::string longLine(kMaxBatchName + 1, 'x');
    std::string many;
    for (int i = 0; i <= kMaxBatchFiles; ++i)
        many += "f\n";
    struct Case {
        std::string text;
        ListFileError error;
        int line;
        const char* message;
    } cases[] = {
        {std::string("a.jpg\nb\0c.jpg\n", 14), ListFileError::NotText, 2, "line 2 is not UTF-8"},
        {"a.jpg\n\xC3\x28.jpg\n", ListFileError::NotText, 2, "not UTF-8"},
        {"ok\n" + longLine + "\n", ListFileError::LineTooLong, 2, "longer than 4095 bytes"},
        {many, ListFileError::TooManyNames, 0, "More than 32767 file names"},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("bad.txt");
        WriteText(path, c.text);
        for (ListFileStyle style : {ListFileStyle::Dialog, ListFileStyle::CommandLine}) {
            ListFileResult r = ReadListFile(path, style);
            EXPECT_EQ(r.error, c.error) << c.message;
            EXPECT_TRUE(r.names.empty());
            if (c.line) {
                EXPECT_EQ(r.line, c.line);
            }
            EXPECT_NE(ListFileErrorText(r, path).find(c.message), std::string::npos)
                << ListFileErrorText(r, path);
        }
    }
    ListFileResult missing = ReadListFile(dir.File("none.txt"), ListFileStyle::Dialog);
    EXPECT_EQ(missing.error, ListFileError::CannotOpen);
    EXPECT_EQ(ListFileErrorText(missing, "none.txt"), "Error opening: none.txt !");
    // A folder named like a list is no list either.
    ::mkdir(dir.File("folder.txt").c_str(), 0755);
    EXPECT_NE(ReadListFile(dir.File("folder.txt"), ListFileStyle::Dialog).error,
              ListFileError::None);
}

TEST(ListFile, WrittenListReadsBackAndFailureKeepsOldFile) {
    TempDir dir;
    std::string path = dir.File("chosen.txt");
    Names names = {"/a/Photo One.JPG", "", "/b/été.bmp"};
    bool failedToCreate = true;
    ASSERT_TRUE(WriteListFile(path, names, failedToCreate));
    EXPECT_EQ(ReadListFile(path, ListFileStyle::Dialog).names, names);

    // A write into a folder that cannot be written fails to create and
    // leaves the list that was there.
    if (::geteuid() != 0) {
        ::chmod(dir.File("").c_str(), 0555);
        EXPECT_FALSE(WriteListFile(path, {"other"}, failedToCreate));
        EXPECT_TRUE(failedToCreate);
        ::chmod(dir.File("").c_str(), 0755);
    }
    // A write whose last step fails (a folder holds the name) says so and
    // leaves neither a half file nor a temporary one.
    std::string folder = dir.File("taken.txt");
    ::mkdir(folder.c_str(), 0755);
    WriteText(folder + "/inside", "x");
    EXPECT_FALSE(WriteListFile(folder, {"x"}, failedToCreate));
    EXPECT_FALSE(failedToCreate);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.File("")))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(ReadListFile(path, ListFileStyle::Dialog).names, names);
}

TEST(ListFile, CommandLineTokensExpandTheirLists) {
    TempDir dir;
    std::string list = dir.File("Three.TXT");
    WriteText(list, "# shown in order\none.jpg\ntwo.gif\n\nthree.bmp\n");
    std::string notes = dir.File("notes.txt.gz"); // ".txt.gz": not a list
    EXPECT_TRUE(IsListFileName(list));
    EXPECT_TRUE(IsListFileName("/dir.txt/a.txt"));
    EXPECT_FALSE(IsListFileName("/dir.txt/a.jpg"));
    EXPECT_FALSE(IsListFileName(notes));
    EXPECT_FALSE(IsListFileName("a.text"));

    std::vector<std::string> problems;
    Names got = ExpandFileArguments({"first.png", list, dir.File("missing.txt"), notes},
                                    &problems);
    EXPECT_EQ(got, (Names{"first.png", "one.jpg", "two.gif", "three.bmp", notes}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("missing.txt"), std::string::npos);
}

TEST(BatchList, HoldsDropToWhileActive) {
    SetOption(Opt::DropTo, DEST_SLIDESHOW);
    ASSERT_TRUE(BeginBatchList(2, DEST_CONTACT_SHEET));
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_CONTACT_SHEET);
    EXPECT_TRUE(AddBatchFile("/p/a.jpg"));
    EXPECT_TRUE(AddBatchFile("/p/a.jpg")); // the same file twice is listed twice
    BatchSource source;
    EXPECT_EQ(GetBatchFileName(source, -1, nullptr, 0), 2);
    char buffer[6];
    EXPECT_EQ(GetBatchFileName(source, 1, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "/p/a.");
    EXPECT_EQ(BatchFileName(source, 2), "");
    // Full: the list is freed and "DropTo" is back.
    EXPECT_FALSE(AddBatchFile("/p/c.jpg"));
    EXPECT_FALSE(IsBatchListActive());
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_SLIDESHOW);

    // A new list frees one left over, restoring its saved value first.
    ASSERT_TRUE(BeginBatchList(1, DEST_PRINTER));
    ASSERT_TRUE(BeginBatchList(1, DEST_BATCH_COMPRESSION));
    EXPECT_FALSE(AddBatchFile(std::string(kMaxBatchName + 1, 'n')));
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_SLIDESHOW);
    EXPECT_FALSE(BeginBatchList(0, DEST_PRINTER));
    EXPECT_FALSE(BeginBatchList(kMaxBatchFiles + 1, DEST_PRINTER));
    EXPECT_EQ(GetOption(Opt::DropTo), DEST_SLIDESHOW);
}

TEST(BatchSource, ReadsTheDropWhenNoListIsActive) {
    FreeBatchList();
    auto& console = platform::Console();
    BatchSource source;
    source.drop = console.MakeDrop({"/d/One.JPG", "/d/two.png"});
    EXPECT_EQ(BatchFileCount(source), 2);
    EXPECT_EQ(BatchFileName(source, 0), "/d/One.JPG");
    ASSERT_TRUE(BeginBatchList(1, DEST_SLIDESHOW));
    ASSERT_TRUE(AddBatchFile("/l/listed.bmp"));
    EXPECT_EQ(BatchFileCount(source), 1);
    EXPECT_EQ(BatchFileName(source, 0), "/l/listed.bmp");
    FreeBatchList();
    console.DragFinish(source.drop);
    EXPECT_EQ(BatchFileCount(source), 0);
}

} // namespace
