// The toolbar's pictures, drawn for this program as SVG (resources/toolbar/,
// compiled in): 700..731 the buttons', 732 the collapsed toolbar's button,
// 733 a disabled button and the busy button, 734 the JPEG options button
// while the Preview decompression set is in use.
#pragma once

inline constexpr int kFirstToolbarPicture = 700;
inline constexpr int kToolbarPictureCount = 35;
inline constexpr int kCaptionPicture = 732;
inline constexpr int kDisabledPicture = 733;
inline constexpr int kPreviewJpegPicture = 734;

// The SVG text of picture `number`, or nullptr when the program has none.
const char* ToolbarPicture(int number);
