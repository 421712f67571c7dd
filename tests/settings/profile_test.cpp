// The INI reader and writer: lookups with fallbacks, in-place writes that
// keep everything else, safe replacement of the file, damaged input.
#include "settings/profile.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testutil::ReadFile;
using testutil::TempDir;

std::string FileText(const std::string& path) {
    auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    testutil::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(ProfileInt, SixteenBitNumbers) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"12", 12},         {"-5", -5},          {"+7", 7},
        {"  42", 42},       {"12abc", 12},       {"abc", 0},
        {"-", 0},           {"32767", 32767},    {"32768", -32768},
        {"70000", 4464},    {"-32769", 32767},   {"99999999999999999999", -1},
        {"0x10", 0},        {"007", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileInt(c.text), c.expected) << c.text;
}

TEST(Profile, LookupFollowsProfileRules) {
    Profile p;
    p.Parse("orphan=1\n"
            "; comment=2\n"
            "[Options]\n"
            "  JpegQuality = 80  \n"
            "jpegquality=11\n"
            "Empty=\n"
            "NoEquals\n"
            "Text=  two words \t\n"
            "[options]\n"
            "Later=3\n"
            "[Other]\r\n"
            "Crlf=5\r\n"
            "Last=9"); // no line break at the end
    EXPECT_EQ(p.GetInt("OPTIONS", "jpegQuality", -1), 80);  // case-insensitive, first key wins
    EXPECT_EQ(p.GetInt("Options", "Missing", 77), 77);
    EXPECT_EQ(p.GetInt("Options", "Empty", 77), 77);  // empty value: the fallback
    EXPECT_EQ(p.GetString("Options", "Empty", "x"), "");
    EXPECT_EQ(p.GetString("Options", "Text", ""), "two words");
    EXPECT_FALSE(p.HasKey("Options", "NoEquals"));
    EXPECT_FALSE(p.HasKey("Options", "Later"));  // only the first section of a name counts
    EXPECT_FALSE(p.HasKey("Options", "orphan"));
    EXPECT_FALSE(p.HasKey("Options", "; comment"));
    EXPECT_EQ(p.GetInt("Other", "Crlf", 0), 5);
    EXPECT_EQ(p.GetInt("Other", "Last", 0), 9);
    EXPECT_EQ(p.GetString("Nowhere", "Key", "fb"), "fb");
}

TEST(Profile, ReadsAreCutToTheirLength) {
    Profile p;
    p.Parse("[S]\nK=" + std::string(400, 'a') + "\n");
    EXPECT_EQ(p.GetString("S", "K", "").size(), Profile::kMaxRead);
    EXPECT_EQ(p.GetString("S", "K", "", 14), std::string(14, 'a'));
}

TEST(Profile, WritesInPlaceKeepingEverythingElse) {
    const std::string original = "; written by hand\n"
                                 "[Options]\n"
                                 "DlgX=60\n"
                                 "Unknown=keep me\n"
                                 "; a note\n"
                                 "\n"
                                 "[Foreign]\n"
                                 "Stuff = 1 \n"
                                 "[OPTIONS]\n"
                                 "DlgX=99\n";
    Profile p;
    p.Parse(original);
    p.WriteString("Options", "Tail", "t");     // new: at the end of the section
    p.WriteInt("options", "dlgx", -12);        // replaced where it stands
    p.WriteString("Options", "NewKey", "v");   // new: after the key written before it
    p.WriteString("Options", "Second", "w");
    // Lines after an insertion are still found where they moved to.
    EXPECT_EQ(p.GetInt("Foreign", "Stuff", 0), 1);
    p.WriteInt("Foreign", "Stuff", 2);
    p.WriteString("Foreign", "More", "m");
    p.WriteString("Added", "A", "1\nB=2");     // a value never spans lines
    p.WriteInt("Options", "DlgX", 7);          // the first section of the name
    EXPECT_EQ(p.Text(), "; written by hand\n"
                        "[Options]\n"
                        "DlgX=7\n"
                        "NewKey=v\n"
                        "Second=w\n"
                        "Unknown=keep me\n"
                        "; a note\n"
                        "Tail=t\n"
                        "\n"
                        "[Foreign]\n"
                        "Stuff=2\n"
                        "More=m\n"
                        "[OPTIONS]\n"
                        "DlgX=99\n"
                        "\n"
                        "[Added]\n"
                        "A=1\n");
    EXPECT_FALSE(p.HasKey("Added", "B"));
    EXPECT_EQ(p.GetString("Options", "Second", ""), "w");
}

