#include "app/options/dialog_color.h"

namespace {

// The platform reports version 3.10, and the 3-D controls library loads at
// every start: dialogs keep the desktop's colours, which the style in use
// keeps readable, light or dark.
constexpr int kPlatformVersion = 310;
// From 3.90 on the platform draws 3-D controls itself.
constexpr int kOwnThreeDControls = 390;

} // namespace

bool DialogColorOn(int version, platform::ColorRequest kind, platform::ControlColors& colors) {
    using platform::ColorRequest;
    if (version < kOwnThreeDControls)
        return false;
    switch (kind) {
    case ColorRequest::MessageBox:
    case ColorRequest::Edit:
    case ColorRequest::ListBox:
    case ColorRequest::ScrollBar:
        return false;
    case ColorRequest::Button:
    case ColorRequest::Dialog:
    case ColorRequest::Static:
        break;
    }
    colors.text = platform::SystemColor::WindowText;
    colors.textBackground = platform::SystemColor::Window;
    colors.brush = platform::SystemColor::ButtonFace;
    return true;
}

bool DialogColor(platform::ColorRequest kind, platform::ControlColors& colors) {
    return DialogColorOn(kPlatformVersion, kind, colors);
}
