// Pictures as the clipboard carries them: a packed device-independent
// bitmap (info header, colour table, rows) in one piece of memory.
#pragma once

#include "image/dib_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The picture as a packed bitmap: its header as it is (so clrUsed is the
// colour count), exactly numColors table entries (none for true colour),
// then the rows. Empty when the picture is empty or memory runs out.
std::vector<std::uint8_t> CreatePackedDib(DIBImage& image);

// Replaces `image` with the picture a packed bitmap holds (a BMP file, that
// is the same preceded by its 14-byte file header, is taken too: its rows
// lie at the header's pixel offset). 1-, 4- and 8-bit pictures become 8-bit
// palette pictures, 16- and 32-bit ones (plain or with bit-field masks) and
// 24-bit ones 24-bit pictures; bottom-up and top-down rows are read. False, with `image` unchanged, for data that is
// not such a picture (short, compressed, sizes that do not fit) or when
// memory runs out.
bool ReadPackedDib(DIBImage& image, const std::uint8_t* data, std::size_t size);
