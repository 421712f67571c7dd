// Interactive RGB (command 175): one tone curve per channel, drawn with the
// mouse in the graph or taken from a definition y = f(x) of the function
// list, applied through the channel maps inside a retouch context; and the
// dialog that edits one definition.
#include "app/retouch/interactive_rgb_dialog.h"

#include "app/edit/floating_area.h"
#include "app/window/dialog_templates.h"
#include "app/window/help.h"
#include "app/document.h"
#include "app/retouch/retouch_commands.h"
#include "retouch/expression.h"
#include "retouch/interactive_rgb.h"
#include "retouch/retouch.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/lists.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace platform;

// The radio ids are consecutive, so Channel() turns 105, 106 and 107 into 0, 1 and 2.
// state.ordering holds the ordering radio's id and is compared with kOrderIncreasing and
// kOrderDecreasing.
enum : int {
    kOrderFirst = 102, // 102 none, 103 increasing, 104 decreasing
    kRed = 105,        // 105 red, 106 green, 107 blue
    kLockGraphs = 108,
    kFunctions = 109,
    kEditFunction = 110,
    kUseFunctions = 111,
    kFunctionLabel = 112,
    kSave = 113,
    kDefinition = 114,
    kPrompt = 115,
    kGraph = 120,
    kExec = 24,
    kHelp = 998,
};
constexpr int kHelpTopic = 75;
constexpr int kDefinitionHelpTopic = 61;

// Dialog 48.
constexpr ControlTemplate kRgbControls[] = {
    {CtlOwnerDraw, kGraph, "", 8, 8, 140, 104},
    {CtlGroupBox, 130, "Ordering", 156, 4, 96, 52},
    {CtlRadioButton, 102, "&None", 164, 16, 84, 10, CtlGroup},
    {CtlRadioButton, 103, "&Increasing", 164, 28, 84, 10},
    {CtlRadioButton, 104, "&Decreasing", 164, 40, 84, 10},
    {CtlGroupBox, 131, "Component", 156, 60, 96, 52},
    {CtlRadioButton, 105, "&Red", 164, 72, 84, 10, CtlGroup},
    {CtlRadioButton, 106, "&Green", 164, 84, 84, 10},
    {CtlRadioButton, 107, "&Blue", 164, 96, 84, 10},
    {CtlCheckBox, kLockGraphs, "&Lock RGB graphs.", 156, 118, 96, 10, CtlGroup},
    {CtlCheckBox, kUseFunctions, "&Use functions.", 8, 118, 100, 10},
    {CtlStatic, kFunctionLabel, "y = f (x) :", 8, 134, 40, 10},
    {CtlComboBox, kFunctions, "", 50, 132, 202, 80},
    {CtlPushButton, kEditFunction, "Edit &Function definition...", 50, 150, 120, 14},
    {CtlDefPushButton, 1, "OK", 8, 172, 44, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 58, 172, 44, 14},
    {CtlPushButton, kExec, "&Exec", 108, 172, 44, 14},
    {CtlPushButton, kSave, "&Save", 158, 172, 44, 14},
    {CtlPushButton, kHelp, "&Help", 208, 172, 44, 14},
};
constexpr DialogTemplate kRgbDialog{"Interactive RGB Control Panel", 260, 194, kRgbControls,
                                    int(std::size(kRgbControls))};
ORNIM_DIALOG_TEMPLATE(kRgbDialog);

// Dialog 49.
constexpr ControlTemplate kDefinitionControls[] = {
    {CtlStatic, kPrompt, "Type the definition for y = f (x), x,y in [0..1]:", 8, 8, 244, 10},
    {CtlEdit, kDefinition, "", 8, 22, 244, 12},
    {CtlDefPushButton, 1, "OK", 8, 42, 50, 14, CtlGroup},
    {CtlPushButton, 2, "Cancel", 66, 42, 50, 14},
    {CtlPushButton, kHelp, "&Help", 124, 42, 50, 14},
};
constexpr DialogTemplate kDefinitionDialog{"Edit Function Definition", 260, 64,
                                           kDefinitionControls,
                                           int(std::size(kDefinitionControls))};
ORNIM_DIALOG_TEMPLATE(kDefinitionDialog);

