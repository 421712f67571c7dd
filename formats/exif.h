// The orientation a camera records with a picture, and turning a picture
// read from a file so that it shows upright.
#pragma once

#include <cstddef>
#include <cstdint>

class DIBImage;

// The Orientation tag (0x0112) of IFD0 in an APP1 payload that starts with
// "Exif\0\0". The data is untrusted: anything missing, out of range or
// malformed gives 1 (as stored).
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// Turns a freshly read picture by an orientation value (1 to 8); other
// values do nothing. A picture that cannot be turned for lack of memory
// stays as read. Returns false only then.
bool ApplyOrientation(DIBImage& image, int orientation);

// Whether the readers turn pictures by their orientation ("AutoOrient").
bool AutoOrientOn();
