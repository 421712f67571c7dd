/*
 * Finds a picture's SVG text by number with a linear scan of the compiled-in table, giving nullptr
 * when no entry matches.
 */
#include "app/window/toolbar_icons.h"

namespace {

struct Picture {
    int number;
    const char* svg;
};

// Made by the build from resources/toolbar/NUMBER.svg.
constexpr Picture kPictures[] = {
#include "toolbar_icons.inc"
};

} // namespace

const char* ToolbarPicture(int number) {
    for (const Picture& p : kPictures)
        if (p.number == number)
            return p.svg;
    return nullptr;
}
