// A dialog procedure for tests that open a template only to look at it.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace guitest {

// Does nothing but let the dialog close (Cancel, Escape).
inline std::intptr_t PlainDialogProc(platform::WindowId dialog, unsigned msg,
                                     std::uintptr_t wParam, std::intptr_t) {
    if (msg == platform::MsgInitDialog)
        return 1;
    if (msg == platform::MsgCommand && (wParam & 0xFFFF) == 2) {
        platform::Current().EndDialog(dialog, 2);
        return 1;
    }
    return 0;
}

} // namespace guitest
