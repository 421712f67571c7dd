// The colours a dialog gives its controls. When the toolkit builds a
// dialog it asks the program, for the dialog itself and for each control,
// which of the desktop's colours to use; the program may leave the
// desktop's own. No toolkit header here.
#pragma once

namespace platform {

enum class ColorRequest { MessageBox, Edit, ListBox, Button, Dialog, ScrollBar, Static };

// The desktop's colours by what they are for, as the style in use gives
// them: the text of windows, their background, the face of buttons.
enum class SystemColor { WindowText, Window, ButtonFace };

struct ControlColors {
    SystemColor text = SystemColor::WindowText;
    SystemColor textBackground = SystemColor::Window;
    SystemColor brush = SystemColor::ButtonFace; // fills the control's background
};

// The program's answer: true with the colours to use, false for the
// desktop's own.
using ControlColorHandler = bool (*)(ColorRequest request, ControlColors& colors);
void SetControlColorHandler(ControlColorHandler handler);
bool AskControlColors(ColorRequest request, ControlColors& colors);

} // namespace platform
