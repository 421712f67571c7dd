// The screen's capabilities as Qt (and, on X, the server) report them.
#include "platform/device_caps.h"
#include "platform/qt/qt_device_caps.h"

#include <QGuiApplication>
#include <QScreen>

#ifdef ORNIM_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::qt {

namespace {

// The visual of the X screen: its release number and bits per primary.
void ReadXServer(DeviceCaps& caps, int& bitsPerRgb) {
#ifdef ORNIM_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    caps.driverVersion = setup->release_number;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                bitsPerRgb = v.data->bits_per_rgb_value;
#else
    (void)caps;
    (void)bitsPerRgb;
#endif
}

DeviceCaps ReadDeviceCaps() {
    DeviceCaps caps;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return caps;
    const qreal ratio = screen->devicePixelRatio();
    caps.width = int(std::lround(screen->geometry().width() * ratio));
    caps.height = int(std::lround(screen->geometry().height() * ratio));
    caps.bitsPerPixel = screen->depth();
    int bitsPerRgb = 8;
    ReadXServer(caps, bitsPerRgb);
    // The display the program is told to behave as (see ORNIM_DISPLAY).
    if (const char* forced = std::getenv("ORNIM_DISPLAY")) {
        if (!std::strcmp(forced, "palette"))
            caps.bitsPerPixel = 8;
        else if (!std::strcmp(forced, "16"))
            caps.bitsPerPixel = 4;
        else if (!std::strcmp(forced, "true"))
            caps.bitsPerPixel = 24;
    }
    // Pixels on Linux screens are packed: one plane. A colour table exists
    // only up to 8 bits, where the screen is a palette device (apart from the
    // 16-colour case, whose colours are fixed).
    caps.planes = 1;
    if (caps.bitsPerPixel > 0 && caps.bitsPerPixel <= 8)
        caps.colors = 1LL << caps.bitsPerPixel;
    caps.paletteDevice = caps.bitsPerPixel == 8;
    if (caps.paletteDevice) {
        caps.paletteSize = 256;
        caps.colorResolution = 3 * bitsPerRgb;
    }
    caps.clip = DeviceCaps::Clip::Regions;
    caps.dibSupport = true;
    caps.largeBitmaps = true;
    return caps;
}

} // namespace

void InstallDeviceCaps() { SetDeviceCapsSource(ReadDeviceCaps); }

} // namespace platform::qt