// The dialog's state, kept for the rest of the run.
struct RgbState {
    int currentComponent = kRed;
    int ordering = kOrderIncreasing;
    bool lockGraphs = true;
    bool useFunction[3] = {false, false, false};
    int functionIndex[3] = {0, 0, 0};
    std::string functionText;
    int graphWidth = 0, graphHeight = 0;
    bool capturing = false;
    std::vector<std::string> list; // the definitions, as the combo box shows them
};
RgbState state;

Backend& P() { return Current(); }

int Channel() { return state.currentComponent - kRed; }

// Channel 0 is red, 1 is green and any other value is blue; each map has 256 entries.
std::uint16_t* MapOf(int channel) {
    return channel == 0 ? redMap : channel == 1 ? greenMap : blueMap;
}

// Only invalidates the graph; the curve is drawn by Paint when MsgDrawItem arrives.
void DrawCurve(WindowId dialog) { P().InvalidateDlgItem(dialog, kGraph); }

// All 256 entries of the current channel's map go into the other two.
void CopyMapToOthers() {
    for (int c = 0; c < 3; ++c)
        if (c != Channel())
            std::memcpy(MapOf(c), MapOf(Channel()), 256 * sizeof(std::uint16_t));
}

// The loop includes the current channel, which is copied onto itself unchanged.
void CopyFunctionSettingsToOthers() {
    for (int c = 0; c < 3; ++c) {
        state.useFunction[c] = state.useFunction[Channel()];
        state.functionIndex[c] = state.functionIndex[Channel()];
    }
}

// Shows the current channel's use flag and enables the list, its label and the edit button only
// while that flag is set.
void EnableFunctionControls(WindowId dialog) {
    const bool on = state.useFunction[Channel()];
    P().CheckDlgButton(dialog, kUseFunctions, on ? 1 : 0);
    for (int id : {kFunctions, kFunctionLabel, kEditFunction})
        P().EnableDlgItem(dialog, id, on);
}

// Fills the current channel's map from a definition; on failure the map
// becomes the identity and the status text is shown.
bool ComputeMap(WindowId dialog, const std::string& definition) {
    std::string text = definition;
    const int status = ComputeFunctionMap(text, MapOf(Channel()));
    if (status == kExprNoErrors) {
        // Only a successful map spreads to the other channels when locked; a failure resets the
        // current channel alone.
        if (state.lockGraphs) {
            CopyMapToOthers();
            CopyFunctionSettingsToOthers();
        }
        DrawCurve(dialog);
        return true;
    }
    SetIdentityMap(MapOf(Channel()));
    DrawCurve(dialog);
    // A negative status means memory ran short; any other failing status is a message for the
    // user.
    if (status < 0)
        ReportNoMemoryFor(dialog);
    else
        WarnBoxFor(dialog, "%s", StatusText(status));
    return false;
}

// An index outside the list gives the definition x, the straight line y = x.
std::string SelectedDefinition() {
    const int index = state.functionIndex[Channel()];
    return index >= 0 && index < int(state.list.size()) ? state.list[std::size_t(index)]
                                                        : std::string("x");
}

void FillList(WindowId dialog) {
    P().ResetItems(dialog, kFunctions);
    for (const std::string& text : state.list)
        P().AddItemString(dialog, kFunctions, text);
    P().SetItemSelection(dialog, kFunctions, state.functionIndex[Channel()]);
}

// The dialog state into the settings in memory.
void StoreState() {
    FunctionList& f = Functions();
    f.count = std::min(int(state.list.size()), kFunctionSlots);
    for (int i = 0; i < kFunctionSlots; ++i)
        f.text[std::size_t(i)] = i < f.count ? state.list[std::size_t(i)] : std::string("x");
    for (int c = 0; c < 3; ++c) {
        f.selected[c] = state.functionIndex[c];
        f.use[c] = state.useFunction[c] ? 1 : 0;
    }
}

