// The colour chooser: Qt's colour dialog.
#include "platform/qt/qt_backend.h"

#include <QColorDialog>

namespace platform::qt {

// colorRef keeps red in the low byte, then green, then blue: 0x00FF8000 starts the dialog at red
// 0, green 128, blue 255.
bool QtBackend::ChooseColor(WindowId owner, const std::string& title, std::uint32_t& colorRef) {
    const QColor start(int(colorRef & 255), int((colorRef >> 8) & 255), int((colorRef >> 16) & 255));
    // EnterModal and LeaveModal enclose the dialog, and both run on every path.
    EnterModal();
    const QColor chosen = QColorDialog::getColor(start, TopWidget(owner), QString::fromStdString(title));
    LeaveModal();
    // A cancelled dialog gives an invalid colour, and colorRef keeps its value.
    if (!chosen.isValid())
        return false;
    colorRef = std::uint32_t(chosen.red()) | (std::uint32_t(chosen.green()) << 8) |
               (std::uint32_t(chosen.blue()) << 16);
    return true;
}

} // namespace platform::qt
