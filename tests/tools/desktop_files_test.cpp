// Ornim on a Linux desktop: the thumbnails ornim-convert makes for the file
// manager, the desktop entry, AppStream metadata and thumbnailer entry as
// the desktop's own tools judge them, the manual pages made from --help,
// --version, and "Open with" through xdg-open on an X server of the test's
// own. The programs run as a user would run them, from the build folder.
#include "formats/format_table.h"
#include "gui/x_desktop.h"
#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
fs::path SourceDir() { return fs::path(ORNIM_RESOURCE_DIR).parent_path(); }
std::string Converter() { return (BuildDir() / "ornim-convert").string(); }
std::string Viewer() { return (BuildDir() / "ornim").string(); }

struct Output {
    int status = -1;
    std::string out, err;
};

// Runs a shell command; its exit status, standard output and error.
Output Shell(const std::string& command, const testutil::TempDir& dir) {
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    const int raw = std::system((command + " > " + out + " 2> " + err).c_str());
    Output r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto text = [](const std::string& path) {
        const std::vector<std::uint8_t> bytes = testutil::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    };
    r.out = text(out);
    r.err = text(err);
    return r;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The value of `key` in a desktop-entry style file, split at ';'.
std::set<std::string> ListKey(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::set<std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::stringstream list(line.substr(key.size() + 1));
        for (std::string v; std::getline(list, v, ';');)
            if (!v.empty())
                values.insert(v);
    }
    return values;
}

// The picture every format is tried with: four quadrants of four colours.
const testutil::Rgb kQuadrants[4] = {{200, 40, 40}, {40, 190, 60}, {50, 60, 200}, {230, 230, 220}};

testutil::Picture Quadrants(int w, int h, bool gray) {
    testutil::Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            testutil::Rgb c = kQuadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            if (gray)
                c = {c.r, c.r, c.r};
            p.at(x, y) = c;
        }
    return p;
}

// A raw PBM (P4) of the quadrants: the left half black, the right white.
void WritePbm(const std::string& path, int w, int h) {
    std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int b = 0; b < rowBytes; ++b) {
            std::uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (b * 8 + bit < w / 2)
                    byte |= std::uint8_t(0x80 >> bit); // 1 is black
            bytes.push_back(byte);
        }
    testutil::WriteFile(path, bytes);
}

