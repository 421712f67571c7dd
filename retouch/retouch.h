// The colour-map retouch framework: a retouch context opened on a picture,
// the three channel maps, and the operations that run inside a context
// (gamma, colour balance, contrast, and the transforms of color_transforms.h).
// Every application reads the picture as it was when the context opened and
// writes the current picture, so trying values again never adds up; the
// context ends by keeping the result (with undo) or restoring the picture.
// Palette pictures are retouched through their colour table only.
#pragma once

#include "image/dib_image.h"

#include <cstdint>

// Which dialog and operation a context serves.
enum RetouchKind : int {
    kRetouchNone = 0,
    kRetouchBalance = 31,
    kRetouchHsv = 41,
    kRetouchYCbCr = 42,
    kRetouchGamma = 43,
    kRetouchContrast = 44,
    kRetouchSineH = 45,
    kRetouchLog = 46,
    kRetouchExp = 47,
};

struct RetouchContext {
    DIBImage* image = nullptr; // the picture the context is open on
    bool isTrueColor = false;
    DibBlock savedDib;                       // true colour: the picture as it was
    const std::uint8_t* sourceBits = nullptr; // true colour: rows of savedDib (or of the picture)
    std::uint8_t* targetBits = nullptr;       // true colour: rows of the picture
    std::int32_t width = 0, height = 0;
    std::uint32_t rowBytes = 0;
    RgbQuad workTable[256] = {}; // palette: the colour table as it was
    int numColors = 0;
    RgbQuad* targetTable = nullptr; // palette: the picture's colour table
    bool lockRgb = false;
    int retouchKind = kRetouchNone;
    bool inPlace = false; // no saved copy: source and target are the picture
};

// The one context (module state).
RetouchContext& CurrentRetouch();
bool RetouchOpen();

// Channel maps, 256 entries of 0..255 each.
extern std::uint16_t redMap[256];
extern std::uint16_t greenMap[256];
extern std::uint16_t blueMap[256];

// Opens the context on `image`: locks it and keeps a duplicate of a
// true-colour picture, or a copy of a palette picture's table. False (with
// nothing held) when the picture is empty or memory runs out; the caller
// reports "Not enough memory !".
bool BeginRetouch(DIBImage& image, int kind);
// Opens a context that works on the picture itself: each application reads
// and writes the same pixels, so only one application is meaningful and
// nothing can be restored. For callers that apply once and keep (ornim-convert).
bool BeginRetouchInPlace(DIBImage& image, int kind);
// Closes the context: keep stores the old picture (or table) as the undo
// step and leaves the result; otherwise the picture is restored exactly.
// Palette pictures get PaletteChanged when restored.
void EndRetouch(bool keep);

// Operations on the open context (nothing happens without one).
void ApplyGamma(int red, int green, int blue);        // slider values -99..300
void ApplyColorBalance(int red, int green, int blue); // offsets -255..255
void ApplyContrast(int c);                            // -64..64
// Rewrites the target from the source through redMap, greenMap, blueMap.
void ApplyChannelMaps();

void BuildGammaMap(std::uint16_t* map, int gamma); // slider value -99..300
void BuildContrastMap(std::uint16_t* map, int c);
void CopyRedMapToOthers();
void SetIdentityMap(std::uint16_t* map);

// Parameter ranges of the sliders, shared by the dialogs and ornim-convert.
struct SliderRange {
    int min, max;
};
inline constexpr SliderRange kGammaRange{-99, 300};
inline constexpr SliderRange kBalanceRange{-255, 255};
inline constexpr SliderRange kHueRange{-359, 359};
inline constexpr SliderRange kOffsetRange{-255, 255};
inline constexpr SliderRange kContrastRange{-64, 64};
inline constexpr SliderRange kSineHRange{0, 99};
inline constexpr SliderRange kLogRange{0, 200};
inline constexpr SliderRange kExpRange{0, 5};
