// Files whose headers claim far more picture than their data can encode
// are refused before the picture is allocated: each load runs in a child
// process whose address space is capped well below the claimed picture,
// so an allocation of the claimed size would end in "Not enough memory !"
// instead of the reader's own message.
#include "format_test.h"
#include "memory_cap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testutil::Bytes;
using testutil::FormatTest;
using testutil::kCanCapMemory;

namespace {

// The address space a child may take: far below every claimed picture.
constexpr rlim_t kMemoryCap = rlim_t(768) << 20;

enum Outcome { Loaded = 0, RefusedWithMessage = 1, WrongMessage = 2, NoMessage = 3 };

// Loads `path` in a child process under the memory cap; how it ended.
int LoadInChild(const std::string& path, const std::string& message) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (kCanCapMemory) {
            rlimit cap{kMemoryCap, kMemoryCap};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        ::alarm(60);
        testutil::Boxes boxes;
        DIBImage& image = CurrentImage();
        if (LoadImageFile(image, path.c_str()))
            ::_exit(Loaded);
        for (const std::string& text : boxes.texts())
            if (text.find(message) != std::string::npos)
                ::_exit(RefusedWithMessage);
        ::_exit(boxes.texts().empty() ? NoMessage : WrongMessage);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::size_t Le32Of(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::size_t(f[at]) | std::size_t(f[at + 1]) << 8 | std::size_t(f[at + 2]) << 16 |
           std::size_t(f[at + 3]) << 24;
}

// Puts a new width and height into the frame header of a JPEG.
void SetJpegSize(std::vector<std::uint8_t>& f, unsigned width, unsigned height) {
    for (std::size_t i = 2; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] >= 0xC0 && f[i + 1] <= 0xCF && f[i + 1] != 0xC4 &&
            f[i + 1] != 0xC8 && f[i + 1] != 0xCC) {
            f[i + 5] = std::uint8_t(height >> 8);
            f[i + 6] = std::uint8_t(height);
            f[i + 7] = std::uint8_t(width >> 8);
            f[i + 8] = std::uint8_t(width);
            return;
        }
}

// A GIF claiming `width` x `height` whose LZW data end after a few pixels
// but whose sub-blocks go on for `blocks` blocks of 255 bytes.
std::vector<std::uint8_t> GifWithPaddedData(unsigned width, unsigned height, int blocks) {
    Bytes b;
    b.str("GIF89a").u16(width).u16(height).u8(0x80).u8(0).u8(0);
    b.u8(0).u8(0).u8(0).u8(255).u8(255).u8(255);
    b.str(",").u16(0).u16(0).u16(width).u16(height).u8(0);
    b.u8(2); // minimum code size: 3-bit codes
    // clear (4), pixel 0, end (5), least significant bit first.
    b.u8(255).u8(0x44).u8(0x01).fill(253);
    for (int i = 0; i < blocks; ++i)
        b.u8(255).fill(255);
    b.u8(0).str(";");
    return b.data;
}

// One-strip 8-bit gray TIFF claiming `width` x `height`, whose strip is
// `dataBytes` bytes of LZW data.
std::vector<std::uint8_t> TiffWithOneStrip(std::uint32_t width, std::uint32_t height,
                                           std::uint32_t dataBytes, unsigned compression) {
    Bytes b;
    b.str("II").u16(42).u32(8);
    const int entries = 9;
    const std::uint32_t dataAt = 8 + 2 + 12 * entries + 4;
    b.u16(entries);
    auto entry = [&b](unsigned tag, unsigned type, std::uint32_t value) {
        b.u16(tag).u16(type).u32(1);
        if (type == 3)
            b.u16(value).u16(0);
        else
            b.u32(value);
    };
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, compression);
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 4, height);
    entry(279, 4, dataBytes);
    b.u32(0);
    // A clear code, then zeros: valid codes for a while.
    b.u8(0x80).fill(dataBytes - 1);
    return b.data;
}

class BoundsTest : public FormatTest {};

