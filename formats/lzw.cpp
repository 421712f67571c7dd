/*
 * LZW coding in the GIF layout: codes packed low bit first into blocks of at most 255 bytes, each
 * led by a length byte, widening up to 12 bits, with a clear code restarting the table. Decoder
 * needs Start, then Decode may be called repeatedly, each call resuming the string left on its
 * stack. Encoder needs Start, which writes a clear code, then any number of Add calls, then
 * Finish.
 */
#include "formats/lzw.h"

#include <algorithm>
#include <cstring>

namespace lzw {

// ---- Decoder ----------------------------------------------------------------

void Decoder::Start(std::FILE* file, int minCodeSize) {
    file_ = file;
    minCodeSize_ = minCodeSize;
    // Example: minCodeSize 8 gives clear 256 and end 257; fresh_ makes the first Decode act as if
    // a clear code came.
    clear_ = 1 << minCodeSize;
    end_ = clear_ + 1;
    fresh_ = true;
    ended_ = false;
    shortFile_ = false;
    failed_ = false;
    bits_ = 0;
    bitCount_ = 0;
    blockPos_ = blockLen_ = 0;
    first_ = old_ = 0;
    // Entries past the next free code are never followed, but a defined
    // table keeps a damaged stream's results repeatable.
    std::memset(prefix_, 0, sizeof prefix_);
    std::memset(suffix_, 0, sizeof suffix_);
    Reset();
}

void Decoder::Reset() {
    // Example with minCodeSize 8: 9-bit codes, next free code 258, and the width grows when next_
    // reaches 512.
    codeSize_ = minCodeSize_ + 1;
    limit_ = 2 * clear_;
    next_ = clear_ + 2;
    stackSize_ = 0;
}

// ended_ is sticky; a zero length is the normal end, while EOF or a short read also flags a
// cut-short file.
bool Decoder::NextBlock() {
    if (ended_)
        return false;
    int length = std::getc(file_);
    if (length == EOF) {
        ended_ = shortFile_ = true;
        return false;
    }
    if (length == 0) {
        ended_ = true;
        return false;
    }
    if (std::fread(block_, 1, std::size_t(length), file_) != std::size_t(length)) {
        ended_ = shortFile_ = true;
        return false;
    }
    blockPos_ = 0;
    blockLen_ = length;
    return true;
}

// The next code, or the end code once the data has ended (what is left of
// the last byte then is too short for a code and is dropped).
int Decoder::GetCode() {
    while (bitCount_ < codeSize_) {
        if (blockPos_ == blockLen_ && !NextBlock())
            return end_;
        // Filling stops at 56 bits so one more byte always fits in the 64-bit buffer.
        while (bitCount_ <= 56 && blockPos_ < blockLen_) {
            bits_ |= std::uint64_t(block_[blockPos_++]) << bitCount_;
            bitCount_ += 8;
        }
    }
    int code = int(bits_ & ((std::uint64_t(1) << codeSize_) - 1));
    bits_ >>= codeSize_;
    bitCount_ -= codeSize_;
    return code;
}

// Ok means out is full; a later call resumes the same string. BadChain is sticky.
DecodeStatus Decoder::Decode(std::uint8_t* out, std::size_t count, std::size_t& done) {
    std::size_t n = 0;
    DecodeStatus status = DecodeStatus::Ok;
    if (failed_) {
        done = 0;
        return DecodeStatus::BadChain;
    }
    while (n < count) {
        // The rest of the current string, which the stack holds reversed.
        if (stackSize_ > 0) {
            std::size_t take = std::min<std::size_t>(std::size_t(stackSize_), count - n);
            for (std::size_t i = 0; i < take; ++i)
                out[n++] = stack_[--stackSize_];
            continue;
        }
        int code;
        if (fresh_) {
            fresh_ = false;
            code = clear_;
        } else {
            code = GetCode();
        }
        if (code == clear_) {
            Reset();
            do
                code = GetCode();
            while (code == clear_);
            // Right after a reset only literals have meaning, so a larger code is read as 0.
            if (code > clear_)
                code = 0;
            first_ = old_ = code;
            out[n++] = std::uint8_t(code);
            continue;
        }
        if (code == end_) {
            status = shortFile_ ? DecodeStatus::ShortFile : DecodeStatus::EndOfData;
            break;
        }
        int in = code;
        bool bad = false;
        // Equal to next_: old_'s string plus its own first byte. Example: old_ 'ab' gives 'aba'.
        if (code >= next_) {
            // Beyond next_ the code is read as literal 0 and decoding stops with BadCode after
            // this byte.
            if (code > next_) {
                bad = true;
                code = in = 0;
            }
            stack_[stackSize_++] = std::uint8_t(first_);
            code = old_;
        }
        // Every table entry's prefix is an older code, so a chain ends; the
        // bound guards against a table that was never built that way.
        while (code >= clear_) {
            if (stackSize_ >= kMaxCodes) {
                failed_ = true;
                done = n;
                return DecodeStatus::BadChain;
            }
            // Suffixes come out last byte first, so the stack holds the string reversed and the
            // loop's top pops it in order.
            stack_[stackSize_++] = suffix_[code];
            code = prefix_[code];
        }
        first_ = code;
        // At kMaxCodes the table stops growing and the width stays at 12 until a clear code.
        if (next_ < kMaxCodes) {
            prefix_[next_] = std::uint16_t(old_);
            suffix_[next_] = std::uint8_t(first_);
            if (++next_ >= limit_ && codeSize_ < 12) {
                ++codeSize_;
                limit_ *= 2;
            }
        }
        old_ = in;
        out[n++] = std::uint8_t(first_);
        if (bad) {
            status = DecodeStatus::BadCode;
            break;
        }
    }
    done = n;
    return status;
}

// ---- Encoder ----------------------------------------------------------------

void Encoder::ClearTable() { std::memset(hashCode_, 0, sizeof hashCode_); }

bool Encoder::Start(std::FILE* file, int bitsPerPixel) {
    file_ = file;
    // clear_ is one past the largest literal; false if writing it fails.
    initBits_ = MinCodeSize(bitsPerPixel) + 1;
    bits_ = initBits_;
    maxCode_ = (1 << bits_) - 1;
    clear_ = 1 << (initBits_ - 1);
    end_ = clear_ + 1;
    free_ = clear_ + 2;
    first_ = true;
    acc_ = 0;
    accBits_ = 0;
    packetLen_ = 0;
    ClearTable();
    return Output(clear_);
}

bool Encoder::FlushPacket() {
    if (packetLen_ == 0)
        return true;
    // packet_[0] is the length byte, data starting at packet_[1]; false if the write falls short.
    packet_[0] = std::uint8_t(packetLen_);
    std::size_t bytes = std::size_t(packetLen_) + 1;
    packetLen_ = 0;
    return std::fwrite(packet_, 1, bytes, file_) == bytes;
}

bool Encoder::Output(int code) {
    // Bits go low first; at most 7 leftover bits plus a 12-bit code fit the 32-bit accumulator.
    acc_ |= std::uint32_t(code) << accBits_;
    accBits_ += bits_;
    while (accBits_ >= 8) {
        packet_[1 + packetLen_++] = std::uint8_t(acc_);
        acc_ >>= 8;
        accBits_ -= 8;
        if (packetLen_ == 255 && !FlushPacket())
            return false;
    }
    // The code just written made the table reach the width's limit.
    if (free_ > maxCode_) {
        // Example: with 9-bit codes maxCode_ is 511; the code written when free_ is 512 still
        // takes 9 bits, and later ones 10.
        ++bits_;
        maxCode_ = bits_ == 12 ? kMaxCodes : (1 << bits_) - 1;
    }
    return true;
}

bool Encoder::Add(const std::uint8_t* pixels, std::size_t count) {
    const int literalMask = clear_ - 1;
    for (std::size_t i = 0; i < count; ++i) {
        // A value past the literal codes would read as a control code.
        const int k = pixels[i] & literalMask;
        if (first_) {
            first_ = false;
            prefix_ = k;
            continue;
        }
        // Open addressing probing downward by a fixed step; a zero code marks an empty slot, which
        // is where a new entry goes.
        int h = (k << 4) + prefix_;
        if (h >= kHashSize)
            h -= kHashSize;
        if (hashCode_[h] != 0) {
            if (hashPrefix_[h] == prefix_ && hashSuffix_[h] == k) {
                prefix_ = hashCode_[h];
                continue;
            }
            const int step = h == 0 ? 1 : kHashSize - h;
            bool found = false;
            for (;;) {
                h -= step;
                if (h < 0)
                    h += kHashSize;
                if (hashCode_[h] == 0)
                    break;
                if (hashPrefix_[h] == prefix_ && hashSuffix_[h] == k) {
                    found = true;
                    break;
                }
            }
            if (found) {
                prefix_ = hashCode_[h];
                continue;
            }
        }
        // No match: the prefix string's code goes out, and prefix plus k takes the next free code
        // in slot h.
        if (!Output(prefix_))
            return false;
        if (free_ >= kMaxCodes) {
            // The table is full: start it afresh, telling the decoder with
            // a clear code at the current width.
            ClearTable();
            free_ = clear_ + 2;
            if (!Output(clear_))
                return false;
            bits_ = initBits_;
            maxCode_ = (1 << bits_) - 1;
        } else {
            hashCode_[h] = std::uint16_t(free_++);
            hashPrefix_[h] = std::uint16_t(prefix_);
            hashSuffix_[h] = std::uint8_t(k);
        }
        prefix_ = k;
    }
    return true;
}

bool Encoder::Finish() {
    // Writes the pending string's code, the end code, then pads any partial byte with zero bits
    // before flushing.
    if (!first_ && !Output(prefix_))
        return false;
    if (!Output(end_))
        return false;
    if (accBits_ > 0) {
        packet_[1 + packetLen_++] = std::uint8_t(acc_);
        acc_ = 0;
        accBits_ = 0;
        if (packetLen_ == 255 && !FlushPacket())
            return false;
    }
    return FlushPacket();
}

} // namespace lzw
