// What every codec repeats: little- and big-endian fields, the length of an
// open file, the probe's open-and-read of the first bytes, and the progress
// step that a silent (preview) read skips.
#pragma once

#include "image/dib_image.h"
#include "platform/byte_order.h"
#include "services/longop.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace codec {

using byte_order::Be16;
using byte_order::Be32;
using byte_order::Le16;
using byte_order::Le32;
using byte_order::PutLe16;
using byte_order::PutLe32;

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