TEST(Profile, KeepsWindowsLineEnds) {
    Profile p;
    p.Parse("[S]\r\nA=1\r\n");
    p.WriteInt("S", "A", 2);
    p.WriteInt("S", "B", 3);
    p.WriteInt("T", "C", 4);
    EXPECT_EQ(p.Text(), "[S]\r\nA=2\r\nB=3\r\n\r\n[T]\r\nC=4\r\n");
}

TEST(Profile, DamagedTextSurvivesARoundTrip) {
    // Control bytes, a section without its bracket, a line of "=" and
    // high bytes: read without harm and written back unchanged.
    const std::string damaged = std::string("[Opt\0ions\n", 10) + "=\n=x\n[\n]]]\n\xff\xfe=\x01\n[S]\nK=v";
    Profile p;
    p.Parse(damaged);
    EXPECT_EQ(p.GetString("S", "K", ""), "v");
    EXPECT_EQ(p.Text(), damaged + "\n");
}

TEST(ProfileFile, SaveReplacesTheFileAndLoadReadsIt) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    Profile missing(path);
    EXPECT_FALSE(missing.Load());
    EXPECT_TRUE(missing.empty());
    EXPECT_TRUE(missing.LoadForUpdate());  // nothing there to protect

    WriteText(path, "[S]\nOld=1\n");
    Profile p(path);
    ASSERT_TRUE(p.Load());
    p.WriteInt("S", "New", 2);
    ASSERT_TRUE(p.Save());
    EXPECT_EQ(FileText(path), "[S]\nOld=1\nNew=2\n");
    // Nothing is left beside it.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(ProfileFile, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    Profile p(dir.File("no-such-dir/a.ini"));
    p.WriteInt("S", "K", 1);
    EXPECT_FALSE(p.Save());

    // A directory where the file should be cannot be replaced.
    const std::string path = dir.File("b.ini");
    std::filesystem::create_directories(path + "/inside");
    Profile q(path);
    q.WriteInt("S", "K", 1);
    EXPECT_FALSE(q.Save());
    EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
}

TEST(ProfileFile, SaveThroughALinkReplacesTheFileItPointsTo) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string real = dir.File("real.ini");
    struct Case {
        const char* name;
        std::string target;  // what the link holds
        bool exists;         // the file it points to is there
    };
    const Case cases[] = {
        {"absolute", real, true},
        {"relative", "real.ini", true},
        {"dangling", "new.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.File(std::string(c.name) + ".ini");
        const fs::path pointed = fs::path(dir.File("")) / c.target;
        if (c.exists)
            WriteText(real, "[S]\nOld=1\n");
        fs::create_symlink(c.target, link);
        Profile p(link);
        EXPECT_EQ(p.Load(), c.exists);
        p.WriteInt("S", "New", 2);
        ASSERT_TRUE(p.Save());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(FileText(pointed.string()), c.exists ? "[S]\nOld=1\nNew=2\n" : "[S]\nNew=2\n");
    }
}

TEST(ProfileFile, OversizedFileIsNotRead) {
    TempDir dir;
    const std::string path = dir.File("big.ini");
    WriteText(path, "[S]\nK=1\n" + std::string(Profile::kMaxFileBytes, ';'));
    Profile p(path);
    EXPECT_FALSE(p.Load());
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(p.LoadForUpdate());  // there, but not ours to rewrite
}

} // namespace
