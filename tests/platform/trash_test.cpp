// Moving files to the desktop's trash: the home trash with its entry and
// record, names that clash, the trash at the top of another file system,
// and file systems without a usable trash.
#include "platform/trash.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::MoveToTrash;
using platform::TrashResult;
using testutil::TempDir;

std::string Text(const std::string& path) {
    auto bytes = testutil::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    testutil::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The record's two keys; fails the test when its form is wrong.
std::string RecordedPath(const std::string& info) {
    static const std::regex form("\\[Trash Info\\]\nPath=([^\n]*)\n"
                                 "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch m;
    const std::string text = Text(info);
    EXPECT_TRUE(std::regex_match(text, m, form)) << text;
    return m.size() > 1 ? m[1].str() : std::string();
}

// XDG_DATA_HOME set for the life of the object.
class DataHome {
public:
    explicit DataHome(const std::string& dir) {
        const char* old = std::getenv("XDG_DATA_HOME");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~DataHome() {
        if (had_)
            ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(Trash, HomeTrashHoldsTheFileAndItsRecord) {
    TempDir dir;
    const std::string real = fs::canonical(dir.File("")).string();
    DataHome home(real + "/data");  // not there yet: made on first use
    const std::string trash = real + "/data/Trash";
    fs::create_directories(real + "/pics");
    const std::string name = "a b%\xc3\xa9#.bmp";
    int error = -1;

    WriteText(real + "/pics/" + name, "first");
    // Named through a relative path with a link in it.
    fs::create_directory_symlink(real + "/pics", real + "/link");
    ASSERT_EQ(::chdir(real.c_str()), 0);
    EXPECT_EQ(MoveToTrash("link/" + name, error), TrashResult::Moved);
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_FALSE(fs::exists(real + "/pics/" + name));
    EXPECT_EQ(Text(trash + "/files/" + name), "first");
    EXPECT_EQ(RecordedPath(trash + "/info/" + name + ".trashinfo"),
              real + "/pics/a%20b%25%C3%A9%23.bmp");
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same name again gets an entry of its own.
    WriteText(real + "/pics/" + name, "second");
    EXPECT_EQ(MoveToTrash(real + "/pics/" + name, error), TrashResult::Moved);
    const std::string second = "a b%\xc3\xa9#.2.bmp";
    EXPECT_EQ(Text(trash + "/files/" + second), "second");
    EXPECT_EQ(Text(trash + "/files/" + name), "first");
    EXPECT_TRUE(fs::exists(trash + "/info/" + second + ".trashinfo"));

    // A link goes as the link; what it points to stays.
    WriteText(real + "/pics/target", "kept");
    fs::create_symlink("target", real + "/pics/alias");
    EXPECT_EQ(MoveToTrash(real + "/pics/alias", error), TrashResult::Moved);
    EXPECT_TRUE(fs::is_symlink(trash + "/files/alias"));
    EXPECT_EQ(Text(real + "/pics/target"), "kept");

    EXPECT_EQ(MoveToTrash(real + "/pics/missing", error), TrashResult::Failed);
    EXPECT_EQ(error, ENOENT);
}

TEST(Trash, UnusableHomeTrashMovesNothing) {
    TempDir dir;
    fs::create_directories(dir.File("data"));
    WriteText(dir.File("data/Trash"), "not a directory");
    DataHome home(dir.File("data"));
    WriteText(dir.File("file"), "x");
    int error = -1;
    EXPECT_EQ(MoveToTrash(dir.File("file"), error), TrashResult::NoTrash);
    EXPECT_EQ(Text(dir.File("file")), "x");
}

// A writable directory that is the top of a file system other than the
// temporary directory's, with no trash of anyone's in it yet.
std::string OtherFileSystemTop() {
    struct stat tmp {};
    if (::stat(fs::temp_directory_path().c_str(), &tmp) != 0)
        return {};
    const std::string uid = std::to_string(::getuid());
    for (const char* candidate : {"/dev/shm", "/run/shm"}) {
        struct stat top {}, up {};
        if (::stat(candidate, &top) != 0 || top.st_dev == tmp.st_dev ||
            ::stat((std::string(candidate) + "/..").c_str(), &up) != 0 || up.st_dev == top.st_dev ||
            ::access(candidate, W_OK) != 0)
            continue;
        std::error_code ec;
        if (fs::exists(std::string(candidate) + "/.Trash", ec) ||
            fs::exists(std::string(candidate) + "/.Trash-" + uid, ec))
            continue;
        return candidate;
    }
    return {};
}

TEST(Trash, OtherFileSystemsUseTheTrashAtTheirTop) {
    const std::string top = OtherFileSystemTop();
    if (top.empty())
        GTEST_SKIP() << "no second writable file system without a trash of its own";
    TempDir homeDir;
    DataHome home(homeDir.File("data"));
    const std::string uid = std::to_string(::getuid());
    const std::string work = top + "/ornim-trash-" + std::to_string(::getpid());
    const std::string shared = top + "/.Trash";
    const std::string own = top + "/.Trash-" + uid;

    enum Setup { Nothing, StickyShared, SharedWithoutSticky, OwnIsAFile };
    struct Case {
        const char* name;
        Setup setup;
        TrashResult result;
        std::string trash;  // where the file lands
    };
    const Case cases[] = {
        {"no trash yet", Nothing, TrashResult::Moved, own},
        {"shared sticky .Trash", StickyShared, TrashResult::Moved, shared + "/" + uid},
        {".Trash without the sticky bit", SharedWithoutSticky, TrashResult::Moved, own},
        {"no usable trash", OwnIsAFile, TrashResult::NoTrash, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(work);
        if (c.setup == StickyShared || c.setup == SharedWithoutSticky) {
            fs::create_directory(shared);
            fs::permissions(shared, c.setup == StickyShared
                                        ? fs::perms::all | fs::perms::sticky_bit
                                        : fs::perms::all);
        }
        if (c.setup == OwnIsAFile)
            WriteText(own, "");
        WriteText(work + "/pic one.bmp", "data");
        int error = -1;
        EXPECT_EQ(MoveToTrash(work + "/pic one.bmp", error), c.result);
        if (c.result == TrashResult::Moved) {
            EXPECT_EQ(Text(c.trash + "/files/pic one.bmp"), "data");
            // Recorded relative to the top of its file system.
            EXPECT_EQ(RecordedPath(c.trash + "/info/pic one.bmp.trashinfo"),
                      work.substr(top.size() + 1) + "/pic%20one.bmp");
            EXPECT_FALSE(fs::exists(work + "/pic one.bmp"));
        } else {
            EXPECT_EQ(Text(work + "/pic one.bmp"), "data");
        }
        EXPECT_FALSE(fs::exists(homeDir.File("data/Trash")));  // never the home trash
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::remove_all(shared, ec);
        fs::remove_all(own, ec);
    }
}

} // namespace