void InitDialog(WindowId dialog) {
    PlaceLargeDialog(dialog);
    P().CheckRadioButton(dialog, kOrderFirst, kOrderFirst + 2, state.ordering);
    P().CheckRadioButton(dialog, kRed, kRed + 2, state.currentComponent);
    P().CheckDlgButton(dialog, kLockGraphs, state.lockGraphs ? 1 : 0);
    const FunctionList& f = Functions();
    // The list takes only the first count texts, with count clamped to 0..kFunctionSlots, and each
    // text is cut to kFunctionMaxChars.
    state.list.assign(f.text.begin(), f.text.begin() + std::clamp(f.count, 0, kFunctionSlots));
    for (std::string& text : state.list)
        if (text.size() > kFunctionMaxChars)
            text.resize(kFunctionMaxChars);
    for (int c = 0; c < 3; ++c) {
        // Indices are clamped into the list: with 5 definitions a stored 9 becomes 4, and an empty
        // list gives 0.
        state.functionIndex[c] = std::clamp(f.selected[c], 0, std::max(0, int(state.list.size()) - 1));
        state.useFunction[c] = f.use[c] != 0;
    }
    // With the lock on, the current channel's settings replace the other two before any map is
    // built.
    if (state.lockGraphs)
        CopyFunctionSettingsToOthers();
    FillList(dialog);
    EnableFunctionControls(dialog);
    const int current = state.currentComponent;
    // ComputeMap and SelectedDefinition work on Channel(), so the current component is switched to
    // each channel in turn and restored afterwards. With the lock on, a successful ComputeMap also
    // copies its map to the others, so the last channel computed decides all three.
    for (int c = 0; c < 3; ++c) {
        state.currentComponent = kRed + c;
        if (state.useFunction[c])
            ComputeMap(dialog, SelectedDefinition());
        else
            SetIdentityMap(MapOf(c));
    }
    state.currentComponent = current;
}

// A point of the graph from a mouse position in the graph's pixels; false
// outside the graph.
bool GraphPoint(std::intptr_t lParam, int& i, int& v) {
    const int w = state.graphWidth, h = state.graphHeight;
    if (w < 2 || h < 2)
        return false;
    const int x = PointParamX(lParam), y = PointParamY(lParam);
    i = x * 255 / (w - 1);
    v = (h - y - 1) * 255 / (h - 1);
    return x >= 0 && y >= 0 && i >= 0 && i <= 255 && v >= 0 && v <= 255;
}

void DrawByHand(WindowId dialog, int i, int v) {
    SetCurvePoint(MapOf(Channel()), i, v, state.ordering);
    // The other channels take the function settings as they were before
    // the hand drawing; only the drawn channel leaves its function.
    if (state.lockGraphs) {
        CopyMapToOthers();
        CopyFunctionSettingsToOthers();
    }
    // Drawing by hand detaches the drawn channel from its definition and greys out the function
    // controls.
    state.useFunction[Channel()] = false;
    EnableFunctionControls(dialog);
    DrawCurve(dialog);
}

// Drawing starts only with a press inside the graph. Moving outside while drawing stops it, and
// coming back in draws nothing until the next press.
void OnMouse(WindowId dialog, unsigned msg, std::intptr_t lParam) {
    int i = 0, v = 0;
    const bool inside = GraphPoint(lParam, i, v);
    if (msg == MsgLButtonDown) {
        if (!inside)
            return;
        state.capturing = true;
        DrawByHand(dialog, i, v);
    } else if (msg == MsgMouseMove && state.capturing) {
        if (inside)
            DrawByHand(dialog, i, v);
        else
            state.capturing = false;
    } else if (msg == MsgLButtonUp) {
        state.capturing = false;
    }
}

// Records the graph's size for GraphPoint. The polyline has 130 points: (0, 0), every even entry
// from 0 to 254, and (255, 255). The drawn curve therefore always starts bottom-left and ends
// top-right, whatever map[0] and map[255] hold. Entry 128 on a 140-pixel-wide graph lands at x =
// 128 * 139 / 255 = 69.
void Paint(const DrawItemInfo& info) {
    state.graphWidth = info.rect.Width();
    state.graphHeight = info.rect.Height();
    const int w = state.graphWidth, h = state.graphHeight;
    P().FillRect(info.dc, info.rect, MakeColor(255, 255, 255));
    const std::uint16_t* map = MapOf(Channel());
    std::vector<int> xy;
    auto point = [&](int i, int v) {
        xy.push_back(i * (w - 1) / 255);
        xy.push_back(h - v * (h - 1) / 255 - 1);
    };
    point(0, 0);
    for (int i = 0; i <= 254; i += 2)
        point(i, map[i]);
    point(255, 255);
    // The channel's own colour on a 16-colour display; elsewhere its
    // complement, which the exclusive-or turns back into the channel's
    // colour on the white graph.
    static constexpr ColorValue kLow[3] = {MakeColor(255, 0, 0), MakeColor(0, 255, 0),
                                           MakeColor(0, 0, 255)};
    static constexpr ColorValue kOther[3] = {MakeColor(0, 255, 255), MakeColor(255, 0, 255),
                                             MakeColor(255, 255, 0)};
    const ColorValue pen = GetDisplayClass() == DC_LOW_COLOR ? kLow[Channel()] : kOther[Channel()];
    P().Polyline(info.dc, xy.data(), int(xy.size() / 2), pen, true);
}

