/*
 * Checks the file-type layer between the dialogs, the settings and the readers and writers. It
 * covers the size a picture gets when it is resized on load, the save-list position a file name
 * picks, and the order of the open and save filter lists with the codes behind each position. It
 * also covers how a save treats an unknown type and an existing file, and the labels shown when
 * saving. Several tests change process-wide state (the current image, the console screen, options
 * set with SetOption) and set the options they touch back afterwards.
 */
#include "services/app_state.h"
#include "formats/filetypes.h"
#include "formats/format_table.h"
#include "formats/save_types.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testutil::Boxes;
using testutil::TempDir;

namespace {

// Each case gives a mode, the picture size w x h, the room W x H, whether a resize is reported and
// the resulting size. Mode 102 shrinks a picture that is too wide (2000 x 1000 by 1024/2000 gives
// 1024 x 512) and leaves one that fits. Mode 103 enlarges a smaller picture to the height (800 x
// 600 by 700/600 gives 933 x 700, the fraction dropped) and leaves a larger one. Mode 104 takes
// 100 x 100 to 700 x 700. Mode 101 or an unknown mode keeps the size.
TEST(FileTypes, ResizeOnLoadModes) {
    struct Case {
        int mode, w, h, W, H;
        bool resize;
        int newW, newH;
    } cases[] = {
        {102, 2000, 1000, 1024, 700, true, 1024, 512},
        {102, 800, 600, 1024, 700, false, 800, 600},
        {103, 800, 600, 1024, 700, true, 933, 700},
        {103, 2000, 1000, 1024, 700, false, 2000, 1000},
        {104, 100, 100, 1024, 700, true, 700, 700},
        {101, 5000, 5000, 1024, 700, false, 5000, 5000},
        {999, 5000, 5000, 1024, 700, false, 5000, 5000},
    };
    for (auto c : cases) {
        int w, h;
        EXPECT_EQ(ResizeOnLoadSize(c.mode, c.w, c.h, c.W, c.H, w, h), c.resize) << c.mode;
        EXPECT_EQ(w, c.newW) << c.mode << " " << c.w;
        EXPECT_EQ(h, c.newH) << c.mode << " " << c.w;
    }
}

// The 2000 x 1000 picture is saved and loaded back into the current image with mode 102 on, so the
// screen set below decides its new size.
TEST(FileTypes, LoadResizesWhenAskedAndTheSaveTypeFollowsTheExtension) {
    TempDir dir;
    Boxes boxes;
    DIBImage& image = CurrentImage();
    ASSERT_TRUE(image.CreateFilled(2000, 1000, true, nullptr, 0, 0));
    image.SetFileType(FT_WINDOWS_BMP);
    std::string path = dir.File("wide.bmp");
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));

    // With 1024 as the width limit, the 2000 x 1000 picture scales by 1024/2000 to 1024 x 512.
    auto& screen = platform::Console().screen;
    screen.fullScreenClientWidth = 1024;
    screen.fullScreenClientHeight = 720;
    screen.menuHeight = 20;
    SetOption(Opt::ResizeOnLoad, 102);
    ASSERT_TRUE(LoadImageFile(image, path.c_str()));
    // The option is process-wide; it goes back to 101, the no-resize mode, right after the load.
    SetOption(Opt::ResizeOnLoad, 101);
    EXPECT_EQ(image.Width(), 1024);
    EXPECT_EQ(image.Height(), 512);
    EXPECT_EQ(image.undoKind, 0); // nothing to undo after a load
    EXPECT_TRUE(boxes.shown().empty());
}

// Positions count from 1 in the order SaveFilters lists below (1 JPEG, 2 Windows BMP, 3 OS/2 BMP,
// ..., 11 PNG). A known extension in any letter case picks its entry, and .bmp gives 2 even when 3
// was chosen. GIF and TIFF keep a chosen 5 or 10. A name with no extension in its last path part
// keeps the chosen position, and only the last dot counts.
TEST(FileTypes, TypeFromExtension) {
    struct Case {
        const char* path;
        int chosen, expected;
    } cases[] = {
        {"a.jpg", 3, 1},       {"A.BMP", 3, 2},           {"x.dib", 1, 2},
        {"x.gif", 1, 4},       {"x.gif", 5, 5},           {"x.tif", 1, 9},
        {"x.tif", 10, 10},     {"x.ppm", 7, 7},           {"noext", 6, 6},
        {"dir.d/name", 6, 6},  {"my.holiday.pcx", 1, 7},  {"x.tga", 1, 6},
        {"x.pbm", 1, 8},       {"Photo.PNG", 1, 11},      {"x.png", 10, 11},
    };
    for (auto c : cases)
        EXPECT_EQ(TypeFromExtension(c.path, c.chosen), c.expected) << c.path;
    EXPECT_EQ(SaveTypeCode(3), FT_OS2_BMP);
    EXPECT_EQ(SaveTypeCode(13), FT_JPEG); // out of range counts as the first
}

