// Dialogs made from templates, as a test sees and drives them. A test
// queues a script for the next dialog; the script runs while the real
// dialog is open (after its procedure has set it up) and acts on its
// controls as the person at the keyboard would. No toolkit header here.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::qt {

// A static text, check box or radio button of an open dialog: the width it
// has and the width its text needs in the font the dialog uses (a check box
// or radio button with its box and the space beside it; a static text laid
// out over as many lines as its height holds), in pixels.
struct TextFit {
    int control = 0;
    std::string text;
    int width = 0;
    int needed = 0;
};

class DialogView {
public:
    virtual ~DialogView() = default;
    virtual WindowId Id() const = 0;
    virtual std::string Caption() const = 0;
    virtual bool IsOpen() const = 0;
    // What the controls show.
    virtual bool Has(int control) const = 0;
    virtual std::string Text(int control) const = 0;
    virtual bool Checked(int control) const = 0;
    virtual bool Enabled(int control) const = 0;
    virtual bool Shown(int control) const = 0;
    virtual std::vector<std::string> Items(int control) const = 0;
    virtual int Selection(int control) const = 0;
    // The chosen items of a list of several choices, in list order.
    virtual std::vector<int> Selected(int control) const = 0;
    virtual int ScrollPos(int control) const = 0;
    // Every static text, check box and radio button, in template order.
    virtual std::vector<TextFit> TextFits() const = 0;
    // A painted pixel of an owner-drawn control, as a colour value.
    virtual std::uint32_t Pixel(int control, int x, int y) const = 0;
    // Acting, each followed by the events it causes.
    virtual void Click(int control) = 0;                   // buttons, boxes, radios
    virtual void Type(int control, const std::string& text) = 0; // replaces an edit's text
    virtual void Focus(int control) = 0; // moves the keyboard focus there
    virtual void Choose(int control, int index) = 0;       // list and combo boxes
    virtual void DoubleClick(int control, int index) = 0;  // list boxes
    // Chooses exactly these items of a list of several choices, as clicks
    // with Control held do (the caret ends on the last).
    virtual void Select(int control, const std::vector<int>& indices) = 0;
    virtual void Scroll(int control, int code, int thumb = 0) = 0; // ScrollCode
    // Where a control lies in the dialog's client area, in pixels.
    virtual WindowRect ItemRect(int control) const = 0;
    // A left-button drag in an owner-drawn control through `points` (its
    // pixels): pressed at the first, moved through the others, let go at
    // the last.
    virtual void Drag(int control, const std::vector<std::pair<int, int>>& points) = 0;
    // A left-button double click at (x, y) of an owner-drawn control, as
    // the toolkit delivers it: press, release, double click, release.
    virtual void DoubleClickAt(int control, int x, int y) = 0;
    // The mouse moved to (x, y) of a control with no button held; as with
    // the toolkit, a control that does not track the mouse ignores it.
    virtual void Hover(int control, int x, int y) = 0;
    // The pointer's shape over a control.
    virtual Cursor CursorOver(int control) const = 0;
    virtual void PressEnter() = 0;
    virtual void PressEscape() = 0;
    virtual void PressF1() = 0;
    // A key (KeyCode) pressed in the control that has the keyboard focus,
    // as the keyboard delivers it: Tab moves the focus.
    virtual void PressKey(int key) = 0;
    // The control with the keyboard focus (0: none of the template's).
    virtual int FocusedControl() const = 0;
    // The mouse wheel turned over a control: `notches` steps away from the
    // user (negative: towards).
    virtual void Wheel(int control, int notches) = 0;
    // The person waits: the toolkit's events and timers run meanwhile.
    virtual void Pause(int milliseconds) = 0;
};

using DialogScript = std::function<void(DialogView&)>;

// Queues a script for the next dialog. From the first call on, a dialog
// that finds no script waiting is cancelled at once and counted in
// UnscriptedDialogs; one that its script leaves open is cancelled too.
void ScriptDialog(DialogScript script);
int UnscriptedDialogs();
std::size_t PendingDialogScripts();
// The caption of every dialog shown, in order.
const std::vector<std::string>& DialogsShown();
void ResetDialogRecord();
// The font dialogs are made in, as the desktop's setting would give it: a
// size in points, or 0 for the font the program started with.
void SetDialogFontSize(int points);

} // namespace platform::qt
