// Large reads and writes that bypass the stdio buffer of an open file:
// many picture rows per system call, straight into (or out of) the
// picture's memory. The stdio position stays right for what follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace codec {

// Reads `count` rows of `rowBytes` bytes, in file order, into rows[0 ..
// count - 1]. False at the end of the file or on a read error; the rows
// filled so far keep what was read.
bool ReadRows(std::FILE* f, std::uint8_t* const* rows, std::size_t count, std::size_t rowBytes);

// Writes `bytes` bytes after whatever stdio still holds. False on a write
// error.
bool WriteBytes(std::FILE* f, const std::uint8_t* data, std::size_t bytes);

} // namespace codec
