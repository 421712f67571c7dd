// The contact sheet: one true-colour picture of a fixed size showing a
// thumbnail of every file of a batch in a grid, each with its file name as
// a caption below it. This is the work without a window, which the viewer
// (with its preview dialog) and ornim-convert share: the layout, the probe,
// reading the thumbnails (JPEG files at a reduced scale, on worker threads
// where that is safe, placed in list order) and placing them with their
// captions.
#pragma once

#include "image/dib_image.h"
#include "platform/text.h"
#include "settings/settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SheetSize {
    int width = 800, height = 600;
};
// The size "ContaDim" names: 0 640 x 480, 1 800 x 600, 2 1024 x 768,
// 3 1280 x 1024, any other 800 x 600.
SheetSize ContactSheetSize(int contaDim);

// One file's place on the sheet, in sheet pixels (right and bottom
// inclusive), with the picture's size as the probe found it, its caption's
// extent and its file type code.
struct ContactEntry {
    std::int32_t left = 0, top = 0;
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    std::int32_t right = -1, bottom = -1;
    std::int32_t captionWidth = 0, captionHeight = 0;
    int type = 0;

    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// The caption of a file: its name without the folders (its case kept).
std::string ContactCaption(const std::string& path);

// Measures a caption on one line: width and height in sheet pixels.
using CaptionMeasure = std::function<void(const std::string& caption, int& width, int& height)>;
// The platform's text extent in `font`; zero extents when there is no text output.
CaptionMeasure MeasureWithFont(const std::optional<platform::FontDescription>& font);

// Fills the positions and caption extents of the entries (one per caption)
// on a sheet of width x height: a grid of about sqrt(n) columns, cells of
// equal size 5 pixels apart with room for a caption of the first caption's
// height below each, each thumbnail the largest of its picture's shape
// centred in its cell. False when the cells have no room (too many files
// for the sheet); the entries then keep what they had.
bool LayoutContactSheet(std::vector<ContactEntry>& entries,
                        const std::vector<std::string>& captions, int width, int height,
                        const CaptionMeasure& measure);

// The minimum size rule of the preview: a thumbnail whose smaller side is
// below 10 pixels gets 10 there and the other side from the picture's
// shape, keeping its top-left corner.
void ApplyMinimumThumbnailSize(ContactEntry& entry);

// The JPEG scale denominator for a picture `ratio` times as wide as its
// thumbnail: 8 from 6.0, 4 from 3.0, 2 from 1.5, else 1.
int ThumbnailDenominator(double ratio);

// The probe of every file in order: fills each entry's type and source
// size. Returns the index of the first file that is not a picture Ornim
// reads or cannot be opened (its type says which), or -1.
int ProbeContactFiles(const std::vector<std::string>& files, std::vector<ContactEntry>& entries);

// Makes the sheet: a true-colour picture of `size` in the background colour.
bool CreateContactSheet(DIBImage& sheet, SheetSize size, ColorRef background);

// Copies `thumbnail` (resized to the entry's size) onto the sheet at the
// entry's corner and draws the caption below it with `text` (its direction
// set horizontal). False when memory is short for the resize.
bool PlaceThumbnail(DIBImage& sheet, const ContactEntry& entry, DIBImage& thumbnail,
                    const std::string& caption, TextSettings text);

struct ThumbnailRun {
    // Asked before each file (with its index) and while waiting for one:
    // false stops the run (the user cancelled). May be empty.
    std::function<bool(int index, const std::string& path)> keepGoing;
    // Read on worker threads where the options allow it.
    bool threads = true;
    // Thumbnails resized smoothly.
    bool smooth = false;
};
struct ThumbnailResult {
    int placed = 0;         // thumbnails on the sheet
    int failed = 0;         // files that could not be read (their messages were shown)
    bool cancelled = false; // stopped by keepGoing
    bool noMemory = false;  // a thumbnail could not be placed: "Not enough memory !" shown
};
// Reads every entry's file as a thumbnail and places it with its caption,
// in list order. A file that fails to read leaves the background in its
// place, with the reader's message.
ThumbnailResult FillContactSheet(DIBImage& sheet, const std::vector<std::string>& files,
                                 const std::vector<ContactEntry>& entries,
                                 const TextSettings& text, const ThumbnailRun& run);

// Reduces the sheet as "NeedQuantizeRead" asks ("NColorsCreatePal",
// "UseDithering", "UseSysPalette"); on failure says "Not enough memory to
// quantize contact sheet to %d colors" and leaves it true colour.
bool QuantizeContactSheet(DIBImage& sheet);

// ---- Changes the preview makes to the layout ----

// Edges of a thumbnail being dragged.
enum ThumbnailEdge : int { kEdgeBottom = 1, kEdgeTop = 2, kEdgeLeft = 3, kEdgeRight = 4 };
// Moves edge `edge` to sheet co-ordinate `position`, keeping the picture's
// shape (the opposite side follows), then the minimum size rule.
void ResizeThumbnailEdge(ContactEntry& entry, int edge, int position);
// Scales every thumbnail by percent / 100 about its top-left corner, then
// the minimum size rule.
void GlobalResizeThumbnails(std::vector<ContactEntry>& entries, int percent);
