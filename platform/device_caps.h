// What the screen reports about itself, for the Device Caps dialog. The
// window backend reads it from the real screen; a program without one
// knows nothing about a screen. No toolkit header here.
#pragma once

#include <string>

namespace platform {

// A value of -1 is one the screen does not have here (shown as such).
struct DeviceCaps {
    long long driverVersion = -1; // the display server's release number
    int width = -1;               // pixels of the whole screen
    int height = -1;
    int bitsPerPixel = -1;
    int planes = -1;
    long long colors = -1;        // entries of the device's colour table
    bool paletteDevice = false;
    int paletteSize = -1;         // palette devices only
    int reservedEntries = -1;
    int colorResolution = -1;     // bits of red, green and blue together
    enum class Clip { None, Rectangles, Regions } clip = Clip::None;
    bool dibSupport = false;      // draws device-independent rows
    bool largeBitmaps = false;    // bitmaps past 64 KB
};

// The installed backend's answer; without one every value is unknown.
DeviceCaps ScreenDeviceCaps();
// The window backend's reader (nullptr: none).
void SetDeviceCapsSource(DeviceCaps (*source)());

} // namespace platform
