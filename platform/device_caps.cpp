/*
 * Returns the set reader's values, or all-unknown defaults when none is set.
 */
#include "platform/device_caps.h"

namespace platform {

namespace {
DeviceCaps (*capsSource)() = nullptr;
}

DeviceCaps ScreenDeviceCaps() { return capsSource ? capsSource() : DeviceCaps{}; }

void SetDeviceCapsSource(DeviceCaps (*source)()) { capsSource = source; }

} // namespace platform