TEST_F(BoundsTest, ClaimsBeyondTheDataAreRefusedBeforeAllocating) {
    if (!kCanCapMemory)
        GTEST_SKIP() << "the address space cannot be capped under the sanitizer";
    const std::string gray = dir.File("small.pgm");
    testutil::WritePnm(gray, testutil::Picture(16, 16), true);
    const std::string arith = dir.File("arith.jpg"), huff = dir.File("huff.jpg");
    if (!Shell("cjpeg -arithmetic -grayscale " + gray + " > " + arith + " 2>/dev/null") ||
        !Shell("cjpeg -grayscale " + gray + " > " + huff + " 2>/dev/null"))
        GTEST_SKIP() << "cjpeg is not installed";

    // A tiny arithmetic-coded scan claiming 26000 x 26000.
    std::vector<std::uint8_t> arithBig = testutil::ReadFile(arith);
    SetJpegSize(arithBig, 26000, 26000);
    // A Huffman-coded scan claiming 20000 x 20000 with a megabyte of junk
    // after its end marker (enough bits for every block if it counted).
    std::vector<std::uint8_t> junkBig = testutil::ReadFile(huff);
    SetJpegSize(junkBig, 20000, 20000);
    junkBig.insert(junkBig.end(), std::size_t(1) << 20, 0x5A);
    // The untouched files with the same junk still load.
    std::vector<std::uint8_t> junkSmall = testutil::ReadFile(huff);
    junkSmall.insert(junkSmall.end(), std::size_t(1) << 20, 0x5A);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message; // nullptr: loads
    };
    const std::vector<Case> cases = {
        {"arith-big.jpg", arithBig, "Short file"},
        {"junk-big.jpg", junkBig, "Short file"},
        {"arith-small.jpg", testutil::ReadFile(arith), nullptr},
        {"junk-small.jpg", junkSmall, nullptr},
        {"padded-big.gif", GifWithPaddedData(65535, 32000, 3020), "Premature EOF in GIF file"},
        {"padded-small.gif", GifWithPaddedData(64, 64, 30), "Premature EOF in GIF file"},
        {"lzw-big.tif", TiffWithOneStrip(40000, 40000, 600 * 1024, 5),
         "TIFF: The file is too short for the picture it describes"},
        {"packbits-big.tif", TiffWithOneStrip(30000, 30000, 10 * 1024 * 1024, 32773),
         "TIFF: The file is too short for the picture it describes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        const int outcome = LoadInChild(path, c.message ? c.message : "");
        EXPECT_EQ(outcome, c.message ? RefusedWithMessage : Loaded);
    }
}

// The first chunk named `fourcc` of a RIFF file: its offset, or 0.
std::size_t FindChunk(const std::vector<std::uint8_t>& f, const char* fourcc) {
    for (std::size_t at = 12; at + 8 <= f.size();) {
        if (std::memcmp(f.data() + at, fourcc, 4) == 0)
            return at;
        at += 8 + ((std::size_t(f[at + 4]) | std::size_t(f[at + 5]) << 8 | std::size_t(f[at + 6]) << 16 |
                    std::size_t(f[at + 7]) << 24) + 1) / 2 * 2;
    }
    return 0;
}

// Puts 16383 x 16383 into a simple lossy ("VP8 ") or lossless ("VP8L") WebP.
std::vector<std::uint8_t> WebpClaimingMost(std::vector<std::uint8_t> f) {
    if (std::size_t at = FindChunk(f, "VP8L")) {
        f[at + 9] = f[at + 10] = f[at + 11] = 0xFF;
        f[at + 12] |= 0x0F;
    } else if (std::size_t at = FindChunk(f, "VP8 ")) {
        f[at + 14] = 0xFF;
        f[at + 15] = 0x3F;
        f[at + 16] = 0xFF;
        f[at + 17] = 0x3F;
    }
    return f;
}

// An animated WebP whose canvas claims `side` x `side`.
std::vector<std::uint8_t> WebpCanvas(std::vector<std::uint8_t> f, std::uint32_t side) {
    if (std::size_t at = FindChunk(f, "VP8X"))
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i)
                f[at + 12 + 3 * std::size_t(k) + std::size_t(i)] = std::uint8_t((side - 1) >> (8 * i));
    return f;
}

// The same animation with its first frame repeated `frames` times.
std::vector<std::uint8_t> WebpWithFrames(std::vector<std::uint8_t> f, int frames) {
    const std::size_t at = FindChunk(f, "ANMF");
    if (!at)
        return f;
    const std::size_t size = 8 + (Le32Of(f, at + 4) + 1) / 2 * 2;
    std::vector<std::uint8_t> out(f.begin(), f.begin() + std::ptrdiff_t(at));
    for (int i = 0; i < frames; ++i)
        out.insert(out.end(), f.begin() + std::ptrdiff_t(at), f.begin() + std::ptrdiff_t(at + size));
    const std::uint32_t riff = std::uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
    return out;
}