// The list shows the new channel's entry. Its map is recomputed only when it follows a definition,
// so a hand-drawn map is kept.
void ChooseChannel(WindowId dialog, int radio) {
    state.currentComponent = radio;
    P().SetItemSelection(dialog, kFunctions, state.functionIndex[Channel()]);
    if (state.useFunction[Channel()])
        ComputeMap(dialog, SelectedDefinition());
    EnableFunctionControls(dialog);
    DrawCurve(dialog);
}

// The entry is copied to functionText for NEWFUNCDLGPROC. On OK it replaces the entry, the list is
// refilled, and only the current channel's map is rebuilt, spreading to the others when locked.
void EditDefinition(WindowId dialog) {
    const int index = state.functionIndex[Channel()];
    if (index < 0 || index >= int(state.list.size()))
        return;
    state.functionText = state.list[std::size_t(index)];
    if (P().DialogBox(dialog, kDefinitionDialog, NEWFUNCDLGPROC, 0) != 1)
        return;
    state.list[std::size_t(index)] = state.functionText;
    FillList(dialog);
    ComputeMap(dialog, state.functionText);
}

// The three channel maps are applied inside the retouch context; the wait cursor brackets
// true-colour pictures only.
void Apply() {
    const RetouchContext& c = CurrentRetouch();
    if (c.isTrueColor)
        BeginWait();
    ApplyChannelMaps();
    if (c.isTrueColor)
        EndWait();
    ShowRetouchResult();
}

// Both OK and Cancel store the state, so edited definitions stay in the settings in memory after
// Cancel. Capture is cleared so the next opening does not start drawing.
void EndWith(WindowId dialog, int result) {
    StoreState();
    state.capturing = false;
    RememberLargeDialogPos(dialog);
    P().EndDialog(dialog, result);
}

bool OnCommand(WindowId dialog, int control, unsigned notify) {
    if (control == kFunctions) {
        if (notify == NotifySelChange) {
            const int selected = P().GetItemSelection(dialog, kFunctions);
            // A selection outside the list is ignored; a valid one rebuilds the current map even
            // when its use flag is off.
            if (selected >= 0 && selected < int(state.list.size())) {
                state.functionIndex[Channel()] = selected;
                ComputeMap(dialog, SelectedDefinition());
            }
        }
        return true;
    }
    if (notify != NotifyClicked)
        return false;
    switch (control) {
    case kOrderFirst:
    case kOrderFirst + 1:
    case kOrderFirst + 2:
        state.ordering = control;
        // Increasing and Decreasing pass an end point back to SetCurvePoint with its current value
        // under the new ordering, while None leaves the map alone. The other channels are not
        // touched, even with the lock on.
        if (control == kOrderIncreasing)
            SetCurvePoint(MapOf(Channel()), 0, MapOf(Channel())[0], kOrderIncreasing);
        else if (control == kOrderDecreasing)
            SetCurvePoint(MapOf(Channel()), 255, MapOf(Channel())[255], kOrderDecreasing);
        DrawCurve(dialog);
        return true;
    case kRed:
    case kRed + 1:
    case kRed + 2:
        ChooseChannel(dialog, control);
        return true;
    case kLockGraphs:
        state.lockGraphs = P().IsDlgButtonChecked(dialog, kLockGraphs) != 0;
        // Turning the lock on copies the current map to the others but not the function settings;
        // turning it off changes nothing.
        if (state.lockGraphs)
            CopyMapToOthers();
        return true;
    case kEditFunction:
        EditDefinition(dialog);
        return true;
    case kUseFunctions:
        // Turning functions off keeps the current map; the settings are spread when locked either
        // way.
        state.useFunction[Channel()] = P().IsDlgButtonChecked(dialog, kUseFunctions) != 0;
        if (state.useFunction[Channel()])
            ComputeMap(dialog, SelectedDefinition());
        if (state.lockGraphs)
            CopyFunctionSettingsToOthers();
        EnableFunctionControls(dialog);
        return true;
    case kExec:
        Apply();
        return true;
    case kSave:
        if (AskYesNoFor(dialog, "Save current function definitions?") == AnswerYes) {
            // The state goes into Functions() before the write; a failure only warns, and the
            // dialog stays open.
            StoreState();
            if (!WriteFunctionList())
                WarnBoxFor(dialog, "Cannot write %s", SettingsFilePath().c_str());
        }
        return true;
    case 1:
    case 2:
        EndWith(dialog, control);
        return true;
    case kHelp:
        OpenHelp(kHelpTopic);
        return true;
    default:
        return false;
    }
}

} // namespace

