// The screen's capabilities from Qt: installed as the platform's source by
// the backend when it starts.
#pragma once

namespace platform::qt {

void InstallDeviceCaps();

} // namespace platform::qt
