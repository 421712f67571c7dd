// A buffered reader over an open file for the format readers. The end of
// the file is an error of its own, never zeros: `onEof` is called and must
// not return (it throws the reader's own fault).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

template <class OnEof>
class ByteInput {
public:
    ByteInput(std::FILE* file, OnEof onEof) : file_(file), buffer_(1 << 16), onEof_(onEof) {}

    std::uint8_t Byte() {
        if (pos_ == end_)
            Refill();
        return buffer_[pos_++];
    }

    void Read(std::uint8_t* out, std::size_t bytes) {
        while (bytes > 0) {
            if (pos_ == end_)
                Refill();
            std::size_t n = std::min(bytes, end_ - pos_);
            std::memcpy(out, buffer_.data() + pos_, n);
            pos_ += n;
            out += n;
            bytes -= n;
        }
    }

    void Skip(std::size_t bytes) {
        while (bytes > 0) {
            if (pos_ == end_)
                Refill();
            std::size_t n = std::min(bytes, end_ - pos_);
            pos_ += n;
            bytes -= n;
        }
    }

    void SeekTo(std::uint64_t offset) {
        if (std::fseek(file_, long(offset), SEEK_SET) != 0)
            onEof_();
        pos_ = end_ = 0;
    }

protected:
    void Refill() {
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        pos_ = 0;
        if (end_ == 0)
            onEof_();
    }

    std::FILE* file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    OnEof onEof_;
};
