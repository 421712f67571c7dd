// The process-wide settings store: every option of "ornim.ini" as a typed
// value with its getter and setter, the two text-drawing records, the
// display class, dialog placement at remembered offsets, and the loading
// and saving of the whole file. The function list, the filter table and
// the macro table are in settings/lists.h.
#pragma once

#include "image/dib_image.h"
#include "platform/platform.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

enum class Opt : int {
#define X(name, key, def, bits, low, high) name,
#define S(name, key, def, maxChars)
#define T(record, prefix)
#include "settings/options.def"
#undef X
#undef S
#undef T
    Count
};

enum class TextOpt : int {
#define X(name, key, def, bits, low, high)
#define S(name, key, def, maxChars) name,
#define T(record, prefix)
#include "settings/options.def"
#undef X
#undef S
#undef T
    Count
};

// ---- Integer options ----

// The stored value: a signed 16-bit number (0..255 for the colour bytes).
int GetOption(Opt option);
// Stores a value wrapped to the option's width. OpenType outside 1..9 and
// SaveType outside 1..10 become 1. No other effect: see ChangeOption.
void SetOption(Opt option, int value);
// The setter with its effects on the running program (undo of the current
// image, scroll bars, the selection frame, window layout, the quantizing
// check, the toolbar-timer message), through the hooks below.
void ChangeOption(Opt option, int value);
// The option's key text in the settings file.
const char* OptionKey(Opt option);
// What the defaults step puts in (the display class decides
// NeedQuantizeRead and UseSysPalette).
int OptionDefault(Opt option);
// The values the option's dialogs and users give it.
struct OptionRange {
    int low;
    int high;
};
OptionRange OptionLimits(Opt option);

// ---- Options of a thread of its own ----

// A private copy of the integer options for a thread that must not touch
// the shared ones (the picture read while the program starts). While a
// thread uses one, its GetOption and SetOption work on the copy, and the
// copy remembers which options were read and whether any was set.
struct OptionOverlay {
    int values[int(Opt::Count)] = {};
    std::bitset<std::size_t(Opt::Count)> read;
    bool written = false;
};
// Fills `overlay` with what LoadSettings would give the options from the
// settings file at `iniPath` on a display of class `display`. Touches no
// shared state, so any thread may call it.
enum DisplayClass : int;
void ReadOptionOverlay(const std::string& iniPath, DisplayClass display, OptionOverlay& overlay);
// The calling thread's options come from `overlay` until it is reset with
// nullptr.
void UseOptionOverlay(OptionOverlay* overlay);

// ---- Text options ("TmpPath", "CTL3D32", "CTL3DV2") ----

const std::string& GetTextOption(TextOpt option);
// Stores the text cut to the option's length; "TmpPath" goes through
// NormalizeTempPath.
void SetTextOption(TextOpt option, std::string_view text);
const char* TextOptionKey(TextOpt option);
std::size_t TextOptionMaxChars(TextOpt option);
// An empty path becomes the default ($TMPDIR, else the system's temporary
// folder); otherwise every trailing "/" is removed and one is appended. The result is stored as "TmpPath" and returned.
const std::string& NormalizeTempPath(std::string_view path);

// ---- Colours ----

// The background colour of true-colour images ("CBackR", "CBackG",
// "CBackB") as one colour value.
ColorValue GetBackgroundColorSetting();
void SetBackgroundColorSetting(ColorValue color);

// A platform colour reference: red in the low byte, then green, then blue.
using ColorRef = std::uint32_t;
inline constexpr ColorRef MakeColorRef(int red, int green, int blue) {
    return ColorRef(red & 255) | (ColorRef(green & 255) << 8) | (ColorRef(blue & 255) << 16);
}
inline constexpr int RefRed(ColorRef c) { return int(c & 255); }
inline constexpr int RefGreen(ColorRef c) { return int((c >> 8) & 255); }
inline constexpr int RefBlue(ColorRef c) { return int((c >> 16) & 255); }

// The contact-sheet background ("ContaBackR", "ContaBackG", "ContaBackB").
ColorRef GetContactBackgroundSetting();
void SetContactBackgroundSetting(ColorRef color);

// ---- Text-drawing settings ----

struct TextSettings {
    static constexpr std::size_t kFaceMaxChars = 31;
    static constexpr std::size_t kTextMaxChars = 255;

