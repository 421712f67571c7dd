// Drops of files on the program's windows (the XDND text/uri-list Qt
// delivers), turned into the platform's drop records.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

class QMimeData;

namespace platform::qt {

// Makes a drop of what `data` holds and posts MsgDropFiles to `window`:
// file URIs become local paths (decoded), other URIs are kept as refused.
// False when it holds no URI at all.
bool DeliverDrop(WindowId window, const QMimeData& data);

// For tests: a drop of `uris` (as a file manager puts them in
// text/uri-list) on `window`, through the same path as a real one.
bool DeliverUriDrop(WindowId window, const std::vector<std::string>& uris);

} // namespace platform::qt
