#include "image/print_layout.h"

#include "image/dib_image.h"

#include <algorithm>
#include <limits>

namespace {

// The arithmetic is that of 32-bit integers truncating toward zero; sizes
// too large for them (a huge picture at a large percentage) stay at the
// largest value instead of wrapping round.
std::int32_t Clamp32(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

} // namespace

PrintLayout ComputePrintSize(std::int32_t width, std::int32_t height, const PrintPage& page,
                             const PrintScale& scale) {
    const std::int64_t ax = page.aspectX > 0 ? page.aspectX : 1;
    const std::int64_t ay = page.aspectY > 0 ? page.aspectY : 1;
    PrintLayout out;
    out.width = Clamp32(std::int64_t(width) * ay / ax);
    out.height = Clamp32(std::int64_t(height) * ax / ay);
    out.width = Clamp32(std::int64_t(out.width) * scale.percentCols / 100);
    out.height = Clamp32(std::int64_t(out.height) * scale.percentRows / 100);
    if (scale.fit) {
        FitInto(out.width, out.height, page.width, page.height);
        out.width = std::min(out.width, page.width);
        out.height = std::min(out.height, page.height);
    }
    if (scale.center) {
        out.x = Clamp32((std::int64_t(page.width) - out.width) / 2);
        out.y = Clamp32((std::int64_t(page.height) - out.height) / 2);
    }
    return out;
}