    int alignment = 0;  // 0 centre, 1 left, 2 right
    int direction = 0;  // 0 horizontal, 1 up, 2 down
    int bold = 0;
    int italic = 0;
    int strikeout = 0;
    int underline = 0;
    ColorRef foreColor = MakeColorRef(255, 255, 255);
    ColorRef backColor = MakeColorRef(0, 0, 0);
    int foreIndex = 0;  // palette indices, not stored in the file
    int backIndex = 0;
    int opaque = 0;
    int points = 10;
    std::string faceName = "system";
    std::string text;  // only the Add-text record uses and stores it
};

// Add text ("Normal" keys) and the contact sheet's captions ("Contact").
TextSettings& NormalText();
TextSettings& ContactText();

// ---- Display class ----

enum DisplayClass : int { DC_LOW_COLOR = 0, DC_PALETTE = 1, DC_TRUE_COLOR = 2 };

// Classifies the screen of platform::Current(). The environment variable
// ORNIM_DISPLAY = "palette", "16" or "true" forces a class, so that every
// colour path can be reached on any screen.
void ClassifyDisplay();
// The class of a screen with `bitsPerPixel` (and a palette or not), unless
// ORNIM_DISPLAY forces one.
DisplayClass DisplayClassFor(bool hasPalette, int bitsPerPixel);
DisplayClass GetDisplayClass();
bool IsPaletteDisplay();
bool IsLowColorDisplay();
bool IsTrueColorDisplay();

// ---- The settings file ----

// The identification section and its fixed texts.
inline constexpr const char* kIdentSection = "Ornim for Windows";
inline constexpr const char* kIdentProgramKey = "Program";
inline constexpr const char* kIdentProgramText = "Ornim image viewer and retoucher";
inline constexpr const char* kIdentFormatKey = "Settings";
inline constexpr const char* kIdentFormatText = "Ornim options, functions, filters and macros";
inline constexpr const char* kVersionKey = "Version";
inline constexpr const char* kVersionText = "1.B";
inline constexpr const char* kOptionsSection = "Options";

// "ornim.ini" in platform::SettingsDirectory().
std::string SettingsFilePath();

// Start-up and command 124: defaults, then section "Options" from a file
// of ours; a missing or foreign file is replaced by one of defaults. A file
// that is there but cannot be read (too large, no permission) leaves the
// defaults in use, is said so once, and is never replaced by any save.
void LoadSettings();
// Every option, text record and list from the settings file at `path`
// over the defaults, read only: the file is never written, whatever it
// holds. False (the defaults stay) when it cannot be read or is not a
// settings file of ours; `error` then says so.
bool ReadSettingsFile(const std::string& path, std::string& error);
// Command 125: writes every option and the three lists (which are first
// read back from the file, as their dialogs last stored them). A file of
// ours keeps its other lines; a missing or foreign one is written anew.
void SaveSettings();
// At shutdown: the identification section and "DlgX" to "C8Black", in
// place, leaving every other line of the file as it is.
void SaveShutdownSettings();
// Start-up, before the main load: the two 3-D controls library names
// ("CTL3DV2", "CTL3D32"), read from the file with their present values as
// the fallbacks, whatever else the file holds.
void ReadCtl3dSettings();
// Command 126 (false) and the load (true): every option to its default
// except "OpenType", "SaveType", "CTL3D32" and "CTL3DV2"; without
// includeLists also except the dialog offsets, the toolbar placement and
// the three lists.
void SetDefaultSettings(bool includeLists);

// ---- Dialog placement ----

// Moves a dialog being created to its remembered offset from the main
// window, kept on the screen.
void PlaceSmallDialog(platform::WindowId dialog);
void PlaceLargeDialog(platform::WindowId dialog);
// Remembers where the user moved the dialog (in the store only).
void RememberSmallDialogPos(platform::WindowId dialog);
void RememberLargeDialogPos(platform::WindowId dialog);

// ---- What the viewer plugs in ----

// The effects of the setters. A hook left empty means the piece it drives
// does not exist in this program (tests, ornim-convert).
struct SettingsHooks {
    void (*runQuantizingCheck)() = nullptr;         // AutoQuantize switched on
    void (*setImageUndo)(bool enabled) = nullptr;   // EnableUndo
    void (*layOutWindow)() = nullptr;               // AutoResize switched on
    void (*setFrameThickness)(bool thick) = nullptr;  // ThickAreaFrame, also after a load
    void (*showScrollBars)(bool show) = nullptr;    // ShowSBars (and layout when an image is shown)
    bool (*toolbarTimerAvailable)() = nullptr;      // read by ShowToolBarLegend
};
void SetSettingsHooks(const SettingsHooks& hooks);