// The positions are stored in the settings (OpenType, SaveType): each keeps
// its entry, its extension and the file type it writes.
TEST(FileTypes, DialogListsKeepTheirPositions) {
    // Each filter is flattened to label|pattern|extension so one comparison covers all three; All
    // Files has an empty extension.
    std::vector<std::string> open, save;
    for (const FileFilter& f : OpenFilters())
        open.push_back(std::string(f.label) + "|" + f.pattern + "|" + f.extension);
    for (const FileFilter& f : SaveFilters())
        save.push_back(std::string(f.label) + "|" + f.pattern + "|" + f.extension);
    EXPECT_EQ(open, (std::vector<std::string>{
                        "JPEG (*.jpg)|*.jpg|.jpg", "Windows (*.bmp,*.dib)|*.bmp;*.dib|.bmp",
                        "OS/2 (*.bmp,*.dib)|*.bmp;*.dib|.bmp", "GIF 87a/89a (*.gif)|*.gif|.gif",
                        "TARGA (*.tga)|*.tga|.tga", "PCX (*.pcx)|*.pcx|.pcx",
                        "PPM (*.ppm,*.pgm,*.pbm)|*.ppm;*.pgm;*.pbm|.ppm",
                        "TIFF (*.tif)|*.tif|.tif", "All Files (*.*)|*.*|",
                        "PNG (*.png)|*.png|.png", "WebP (*.webp)|*.webp|.webp",
                        "AVIF (*.avif)|*.avif|.avif", "HEIC (*.heic,*.heif)|*.heic;*.heif|.heic",
                        "JPEG XL (*.jxl)|*.jxl|.jxl"}));
    EXPECT_EQ(save, (std::vector<std::string>{
                        "JPEG (*.jpg)|*.jpg|.jpg", "Windows (*.bmp,*.dib)|*.bmp;*.dib|.bmp",
                        "OS/2 (*.bmp,*.dib)|*.bmp;*.dib|.bmp", "GIF 87a (*.gif)|*.gif|.gif",
                        "GIF 89a (*.gif)|*.gif|.gif", "TARGA (*.tga)|*.tga|.tga",
                        "PCX (*.pcx)|*.pcx|.pcx", "PPM (*.ppm,*.pgm,*.pbm)|*.ppm;*.pgm;*.pbm|.pbm",
                        "TIFF uncompressed (*.tif)|*.tif|.tif",
                        "TIFF compressed (*.tif)|*.tif|.tif", "PNG (*.png)|*.png|.png",
                        "WebP (*.webp)|*.webp|.webp"}));
    const int saveCodes[] = {FT_JPEG, FT_WINDOWS_BMP, FT_OS2_BMP, FT_GIF87A, FT_GIF89A, FT_TARGA,
                             FT_PCX,  FT_PNM,         FT_TIFF,    FT_TIFF_COMPRESSED, FT_PNG, FT_WEBP};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(SaveTypeCode(i + 1), saveCodes[i]);
        EXPECT_EQ(SaveIndexForCode(saveCodes[i]), i + 1);
    }
    // Indexed by file-type code from 0 to FT_JXL, this gives the open-list position each code
    // selects. The max turns the 0 into position 1, codes sharing a filter repeat its position,
    // and no code selects 9, All Files.
    const int openIndex[] = {0, 2, 3, 4, 4, 1, 5, 6, 7, 8, 8, 1, 10, 11, 12, 13, 14};
    for (int code = 0; code <= FT_JXL; ++code)
        EXPECT_EQ(OpenIndexForCode(code), std::max(openIndex[code], 1)) << code;
}

TEST(FileTypes, SaveOfAnUnknownTypeKeepsTheOldFileAndItsMode) {
    TempDir dir;
    Boxes boxes;
    DIBImage image;
    ASSERT_TRUE(image.CreateFilled(4, 4, true, nullptr, 0, 0));
    std::string path = dir.File("keep.bmp");
    testutil::WriteFile(path, {'o', 'l', 'd'});
    // A save of FT_NONE must fail, leave the old bytes and show one message naming the path.
    image.SetFileType(FT_NONE);
    EXPECT_FALSE(SaveImageFile(image, path.c_str()));
    EXPECT_EQ(testutil::ReadFile(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"File type is not supported:\n\n" + path});

    // A successful save replaces the file, keeping its permissions.
    ::chmod(path.c_str(), 0640);
    image.SetFileType(FT_WINDOWS_BMP);
    ASSERT_TRUE(SaveImageFile(image, path.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_GT(st.st_size, 50);
    // No file with the .ornim-part suffix is left beside the target.
    EXPECT_FALSE(std::filesystem::exists(path + ".ornim-part"));
}

TEST(FileTypes, LabelsOfTheSaveConfirmation) {
    EXPECT_STREQ(FileTypeLabel(FT_OS2_BMP), "OS/2 BMP");
    EXPECT_STREQ(FileTypeLabel(FT_TIFF_COMPRESSED), "TIFF compressed");
    EXPECT_STREQ(FileTypeLabel(FT_CANNOT_OPEN), "Unknown");
    // SaveJpegGS changes the JPEG label; it is set back to 0 so it does not carry into other
    // tests.
    SetOption(Opt::SaveJpegGS, 1);
    EXPECT_STREQ(FileTypeLabel(FT_JPEG), "GRAYSCALE JPEG");
    SetOption(Opt::SaveJpegGS, 0);
    EXPECT_STREQ(FileTypeLabel(FT_JPEG), "JPEG");
}

} // namespace