bool Near(const testutil::Rgb& a, const testutil::Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

class DesktopTest : public ::testing::Test {
protected:
    testutil::TempDir dir;

    void SetUp() override {
        if (!fs::exists(Converter()))
            GTEST_SKIP() << "ornim-convert is not built";
    }

    // The thumbnail as a reference decoder reads it.
    testutil::Picture ReadPng(const std::string& png) {
        Output r = Shell("pngtopnm " + Quote(png), dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return testutil::ReadPpm(dir.File("stdout.txt")); // what Shell kept of its output
    }
};

TEST_F(DesktopTest, ThumbnailOfEveryFormatHasTheSizeAskedAndThePicturesColours) {
    const int w = 64, h = 48;
    const std::string ppm = dir.File("picture.ppm");
    testutil::WritePnm(ppm, Quadrants(w, h, false));
    testutil::WritePnm(dir.File("picture.pgm"), Quadrants(w, h, true), true);
    WritePbm(dir.File("picture.pbm"), w, h);
    struct Case {
        const char* file;
        int tolerance; // JPEG's loss, GIF's palette
        bool gray, mono;
    };
    const Case cases[] = {
        {"picture.bmp", 0, false, false},  {"picture.gif", 24, false, false},
        {"picture.jpg", 16, false, false}, {"picture.tga", 0, false, false},
        {"picture.pcx", 0, false, false},  {"picture.ppm", 0, false, false},
        {"picture.pgm", 0, true, false},   {"picture.pbm", 0, false, true},
        {"picture.tif", 0, false, false},  {"picture.png", 0, false, false},
        {"picture.webp", 24, false, false}, {"picture.avif", 24, false, false},
        {"picture.heic", 24, false, false}, {"picture.jxl", 0, false, false},
    };
    // The formats Ornim only reads come from their own encoders, lossless
    // where they can be; the others from Ornim's writers (from the PPM).
    const std::string png = dir.File("picture.png");
    ASSERT_EQ(Shell(Converter() + " --quiet " + ppm + " " + png, dir).status, 0);
    const std::string encoders[] = {
        "avifenc -l " + png + " " + dir.File("picture.avif"),
        "heif-enc -L -o " + dir.File("picture.heic") + " " + png,
        "cjxl -d 0 " + png + " " + dir.File("picture.jxl"),
    };
    for (const std::string& command : encoders) {
        Output made = Shell(command, dir);
        ASSERT_EQ(made.status, 0) << command << ": " << made.err;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = dir.File(c.file);
        if (!fs::exists(in)) {
            Output made = Shell(Converter() + " --quiet " + ppm + " " + in, dir);
            ASSERT_EQ(made.status, 0) << made.err;
        }
        const std::string out = dir.File(std::string(c.file) + ".png");
        Output r = Shell(Converter() + " --thumbnail 32 " + in + " " + out, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        testutil::Picture p = ReadPng(out);
        ASSERT_EQ(p.width, 32);
        ASSERT_EQ(p.height, 24);
        // The middle of each quadrant, away from the edges the shrink blends.
        const int xs[2] = {7, 24}, ys[2] = {5, 18};
        for (int q = 0; q < 4; ++q) {
            testutil::Rgb want = kQuadrants[q];
            if (c.gray)
                want = {want.r, want.r, want.r};
            if (c.mono)
                want = q % 2 == 0 ? testutil::Rgb{0, 0, 0} : testutil::Rgb{255, 255, 255};
            const testutil::Rgb got = p.at(xs[q % 2], ys[q / 2]);
            EXPECT_TRUE(Near(got, want, c.tolerance)) << "quadrant " << q << ": " << got
                                                      << ", want " << want;
        }
    }
}

TEST_F(DesktopTest, ThumbnailKeepsTheShapeAndNeverEnlarges) {
    const std::string in = dir.File("tall.ppm"), out = dir.File("tall.png");
    testutil::WritePnm(in, Quadrants(60, 90, false));
    const struct {
        const char* size;
        int w, h;
    } cases[] = {{"30", 20, 30}, {"45", 30, 45}, {"256", 60, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Output r = Shell(Converter() + " --thumbnail " + c.size + " " + in + " " + out, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        testutil::Picture p = ReadPng(out);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
    }
}

TEST_F(DesktopTest, ThumbnailOfWhatNoReaderTakesWritesNothing) {
    const std::string picture = dir.File("ok.ppm");
    testutil::WritePnm(picture, Quadrants(8, 8, false));
    testutil::WriteFile(dir.File("text.tga"), {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    testutil::WriteFile(dir.File("empty.pcx"), {});
    const std::string out = dir.File("out.png");
    const struct {
        std::string args;
    } cases[] = {
        {"32 " + dir.File("text.tga") + " " + out},
        {"32 " + dir.File("empty.pcx") + " " + out},
        {"32 " + dir.File("missing.ppm") + " " + out},
        {"0 " + picture + " " + out},
        {"4097 " + picture + " " + out},
        {"32x " + picture + " " + out},
        {"32 " + picture},
        {"32 --flip h " + picture + " " + out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Output r = Shell(Converter() + " --thumbnail " + c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_NE(r.err, "");
    }
}

TEST_F(DesktopTest, DesktopEntryAndMetadataPassTheDesktopsValidators) {
    const fs::path data = SourceDir() / "data";
    Output entry = Shell("desktop-file-validate " + Quote(data / "org.ornim.Ornim.desktop"), dir);
    EXPECT_EQ(entry.status, 0) << entry.err;
    EXPECT_EQ(entry.out + entry.err, "");
    Output meta =
        Shell("appstreamcli validate --no-net " + Quote(data / "org.ornim.Ornim.metainfo.xml"), dir);
    EXPECT_EQ(meta.status, 0) << meta.out << meta.err;
}

// Every extension of a format Ornim reads (as the Open dialog's lists name
// them) is claimed, under the type the desktop's MIME database gives it, by
// the desktop entry; the formats the desktop cannot thumbnail itself also
// by the thumbnailer entry.
TEST_F(DesktopTest, EntriesClaimTheMimeTypeOfEveryFormatRead) {
    std::map<std::string, std::string> typeOf; // extension -> MIME type
    std::ifstream globs("/usr/share/mime/globs2");
    ASSERT_TRUE(globs) << "shared-mime-info is not installed";
    for (std::string line; std::getline(globs, line);) {
        // weight:type:*.ext
        const auto a = line.find(':'), b = line.find(":*.", a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        const std::string ext = line.substr(b + 3);
        if (!typeOf.count(ext))
            typeOf[ext] = line.substr(a + 1, b - a - 1);
    }
    std::set<std::string> extensions;
    for (const FormatRow& row : Formats())
        for (const FormatType& type : row.types) {
            const char* names = type.openMatch ? type.openMatch : type.openPattern;
            std::stringstream list(names ? names : "");
            for (std::string pattern; std::getline(list, pattern, ';');)
                if (pattern.rfind("*.", 0) == 0)
                    extensions.insert(pattern.substr(2));
        }
    ASSERT_TRUE(extensions.count("tga") && extensions.count("pnm")) << "the Open lists changed";
    const fs::path data = SourceDir() / "data";
    const std::set<std::string> opens = ListKey(data / "org.ornim.Ornim.desktop", "MimeType");
    const std::set<std::string> thumbnails =
        ListKey(data / "org.ornim.Ornim.thumbnailer", "MimeType");
    for (const std::string& ext : extensions) {
        SCOPED_TRACE(ext);
        if (!typeOf.count(ext))
            continue; // a variant the desktop knows no type for (.jfif)
        EXPECT_TRUE(opens.count(typeOf[ext])) << typeOf[ext];
    }
    for (const char* ext : {"tga", "pcx", "pbm", "pgm", "ppm", "pnm"}) {
        SCOPED_TRACE(ext);
        EXPECT_TRUE(thumbnails.count(typeOf[ext])) << typeOf[ext];
    }
    EXPECT_EQ(ListKey(data / "org.ornim.Ornim.thumbnailer", "Exec"),
              std::set<std::string>{"ornim-convert --thumbnail %s %i %o"});
}

// The pages are made from --help at build time: every option the help
// names is on the page, and man finds nothing to warn about.
TEST_F(DesktopTest, ManualPagesHoldEveryOptionOfTheHelpAndRenderCleanly) {
    for (const std::string program : {"ornim-convert", "ornim"}) {
        SCOPED_TRACE(program);
        const fs::path page = BuildDir() / "man" / (program + ".1");
        ASSERT_TRUE(fs::exists(page)) << "the manual pages are not built";
        Output help = Shell(Quote((BuildDir() / program).string()) + " --help", dir);
        ASSERT_EQ(help.status, 0);
        Output shown = Shell("LANG=C MANWIDTH=80 man --warnings -l " + Quote(page.string()), dir);
        ASSERT_EQ(shown.status, 0);
        EXPECT_EQ(shown.err, "");
        const std::string text = help.out + help.err;
        const std::regex option("--[a-z0-9][a-z0-9-]*");
        int options = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
             it != std::sregex_iterator(); ++it, ++options)
            EXPECT_NE(shown.out.find(it->str()), std::string::npos) << it->str();
        EXPECT_GT(options, 1);
    }
}

TEST_F(DesktopTest, BothProgramsTellTheSameVersionAndTheViewerItsHelpWithoutADisplay) {
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ";
    Output convert = Shell(Converter() + " --version", dir);
    Output viewer = Shell(noDisplay + Quote(Viewer()) + " --version", dir);
    ASSERT_EQ(convert.status, 0);
    ASSERT_EQ(viewer.status, 0) << viewer.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(convert.out, m, std::regex("ornim-convert ([0-9]+\\.[0-9]+)\n")))
        << convert.out;
    EXPECT_EQ(viewer.out, "ornim " + m[1].str() + "\n");
    Output help = Shell(noDisplay + Quote(Viewer()) + " --help", dir);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: ornim ", 0), 0u) << help.out;
}

// cmake --install gives a tree that runs from where it is: the commands in
// bin/ find their modules and help beside their real selves, and the
// desktop's files are where the desktop looks for them.
TEST_F(DesktopTest, InstalledTreeRunsFromItsPrefix) {
    const fs::path stage = dir.File("stage");
    Output installed = Shell("cmake --install " + Quote(BuildDir().string()) + " --prefix " +
                                 Quote(stage.string()),
                             dir);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    for (const char* file :
         {"share/applications/org.ornim.Ornim.desktop", "share/metainfo/org.ornim.Ornim.metainfo.xml",
          "share/icons/hicolor/scalable/apps/org.ornim.Ornim.svg",
          "share/icons/hicolor/48x48/apps/org.ornim.Ornim.png", "share/thumbnailers/ornim.thumbnailer",
          "share/man/man1/ornim.1.gz", "share/man/man1/ornim-convert.1.gz",
          "share/bash-completion/completions/ornim-convert", "libexec/ornim/ornim-qt.so",
          "libexec/ornim/ornim.hlp"})
        EXPECT_TRUE(fs::exists(stage / file)) << file;
    const std::string convert = Quote((stage / "bin/ornim-convert").string());
    testutil::WritePnm(dir.File("p.ppm"), Quadrants(40, 30, false));
    Output thumbnail =
        Shell(convert + " --thumbnail 20 " + Quote(dir.File("p.ppm")) + " " + dir.File("t.png"), dir);
    EXPECT_EQ(thumbnail.status, 0) << thumbnail.err;
    EXPECT_EQ(ReadPng(dir.File("t.png")).width, 20);
    // Captions need the text module found beside the real program.
    Output sheet = Shell(convert + " --quiet --contact-sheet " + dir.File("s.bmp") + " " +
                             Quote(dir.File("p.ppm")),
                         dir);
    EXPECT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(sheet.err.find("text module"), std::string::npos) << sheet.err;
    Output viewer = Shell(Quote((stage / "bin/ornim").string()) + " --version", dir);
    EXPECT_EQ(viewer.status, 0);
    EXPECT_EQ(viewer.out.rfind("ornim ", 0), 0u);
}

// "Open with Ornim": with Ornim the default for Targa pictures in a scratch
// home, xdg-open starts the viewer from the desktop entry with the picture,
// in a window with Ornim's icon.
TEST_F(DesktopTest, XdgOpenStartsTheViewerWithThePicture) {
    for (const char* tool : {"xdg-open", "xdg-mime", "xdotool", "xprop", "Xvfb"})
        ASSERT_TRUE(xtest::OnPath(tool)) << tool << " is not installed";
    xtest::XServer x;
    ASSERT_NE(x.Start(), "");
    const fs::path home = dir.File("home");
    const fs::path applications = home / ".local/share/applications";
    fs::create_directories(applications);
    fs::create_directories(home / ".config");
    fs::copy_file(SourceDir() / "data/org.ornim.Ornim.desktop",
                  applications / "org.ornim.Ornim.desktop");
    const std::string env = "env HOME=" + Quote(home) + " XDG_DATA_HOME=" +
                            Quote(home / ".local/share") + " XDG_CONFIG_HOME=" +
                            Quote(home / ".config") + " ORNIM_HOME=" + Quote(home) +
                            " XDG_CURRENT_DESKTOP= DE= PATH=" + Quote(BuildDir().string()) +
                            ":\"$PATH\" ";
    Output mime = Shell(env + "xdg-mime default org.ornim.Ornim.desktop image/x-tga", dir);
    ASSERT_EQ(mime.status, 0) << mime.err;
    const std::string picture = dir.File("picture.tga");
    testutil::WritePnm(dir.File("p.ppm"), Quadrants(40, 30, false));
    Output made = Shell(Converter() + " --quiet " + Quote(dir.File("p.ppm")) + " " + picture, dir);
    ASSERT_EQ(made.status, 0) << made.err;

    pid_t open = xtest::Spawn({"sh", "-c", env + "xdg-open " + Quote(picture)});
    // The viewer's title names the picture it shows, with its size.
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        Output found = Shell("xdotool search --name 'picture\\.tga \\(40x30'", dir);
        if (found.status == 0 && !found.out.empty())
            window = found.out.substr(0, found.out.find('\n'));
        else
            usleep(50000);
    }
    EXPECT_NE(window, "") << "no window shows picture.tga";
    if (!window.empty()) {
        // The window shows the program's own icon.
        Output icon = Shell("xprop -id " + window + " _NET_WM_ICON | head -c 40", dir);
        EXPECT_EQ(icon.out.rfind("_NET_WM_ICON(CARDINAL) =", 0), 0u) << icon.out;
        Output pid = Shell("xdotool getwindowpid " + window, dir);
        if (pid.status == 0 && std::atoi(pid.out.c_str()) > 0)
            ::kill(std::atoi(pid.out.c_str()), SIGTERM);
    }
    EXPECT_GE(xtest::WaitFor(open, nullptr, 20), 0) << "xdg-open did not end with the viewer";
}

} // namespace
