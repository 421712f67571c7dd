/*
 * Reads picture rows and writes raw bytes through the descriptor under a stdio stream rather than
 * through stdio's buffer. ReadRows starts at stdio's logical position, which counts the bytes
 * stdio has buffered. It fills up to 64 rows per positioned vector read, then seeks the stream to
 * the end of what was read, even after a failure. WriteBytes flushes stdio first, so its bytes
 * land after those already buffered.
 */
#include "formats/bulk_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace codec {

namespace {

// Rows handed to one system call.
constexpr std::size_t kRowsPerCall = 64;

bool ReadRowsBuffered(std::FILE* f, std::uint8_t* const* rows, std::size_t count,
                      std::size_t rowBytes) {
    for (std::size_t i = 0; i < count; ++i)
        if (std::fread(rows[i], 1, rowBytes, f) != rowBytes)
            return false;
    return true;
}

} // namespace

bool ReadRows(std::FILE* f, std::uint8_t* const* rows, std::size_t count, std::size_t rowBytes) {
    // Where stdio stands (its buffer included); files that cannot say, such
    // as pipes, are read through stdio.
    const off_t start = ftello(f);
    // The bound keeps the 64 row lengths of one call within SSIZE_MAX. A zero row length also goes
    // through stdio.
    if (start < 0 || rowBytes == 0 || rowBytes > std::size_t(SSIZE_MAX) / kRowsPerCall)
        return ReadRowsBuffered(f, rows, count, rowBytes);
    const int fd = fileno(f);
    off_t at = start;
    std::size_t row = 0, offset = 0; // the next byte to fill
    bool ok = true;
    iovec parts[kRowsPerCall];
    while (row < count) {
        int n = 0;
        for (std::size_t r = row; r < count && n < int(kRowsPerCall); ++r, ++n) {
            const std::size_t skip = r == row ? offset : 0;
            parts[n].iov_base = rows[r] + skip;
            parts[n].iov_len = rowBytes - skip;
        }
        const ssize_t got = preadv(fd, parts, n, at);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the end of the file. The rows before `row` are complete, and `row` may
        // hold a partial start.
        if (got <= 0) {
            ok = false;
            break;
        }
        at += got;
        std::size_t left = std::size_t(got);
        // Example: with rowBytes 100, offset 0 and got 250, two rows are completed and offset is
        // left at 50, so the next call starts 50 bytes into the third row.
        while (left > 0) {
            const std::size_t take = std::min(left, rowBytes - offset);
            left -= take;
            offset += take;
            if (offset == rowBytes) {
                offset = 0;
                ++row;
            }
        }
    }
    // stdio's position follows what was read.
    if (fseeko(f, at, SEEK_SET) != 0)
        return false;
    return ok;
}

bool WriteBytes(std::FILE* f, const std::uint8_t* data, std::size_t bytes) {
    if (std::fflush(f) != 0)
        return false;
    const int fd = fileno(f);
    while (bytes > 0) {
        // Each call is capped at SSIZE_MAX so the count fits the return type; after a short write
        // the loop continues from where it stopped.
        const ssize_t put = ::write(fd, data, std::min<std::size_t>(bytes, SSIZE_MAX));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        bytes -= std::size_t(put);
    }
    return true;
}

} // namespace codec