// A HEIF file whose image spatial extents claim `side` x `side`.
std::vector<std::uint8_t> HeifClaiming(std::vector<std::uint8_t> f, std::uint32_t side) {
    for (std::size_t at = 0; at + 16 <= f.size(); ++at)
        if (std::memcmp(f.data() + at, "ispe", 4) == 0)
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 4; ++i)
                    f[at + 8 + 4 * std::size_t(k) + std::size_t(i)] = std::uint8_t(side >> (8 * (3 - i)));
    return f;
}

// A bare JPEG XL codestream whose header claims `side` x `side` (the size
// coded with 30 bits, a 1:1 ratio, default metadata) followed by junk.
std::vector<std::uint8_t> JxlClaiming(std::uint32_t side) {
    std::vector<std::uint8_t> f = {0xFF, 0x0A};
    std::uint64_t bits = 0;
    int count = 0;
    auto put = [&](std::uint64_t value, int n) {
        bits |= value << count;
        count += n;
    };
    put(0, 1);        // not a multiple of 8
    put(3, 2);        // height: 30 bits
    put(side - 1, 30);
    put(1, 3);        // width by the ratio 1:1
    put(1, 1);        // all metadata default
    for (int i = 0; i < 8; ++i)
        f.push_back(std::uint8_t(bits >> (8 * i)));
    f.resize(f.size() + 200, 0x33);
    return f;
}

TEST_F(BoundsTest, LibraryFormatsClaimingMoreThanTheirDataAreRefused) {
    if (!kCanCapMemory)
        GTEST_SKIP() << "the address space cannot be capped under the sanitizer";
    for (const char* tool : {"cwebp", "img2webp", "heif-enc", "avifenc", "convert"})
        if (!testutil::Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string ppm = dir.File("small.ppm"), png = dir.File("small.png");
    testutil::Picture small(16, 16);
    for (int i = 0; i < 256; ++i)
        small.pixels[std::size_t(i)] = {i, 255 - i, 128};
    testutil::WritePnm(ppm, small);
    // A second frame unlike the first, so that the animation stays one.
    const std::string ppm2 = dir.File("other.ppm"), png2 = dir.File("other.png");
    for (auto& c : small.pixels)
        c = {c.g, c.b, c.r};
    testutil::WritePnm(ppm2, small);
    const std::string lossy = dir.File("lossy.webp"), lossless = dir.File("lossless.webp"),
                      anim = dir.File("anim.webp"), heic = dir.File("small.heic"),
                      avif = dir.File("small.avif");
    ASSERT_TRUE(Shell("convert " + ppm + " " + png + " && convert " + ppm2 + " " + png2));
    ASSERT_TRUE(Shell("cwebp -quiet " + ppm + " -o " + lossy));
    ASSERT_TRUE(Shell("cwebp -quiet -lossless " + ppm + " -o " + lossless));
    ASSERT_TRUE(Shell("img2webp -loop 0 " + png + " " + png2 + " -o " + anim + " > /dev/null 2>&1"));
    ASSERT_TRUE(Shell("heif-enc " + png + " -o " + heic + " > /dev/null 2>&1"));
    ASSERT_TRUE(Shell("avifenc " + png + " " + avif + " > /dev/null 2>&1"));
    const char* tooLarge = "(the picture it claims is larger than its data can hold)";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message; // nullptr: loads
    };
    const std::vector<Case> cases = {
        {"big-lossy.webp", WebpClaimingMost(testutil::ReadFile(lossy)), tooLarge},
        {"big-lossless.webp", WebpClaimingMost(testutil::ReadFile(lossless)), tooLarge},
        {"big-canvas.webp", WebpCanvas(testutil::ReadFile(anim), 30000), tooLarge},
        // Ten thousand frames: only the first is decoded.
        {"frames.webp", WebpWithFrames(testutil::ReadFile(anim), 10000), nullptr},
        {"big.heic", HeifClaiming(testutil::ReadFile(heic), 30000), tooLarge},
        {"big.avif", HeifClaiming(testutil::ReadFile(avif), 30000), tooLarge},
        {"big.jxl", JxlClaiming(30000), tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        const int outcome = LoadInChild(path, c.message ? c.message : "");
        EXPECT_EQ(outcome, c.message ? RefusedWithMessage : Loaded);
    }
}

} // namespace
