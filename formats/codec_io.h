// What every codec repeats: little- and big-endian fields, the length of an
// open file, the probe's open-and-read of the first bytes, and the progress
// step that a silent (preview) read skips.
#pragma once

#include "image/dib_image.h"
#include "services/longop.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace codec {

inline std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline std::uint16_t Be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}
// Stores the low 16 or 32 bits of `v`, least significant byte first.
inline void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The length of an open file in bytes (0 when it cannot be told).
inline std::uint64_t FileLength(std::FILE* f) {
    struct stat st;
    return ::fstat(::fileno(f), &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

// The bytes from the file's position to its end (0 when it cannot be told).
inline std::uint64_t BytesLeft(std::FILE* f) {
    long at = std::ftell(f);
    std::uint64_t length = FileLength(f);
    return at < 0 || length < std::uint64_t(at) ? 0 : length - std::uint64_t(at);
}

inline bool ReadExact(std::FILE* f, void* buffer, std::size_t bytes) {
    return std::fread(buffer, 1, bytes, f) == bytes;
}

// A probe's file: opens `image.fileName` in the image's file handle and
// closes it again when it goes out of scope.
class ProbeFile {
public:
    explicit ProbeFile(DIBImage& image) : image_(image), open_(image.OpenForRead(false) != 0) {}
    ~ProbeFile() { Close(); }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    bool Opened() const { return open_; }
    std::FILE* File() const { return image_.fileHandle; }
    // Reads up to `bytes` bytes; returns how many were read.
    std::size_t Read(void* buffer, std::size_t bytes) {
        return std::fread(buffer, 1, bytes, image_.fileHandle);
    }
    bool ReadExact(void* buffer, std::size_t bytes) { return Read(buffer, bytes) == bytes; }
    void Close() {
        if (open_)
            image_.CloseFile();
        open_ = false;
    }

private:
    DIBImage& image_;
    bool open_;
};

// Between rows of a read or write: the progress step on every `every`-th
// row, the message pump on the others; a silent (preview) read does
// neither and cannot be cancelled. False: the user cancelled (a cancel in
// the progress step has already run the clean-up).
inline bool Progress(bool silent, long row, long total, long every = 1) {
    if (silent)
        return true;
    return (row % every == 0 ? ProgressStep(row, total) : PumpPending()) != 0;
}

} // namespace codec
