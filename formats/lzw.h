// The variable-length LZW coder of GIF image data: codes of up to 12 bits,
// least significant bit first, packed in sub-blocks of 1 to 255 bytes that
// a zero length ends. Both directions keep their tables inside the object,
// so one object made once serves every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lzw {

inline constexpr int kMaxCodes = 4096; // 12-bit codes

// Why the decoder stopped before giving every pixel asked for.
enum class DecodeStatus {
    Ok,
    // The end code came (or the sub-blocks ended) before the last pixel.
    EndOfData,
    // The file ended inside a sub-block.
    ShortFile,
    // A code beyond the next free one was met; it was taken as code 0 and
    // decoding may go on (the caller decides).
    BadCode,
    // A string longer than any the table can hold: the data cannot be
    // decoded further.
    BadChain,
};

class Decoder {
public:
    // Starts decoding the sub-blocks that follow in `file`, with the
    // minimum code size of the image (2..11).
    void Start(std::FILE* file, int minCodeSize);

    // Decodes up to `count` pixels into `out`; `done` receives how many were
    // written. Anything but Ok means fewer than `count` were (or, for
    // BadCode, that the caller is asked before decoding goes on with the
    // next call).
    DecodeStatus Decode(std::uint8_t* out, std::size_t count, std::size_t& done);

private:
    void Reset();
    int GetCode();
    bool NextBlock();

    std::FILE* file_ = nullptr;
    int minCodeSize_ = 2;
    int clear_ = 4, end_ = 5;
    int codeSize_ = 3;
    int limit_ = 8;
    int next_ = 6;
    int first_ = 0, old_ = 0;
    bool fresh_ = true;
    bool ended_ = false; // the zero-length block (or the end of file) was met
    bool shortFile_ = false;
    bool failed_ = false; // a broken table: nothing more can be decoded

    std::uint64_t bits_ = 0; // unread bits, lowest first
    int bitCount_ = 0;
    std::uint8_t block_[255];
    int blockPos_ = 0, blockLen_ = 0;

    std::uint16_t prefix_[kMaxCodes];
    std::uint8_t suffix_[kMaxCodes];
    std::uint8_t stack_[kMaxCodes];
    int stackSize_ = 0;
};

class Encoder {
public:
    // Starts the data of one image in `file`: pixels of `bitsPerPixel`
    // (1..8) bits; the minimum code size written before the data is
    // MinCodeSize(bitsPerPixel). Emits the clear code. False on a write error.
    bool Start(std::FILE* file, int bitsPerPixel);
    static int MinCodeSize(int bitsPerPixel) { return bitsPerPixel < 2 ? 2 : bitsPerPixel; }

    // Adds pixels; false on a write error.
    bool Add(const std::uint8_t* pixels, std::size_t count);

    // Emits the last string and the end code and writes the last sub-block
    // (not the zero-length one that ends the data). False on a write error.
    bool Finish();

private:
    bool Output(int code);
    bool FlushPacket();
    void ClearTable();

    static constexpr int kHashSize = 5003;

    std::FILE* file_ = nullptr;
    int initBits_ = 3;
    int bits_ = 3;
    int maxCode_ = 7;
    int clear_ = 4, end_ = 5;
    int free_ = 6;
    int prefix_ = 0;
    bool first_ = true;
    std::uint32_t acc_ = 0;
    int accBits_ = 0;
    std::uint8_t packet_[256]; // length byte, then up to 255 bytes
    int packetLen_ = 0;

    std::uint16_t hashCode_[kHashSize];
    std::uint16_t hashPrefix_[kHashSize];
    std::uint8_t hashSuffix_[kHashSize];
};

} // namespace lzw
