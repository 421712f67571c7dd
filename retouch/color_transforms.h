// Colour transforms beyond gamma, balance and contrast: the fixed-point
// YCbCr and integer HSV conversions, HSV and YCbCr adjustment, the exp, log
// and SineH tone curves (inside a retouch context), and GrayScale and
// Negative (in place, on pixels or on the colour table).
#pragma once

#include "image/dib_image.h"

#include <cstdint>

// 16.16 fixed point through tables; chroma centred at 128 on the way in and
// at 127.5 on the way back, so a round trip may move a colour by one step.
void RgbToYCbCr(int r, int g, int b, int& y, int& cb, int& cr);
void YCbCrToRgb(int y, int cb, int cr, int& r, int& g, int& b);
int Luminance(int r, int g, int b);

// Integer HSV: hue 0..359, saturation and value 0..255.
void RgbToHsv(int r, int g, int b, int& h, int& s, int& v);
void HsvToRgb(int h, int s, int v, int& r, int& g, int& b);

// Inside the open retouch context (retouch.h).
void ApplyHsv(int dh, int ds, int dv);      // -359..359, -255..255, -255..255
void ApplyYCbCr(int dy, int dcb, int dcr);  // each -255..255
void ApplyExp(int e);                       // 0..5
void ApplyLog(int l);                       // 0..200
void ApplySineH(int s);                     // 0..99
void BuildExpMap(std::uint16_t* map, int e);
void BuildLogMap(std::uint16_t* map, int l);
void BuildSineHMap(std::uint16_t* map, int s);

// In place on the whole picture. A true-colour picture's old block becomes
// the undo step when undo is on (without memory for the copy the change goes
// on without undo); a palette picture's old table does. False only when the
// picture cannot be locked (or there is none).
bool GrayScaleImage(DIBImage& image);
bool NegativeImage(DIBImage& image);