std::intptr_t IRGBDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    switch (msg) {
    case MsgInitDialog:
        InitDialog(dialog);
        return 1;
    case MsgDrawItem: {
        // lParam carries a pointer to the draw information; only the graph is painted.
        const auto* info = reinterpret_cast<const DrawItemInfo*>(lParam);
        if (info && info->control == kGraph)
            Paint(*info);
        return 1;
    }
    case MsgLButtonDown:
    case MsgMouseMove:
    case MsgLButtonUp:
        // Mouse messages carry the control id in wParam; only those from the graph are handled.
        if (int(wParam) == kGraph)
            OnMouse(dialog, msg, lParam);
        return 1;
    case MsgCommand:
        return OnCommand(dialog, int(wParam & 0xFFFF), unsigned(wParam >> 16)) ? 1 : 0;
    default:
        return 0;
    }
}

std::intptr_t NEWFUNCDLGPROC(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t) {
    if (msg == MsgInitDialog) {
        P().SetDlgItemText(dialog, kDefinition, state.functionText);
        P().SetDlgItemFocus(dialog, kDefinition);
        return 1;
    }
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case 1: {
        std::string text = P().GetDlgItemText(dialog, kDefinition);
        // Text past 255 characters is dropped before the check.
        if (text.size() > 255)
            text.resize(255);
        // The check works on the text as it will be stored: without its
        // blanks, and no longer than the list holds (never cut short).
        int status = ValidateFunctionText(text);
        if (status == kExprNoErrors && text.size() > kFunctionMaxChars)
            status = kExprTooLong;
        // On any error the dialog stays open with the user's text so it can be corrected; only a
        // valid text reaches functionText.
        if (status == kExprNoErrors) {
            state.functionText = text;
            P().EndDialog(dialog, 1);
        } else if (status < 0) {
            ReportNoMemoryFor(dialog);
        } else {
            WarnBoxFor(dialog, "%s", StatusText(status));
        }
        return 1;
    }
    case 2:
        P().EndDialog(dialog, 2);
        return 1;
    case kHelp:
        OpenHelp(kDefinitionHelpTopic);
        return 1;
    default:
        return 0;
    }
}

const DialogTemplate& InteractiveRgbDialogTemplate() { return kRgbDialog; }
const DialogTemplate& FunctionDefinitionDialogTemplate() { return kDefinitionDialog; }

void InteractiveRgbCommand() {
    DIBImage& image = CurrentImage();
    if (!image.HasImage() || !ApplyFloatingAreaFirst())
        return;
    // The function list is reread from the settings file on every use. The retouch starts with
    // kind none, and low memory ends the command before the dialog opens.
    ReadFunctionList();
    if (!BeginRetouch(image, kRetouchNone)) {
        ReportNoMemory();
        return;
    }
    const bool keep = P().DialogBox(MainWindow(), kRgbDialog, IRGBDLGPROC, 0) == 1;
    // The retouch ends keeping the result only on OK; the picture is repainted in both cases.
    EndRetouch(keep);
    if (keep)
        MarkChanged();
    RepaintPicture(false);
}
