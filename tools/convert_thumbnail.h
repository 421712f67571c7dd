// The converter's thumbnails for the desktop (--thumbnail SIZE IN OUT).
#pragma once

#include <string>

// The largest side a thumbnail may ask for.
inline constexpr int kMaxThumbnailSize = 4096;

// Reads IN with the silent preview readers (a large JPEG file at a reduced
// scale) and saves it as a PNG file OUT no larger than size x size, its
// shape kept, shrunk smoothly; a smaller picture keeps its size. Nothing
// is written when no reader takes the file. Returns the exit status: 0
// written, 1 not.
int ConvertThumbnail(int size, const std::string& in, const std::string& out);
