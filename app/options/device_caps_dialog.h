// Options > Device Caps (dialog 39): what the screen reports about itself.
#pragma once

#include "platform/device_caps.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>

// Command 130.
void DeviceCapsCommand();

std::intptr_t DEVCAPSDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam);

// The text of each value line (controls 101..113, in order).
struct DeviceCapsLines {
    std::string line[13];
};
DeviceCapsLines DeviceCapsText(const platform::DeviceCaps& caps);
