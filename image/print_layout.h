// Where a picture lands on a printer's page: its size in printer pixels,
// scaled by the printer's pixel aspect and by a percentage per axis, and
// optionally fitted to and centred on the page.
#pragma once

#include <cstdint>

struct PrintPage {
    std::int32_t width = 0, height = 0;   // printable area, printer pixels
    std::int32_t aspectX = 1, aspectY = 1; // relative width and height of a printer pixel
};

struct PrintScale {
    int percentCols = 100, percentRows = 100;
    bool fit = true;    // fitted to the page (enlarged or reduced)
    bool center = true; // centred on the page, else at its top-left corner
};

struct PrintLayout {
    std::int32_t width = 0, height = 0; // the printed picture
    std::int32_t x = 0, y = 0;          // its top-left corner on the page
    bool Empty() const { return width <= 0 || height <= 0; }
    bool Overflows(const PrintPage& page) const {
        return width > page.width || height > page.height;
    }
};

// The printed size of a picture of `width` x `height` pixels.
PrintLayout ComputePrintSize(std::int32_t width, std::int32_t height, const PrintPage& page,
                             const PrintScale& scale);
