// The photograph the benchmarks work on: $ORNIM_BENCH_DIR/photo.ppm, by
// default ~/.cache/ornim-bench/photo.ppm.
#pragma once

#include "formats/filetypes.h"
#include "platform/console.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string PhotoPath() {
    if (const char* dir = std::getenv("ORNIM_BENCH_DIR"))
        return std::string(dir) + "/photo.ppm";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.cache/ornim-bench/photo.ppm";
}

// The photograph read once as a true-colour picture; the program ends with
// a message when it cannot be read so.
inline DIBImage& TrueColorPhoto() {
    static DIBImage image;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        platform::Console().quiet = true;
        SetOption(Opt::NeedQuantizeRead, 0);
        if (!LoadImageFile(image, PhotoPath().c_str()) || !image.IsTrueColor()) {
            std::fprintf(stderr, "cannot read %s\n", PhotoPath().c_str());
            std::exit(1);
        }
    }
    return image;
}
