/*
 * Holds the program's settings in memory: the integer options in `values`, the text options in
 * `texts`, and the two text-drawing records. The tables expanded from settings/options.def give
 * each entry its key, default and limits (X for integers, S for texts, T for records), and kOrder
 * gives the order of section "Options". GetOption and SetOption go to a per-thread overlay while
 * one is installed. LoadSettings lays the file over the defaults. SaveSettings loads the file
 * again and rewrites it in place: first the identification and the shutdown group, then the other
 * entries in kOrder, then the three lists. SaveShutdownSettings writes only the identification and
 * the shutdown group.
 */
#include "settings/settings.h"

#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/lists.h"
#include "settings/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// `bits` chooses between an 8-bit and a 16-bit wrap in Stored. `low` and `high` are handed out by
// OptionLimits, and Stored enforces them only for OpenType and SaveType.
struct IntInfo {
    const char* key;
    int defaultValue;
    int bits;
    int low;
    int high;
};

// One entry for each X line of options.def, in file order; every lookup indexes it by int(Opt).
constexpr IntInfo kInts[] = {
#define X(name, key, def, bits, low, high) {key, def, bits, low, high},
#define S(name, key, def, maxChars)
#define T(record, prefix)
#include "settings/options.def"
#undef X
#undef S
#undef T
};

struct TextInfo {
    const char* key;
    const char* defaultValue;
    std::size_t maxChars;
};

// One entry for each S line, looked up by int(TextOpt).
constexpr TextInfo kTexts[] = {
#define X(name, key, def, bits, low, high)
#define S(name, key, def, maxChars) {key, def, maxChars},
#define T(record, prefix)
#include "settings/options.def"
#undef X
#undef S
#undef T
};

// One value for each T line; Normal is the Add-text record, and every other record means the
// contact record.
enum class Record : int {
#define X(name, key, def, bits, low, high)
#define S(name, key, def, maxChars)
#define T(record, prefix) record,
#include "settings/options.def"
#undef X
#undef S
#undef T
};

// Each record's keys are its prefix followed by a fixed suffix such as "Font".
constexpr const char* kRecordPrefix[] = {
#define X(name, key, def, bits, low, high)
#define S(name, key, def, maxChars)
#define T(record, prefix) prefix,
#include "settings/options.def"
#undef X
#undef S
#undef T
};

// Section "Options" in file order: which kind of entry and which one.
enum class Kind { Int, Text, Record };
struct Entry {
    Kind kind;
    int index;
};
// All three kinds interleaved as options.def lists them. Writing in this order lets WriteString
// put each new key after the one before it, so a new file takes this order.
constexpr Entry kOrder[] = {
#define X(name, key, def, bits, low, high) {Kind::Int, int(Opt::name)},
#define S(name, key, def, maxChars) {Kind::Text, int(TextOpt::name)},
#define T(record, prefix) {Kind::Record, int(Record::record)},
#include "settings/options.def"
#undef X
#undef S
#undef T
};

// Start at the plain defaults; SetDefaultSettings later applies the display-dependent ones.
int values[int(Opt::Count)] = {
#define X(name, key, def, bits, low, high) def,
#define S(name, key, def, maxChars)
#define T(record, prefix)
#include "settings/options.def"
#undef X
#undef S
#undef T
};

std::string texts[int(TextOpt::Count)] = {
#define X(name, key, def, bits, low, high)
#define S(name, key, def, maxChars) def,
#define T(record, prefix)
#include "settings/options.def"
#undef X
#undef S
#undef T
};

TextSettings normalText;
TextSettings contactText;
// Stays true colour until ClassifyDisplay runs.
DisplayClass displayClass = DC_TRUE_COLOR;
SettingsHooks hooks;
// Per thread, so only the thread that installed an overlay reads and writes it; every other thread
// uses the globals.
thread_local OptionOverlay* overlay = nullptr;
// Set only while LoadSettings replaces a missing or foreign file: the save
// then writes the defaults without reading the lists back from the file.
bool invalidFile = false;

TextSettings& RecordOf(int record) {
    // Any record other than Normal maps to the contact record.
    return record == int(Record::Normal) ? normalText : contactText;
}

bool IsColorByte(Opt option) {
    return option == Opt::CBackR || option == Opt::CBackG || option == Opt::CBackB ||
           option == Opt::ContaBackR || option == Opt::ContaBackG || option == Opt::ContaBackB;
}

std::string Cut(std::string_view text, std::size_t maxChars) {
    return std::string(text.substr(0, std::min(text.size(), maxChars)));
}

// The JPEG codec's work files go where the system keeps temporary files:
// $TMPDIR, else the system's folder; ending in one "/" as every stored path.
std::string TempPathDefault() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string_view path = env && *env ? env : P_tmpdir;
    // Example: "/tmp//" becomes "/tmp/", while "/" stays "/" because the loop keeps the last
    // character.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    // Cut one short of the option's length so that the added "/" still fits.
    return Cut(path, kTexts[int(TextOpt::TmpPath)].maxChars - 1) + "/";
}

// The keys of one text-drawing record, in file order. Only the Add-text
// record has a text and a direction.
void WriteRecord(Profile& p, const char* prefix, const TextSettings& t, bool normal) {
    auto key = [prefix](const char* suffix) { return std::string(prefix) + suffix; };
    if (normal)
        p.WriteString(kOptionsSection, key("Text"), Cut(t.text, TextSettings::kTextMaxChars));
    p.WriteString(kOptionsSection, key("Font"), Cut(t.faceName, TextSettings::kFaceMaxChars));
    // Each flag is written as a signed 16-bit value, the range GetInt reads back.
    p.WriteInt(kOptionsSection, key("Opaque"), std::int16_t(t.opaque));
    p.WriteInt(kOptionsSection, key("Bold"), std::int16_t(t.bold));
    p.WriteInt(kOptionsSection, key("Italic"), std::int16_t(t.italic));
    p.WriteInt(kOptionsSection, key("Underline"), std::int16_t(t.underline));
    p.WriteInt(kOptionsSection, key("Strike"), std::int16_t(t.strikeout));
    p.WriteInt(kOptionsSection, key("Alignment"), std::int16_t(t.alignment));
    if (normal)
        p.WriteInt(kOptionsSection, key("Direction"), std::int16_t(t.direction));
    p.WriteInt(kOptionsSection, key("Points"), std::int16_t(t.points));
    // Colours are stored as three separate 0..255 components.
    p.WriteInt(kOptionsSection, key("ColorRFore"), RefRed(t.foreColor));
    p.WriteInt(kOptionsSection, key("ColorGFore"), RefGreen(t.foreColor));
    p.WriteInt(kOptionsSection, key("ColorBFore"), RefBlue(t.foreColor));
    p.WriteInt(kOptionsSection, key("ColorRBack"), RefRed(t.backColor));
    p.WriteInt(kOptionsSection, key("ColorGBack"), RefGreen(t.backColor));
    p.WriteInt(kOptionsSection, key("ColorBBack"), RefBlue(t.backColor));
}

void ReadRecord(const Profile& p, const char* prefix, TextSettings& t, bool normal) {
    auto key = [prefix](const char* suffix) { return std::string(prefix) + suffix; };
    // Every key falls back to the record's current value, so a missing key keeps what the record
    // held before the read.
    auto number = [&](const char* suffix, int current) {
        return p.GetInt(kOptionsSection, key(suffix), current);
    };
    if (normal)
        t.text = p.GetString(kOptionsSection, key("Text"), t.text, TextSettings::kTextMaxChars);
    t.faceName =
        p.GetString(kOptionsSection, key("Font"), t.faceName, TextSettings::kFaceMaxChars);
    t.opaque = number("Opaque", t.opaque);
    t.bold = number("Bold", t.bold);
    t.italic = number("Italic", t.italic);
    t.underline = number("Underline", t.underline);
    t.strikeout = number("Strike", t.strikeout);
    t.alignment = number("Alignment", t.alignment);
    if (normal)
        t.direction = number("Direction", t.direction);
    t.points = number("Points", t.points);
    // Each component falls back on its own, so a colour missing only its green key keeps its old
    // green.
    t.foreColor = MakeColorRef(number("ColorRFore", RefRed(t.foreColor)),
                               number("ColorGFore", RefGreen(t.foreColor)),
                               number("ColorBFore", RefBlue(t.foreColor)));
    t.backColor = MakeColorRef(number("ColorRBack", RefRed(t.backColor)),
                               number("ColorGBack", RefGreen(t.backColor)),
                               number("ColorBBack", RefBlue(t.backColor)));
}

void WriteEntry(Profile& p, const Entry& e) {
    switch (e.kind) {
    case Kind::Int:
        p.WriteInt(kOptionsSection, kInts[e.index].key, values[e.index]);
        break;
    case Kind::Text:
        p.WriteString(kOptionsSection, kTexts[e.index].key, texts[e.index]);
        break;
    case Kind::Record:
        WriteRecord(p, kRecordPrefix[e.index], RecordOf(e.index), e.index == int(Record::Normal));
        break;
    }
}

// An integer option as the file gives it; `current` when the key is missing.
int ReadIntEntry(const Profile& p, Opt option, int current) {
    // A missing colour byte reads as 255, so a missing colour is white.
    int fallback = IsColorByte(option) ? 255 : current;
    // Goes through GetInt, so the file's value is already wrapped to 16 bits; the caller's
    // SetOption applies the option's own width.
    return p.GetInt(kOptionsSection, kInts[int(option)].key, fallback);
}

// Whether the file is one of ours (the identification is read as into
// 50-byte buffers).
bool IsOurFile(const Profile& p) {
    // Each value is cut to 49 characters before it is compared.
    return p.GetString(kIdentSection, kIdentProgramKey, "", 49) == kIdentProgramText &&
           p.GetString(kIdentSection, kIdentFormatKey, "", 49) == kIdentFormatText;
}

void ReadEntry(const Profile& p, const Entry& e) {
    switch (e.kind) {
    case Kind::Int:
        // Goes through SetOption, so each value is wrapped to the option's width. No ChangeOption
        // hooks run here.
        SetOption(Opt(e.index), ReadIntEntry(p, Opt(e.index), values[e.index]));
        break;
    case Kind::Text:
        if (TextOpt(e.index) == TextOpt::TmpPath)
            NormalizeTempPath(p.GetString(kOptionsSection, kTexts[e.index].key, TempPathDefault()));
        else
            SetTextOption(TextOpt(e.index),
                          p.GetString(kOptionsSection, kTexts[e.index].key, texts[e.index]));
        break;
    case Kind::Record:
        ReadRecord(p, kRecordPrefix[e.index], RecordOf(e.index), e.index == int(Record::Normal));
        break;
    }
}

// Where the shutdown group ("DlgX" to "C8Black") ends in kOrder.
constexpr std::size_t ShutdownGroupEnd() {
    // Returns the position just after C8Black, or 0 when C8Black is absent.
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i].kind == Kind::Int && kOrder[i].index == int(Opt::C8Black))
            return i + 1;
    return 0;
}
// Integer entries are numbered in kOrder order, so the sum matches only when no text or record
// entry comes before C8Black.
static_assert(ShutdownGroupEnd() == std::size_t(Opt::C8Black) + 1,
              "the shutdown group holds only integer options from the start");

void WriteShutdownGroup(Profile& p) {
    // Written first, so a new file opens with the identification section and the options section
    // follows.
    p.WriteString(kIdentSection, kIdentProgramKey, kIdentProgramText);
    p.WriteString(kIdentSection, kIdentFormatKey, kIdentFormatText);
    p.WriteString(kIdentSection, kVersionKey, kVersionText);
    for (std::size_t i = 0; i < ShutdownGroupEnd(); ++i)
        WriteEntry(p, kOrder[i]);
}

void PlaceDialog(platform::WindowId dialog, Opt offsetX, Opt offsetY) {
    platform::Backend& b = platform::Current();
    const platform::WindowRect main = b.GetWindowRect(MainWindow());
    const platform::WindowRect box = b.GetWindowRect(dialog);
    const platform::ScreenMetrics screen = b.GetScreenMetrics();
    const int w = box.Width();
    const int h = box.Height();
    // The stored offsets are relative to the main window's top-left corner.
    int x = main.left + GetOption(offsetX);
    int y = main.top + GetOption(offsetY);
    if (x < 0)
        x = 0;
    // The right and bottom clamps run after the left and top ones. A dialog wider than a
    // 1024-pixel screen at 1100 wide ends at x = -76, with its left edge off the screen.
    if (x + w > screen.width)
        x = screen.width - w;
    if (y < 0)
        y = 0;
    if (y + h > screen.height)
        y = screen.height - h;
    b.SetWindowPos(dialog, x, y, 0, 0, platform::PosNoSize | platform::PosNoActivate);
}

void RememberDialog(platform::WindowId dialog, Opt offsetX, Opt offsetY) {
    platform::Backend& b = platform::Current();
    const platform::WindowRect main = b.GetWindowRect(MainWindow());
    const platform::WindowRect box = b.GetWindowRect(dialog);
    // SetOption wraps the offsets to the option's width.
    SetOption(offsetX, box.left - main.left);
    SetOption(offsetY, box.top - main.top);
}

} // namespace

// ---- Integer options ----

namespace {

// A value as the option stores it.
int Stored(Opt option, int value) {
    const IntInfo& info = kInts[int(option)];
    // Example: 300 in an 8-bit option becomes 44, and 70000 in a 16-bit option becomes 4464.
    if (info.bits == 8)
        value &= 255;
    else
        value = std::int16_t(std::uint16_t(unsigned(value) & 0xFFFFu));
    // Only these two options are held to their range; any value outside it becomes 1.
    if ((option == Opt::OpenType || option == Opt::SaveType) &&
        (value < info.low || value > info.high))
        value = 1;
    return value;
}

int DefaultFor(Opt option, DisplayClass display) {
    // Only these two defaults depend on the display class.
    if (option == Opt::NeedQuantizeRead)
        return display == DC_TRUE_COLOR ? 0 : 1;
    if (option == Opt::UseSysPalette)
        return display == DC_LOW_COLOR ? 1 : 0;
    return kInts[int(option)].defaultValue;
}

} // namespace

int GetOption(Opt option) {
    if (overlay) [[unlikely]] {
        // Marks which options were read while the overlay was installed.
        overlay->read.set(std::size_t(option));
        return overlay->values[int(option)];
    }
    return values[int(option)];
}

void SetOption(Opt option, int value) {
    value = Stored(option, value);
    if (overlay) [[unlikely]] {
        // While an overlay is installed, writes go only to it and the globals stay unchanged.
        overlay->values[int(option)] = value;
        overlay->written = true;
        return;
    }
    values[int(option)] = value;
}

// Fills `out` without touching the globals: defaults for `display` first, then the file's integer
// entries over them. A missing, unreadable or foreign file leaves the defaults, because a failed
// Load leaves the profile empty and so not ours.
void ReadOptionOverlay(const std::string& iniPath, DisplayClass display, OptionOverlay& out) {
    for (int i = 0; i < int(Opt::Count); ++i)
        out.values[i] = Stored(Opt(i), DefaultFor(Opt(i), display));
    out.read.reset();
    out.written = false;
    Profile profile(iniPath);
    profile.Load();
    if (!IsOurFile(profile))
        return;
    for (const Entry& e : kOrder)
        if (e.kind == Kind::Int)
            out.values[e.index] =
                Stored(Opt(e.index), ReadIntEntry(profile, Opt(e.index), out.values[e.index]));
}

void UseOptionOverlay(OptionOverlay* o) { overlay = o; }

void ChangeOption(Opt option, int value) {
    // The warning does not stop the change; the option is set anyway.
    if (option == Opt::ShowToolBarLegend && hooks.toolbarTimerAvailable &&
        !hooks.toolbarTimerAvailable())
        WarnBox("Toolbar timer is not available, toolbar legends will not be displayed");
    SetOption(option, value);
    // Read back through GetOption, so the stored value decides (from the overlay when one is
    // installed). 256 in an 8-bit option is stored as 0 and counts as off.
    const bool on = GetOption(option) != 0;
    switch (option) {
    // Each hook may be unset, so every call checks for one first.
    case Opt::AutoQuantize:
        if (on && hooks.runQuantizingCheck)
            hooks.runQuantizingCheck();
        break;
    case Opt::EnableUndo:
        if (hooks.setImageUndo)
            hooks.setImageUndo(on);
        break;
    case Opt::AutoResize:
        if (on && hooks.layOutWindow)
            hooks.layOutWindow();
        break;
    case Opt::ThickAreaFrame:
        if (hooks.setFrameThickness)
            hooks.setFrameThickness(on);
        break;
    case Opt::ShowSBars:
        if (hooks.showScrollBars)
            hooks.showScrollBars(on);
        break;
    default:
        break;
    }
}

const char* OptionKey(Opt option) { return kInts[int(option)].key; }

// Uses the display class in force now, so its result depends on whether ClassifyDisplay has run.
int OptionDefault(Opt option) { return DefaultFor(option, displayClass); }

OptionRange OptionLimits(Opt option) {
    return {kInts[int(option)].low, kInts[int(option)].high};
}

// ---- Text options ----

const std::string& GetTextOption(TextOpt option) { return texts[int(option)]; }

void SetTextOption(TextOpt option, std::string_view text) {
    // The temporary path is normalized rather than only cut to length.
    if (option == TextOpt::TmpPath)
        NormalizeTempPath(text);
    else
        texts[int(option)] = Cut(text, kTexts[int(option)].maxChars);
}

const char* TextOptionKey(TextOpt option) { return kTexts[int(option)].key; }

std::size_t TextOptionMaxChars(TextOpt option) { return kTexts[int(option)].maxChars; }

const std::string& NormalizeTempPath(std::string_view path) {
    std::string& stored = texts[int(TextOpt::TmpPath)];
    // An empty path means the system default.
    if (path.empty()) {
        stored = TempPathDefault();
        return stored;
    }
    // Example: "/var/tmp///" is stored as "/var/tmp/", and "/" strips to nothing and is stored as
    // "/".
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // Room for the one separator within the option's length.
    stored = Cut(path, kTexts[int(TextOpt::TmpPath)].maxChars - 1) + "/";
    return stored;
}

// ---- Colours ----

ColorValue GetBackgroundColorSetting() {
    return MakeColor(GetOption(Opt::CBackR), GetOption(Opt::CBackG), GetOption(Opt::CBackB));
}

void SetBackgroundColorSetting(ColorValue color) {
    SetOption(Opt::CBackR, RedOf(color));
    SetOption(Opt::CBackG, GreenOf(color));
    SetOption(Opt::CBackB, BlueOf(color));
}

ColorRef GetContactBackgroundSetting() {
    return MakeColorRef(GetOption(Opt::ContaBackR), GetOption(Opt::ContaBackG),
                        GetOption(Opt::ContaBackB));
}

void SetContactBackgroundSetting(ColorRef color) {
    SetOption(Opt::ContaBackR, RefRed(color));
    SetOption(Opt::ContaBackG, RefGreen(color));
    SetOption(Opt::ContaBackB, RefBlue(color));
}

TextSettings& NormalText() { return normalText; }
TextSettings& ContactText() { return contactText; }

// ---- Display class ----

DisplayClass DisplayClassFor(bool palette, int bits) {
    // ORNIM_DISPLAY forces a class for testing; any value other than "palette", "16" or "true" is
    // ignored.
    if (const char* forced = std::getenv("ORNIM_DISPLAY")) {
        if (std::strcmp(forced, "palette") == 0) {
            palette = true;
            bits = 8;
        } else if (std::strcmp(forced, "16") == 0) {
            palette = false;
            bits = 4;
        } else if (std::strcmp(forced, "true") == 0) {
            palette = false;
            bits = 24;
        }
    }
    // A palette wins over any depth; otherwise 8 bits or more is true colour. "16" maps to 4 bits,
    // so it gives low colour.
    return palette ? DC_PALETTE : bits >= 8 ? DC_TRUE_COLOR : DC_LOW_COLOR;
}

void ClassifyDisplay() {
    platform::ScreenMetrics screen = platform::Current().GetScreenMetrics();
    // SetDefaultSettings takes its display-dependent defaults from the class set here, so they
    // match the screen only when it runs after this.
    displayClass = DisplayClassFor(screen.hasPalette, screen.bitsPerPixel);
}

DisplayClass GetDisplayClass() { return displayClass; }
bool IsPaletteDisplay() { return displayClass == DC_PALETTE; }
bool IsLowColorDisplay() { return displayClass == DC_LOW_COLOR; }
bool IsTrueColorDisplay() { return displayClass == DC_TRUE_COLOR; }

// ---- The settings file ----

std::string SettingsFilePath() {
    std::string dir = platform::SettingsDirectory();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + "ornim.ini";
}

void SetDefaultSettings(bool includeLists) {
    for (int i = 0; i < int(Opt::Count); ++i) {
        Opt option = Opt(i);
        // OpenType and SaveType are never reset here.
        if (option == Opt::OpenType || option == Opt::SaveType)
            continue;
        // Without the lists, dialog positions and toolbar placement are kept as well.
        if (!includeLists && (option == Opt::DlgX || option == Opt::DlgY ||
                              option == Opt::BigDlgX || option == Opt::BigDlgY ||
                              option == Opt::TBarCaption || option == Opt::TBarRight))
            continue;
        SetOption(option, OptionDefault(option));
    }
    NormalizeTempPath(TempPathDefault());
    normalText = TextSettings{};
    contactText = TextSettings{};
    if (includeLists) {
        SetDefaultFunctionList();
        SetDefaultMacros();
        // The current macro is reset only here; SetDefaultMacros leaves it alone.
        Macros().current = 0;
        SetDefaultFilterTable();
    }
}

void LoadSettings() {
    BeginWait();
    Profile profile(SettingsFilePath());
    const Profile::LoadResult loaded = profile.LoadChecked();
    // Defaults come first, so any key the file lacks keeps its default.
    SetDefaultSettings(true);
    if (loaded == Profile::LoadResult::Unreadable) {
        // It may well be ours: go on with the defaults and leave it alone
        // (the saves refuse to replace a file they cannot read). A
        // directory in its place is no file of anyone's: nothing to say.
        std::error_code ec;
        // A failed check counts as no directory, so the warning is shown.
        if (!std::filesystem::is_directory(profile.path(), ec))
            WarnBox("The settings file\n\n%s\n\ncannot be read. The program uses the default "
                    "settings and will not change the file.",
                    profile.path().c_str());
    } else if (IsOurFile(profile)) {
        for (const Entry& e : kOrder)
            ReadEntry(profile, e);
        // ReadEntry sets options without hooks, so the frame thickness is pushed to its hook by
        // hand.
        if (hooks.setFrameThickness)
            hooks.setFrameThickness(GetOption(Opt::ThickAreaFrame) != 0);
    } else {
        invalidFile = true;
        SaveSettings();
        invalidFile = false;
    }
    EndWait();
}

bool ReadSettingsFile(const std::string& path, std::string& error) {
    Profile profile(path);
    const Profile::LoadResult loaded = profile.LoadChecked();
    // The defaults are set even when the read fails, so a failed read leaves defaults and not the
    // earlier settings.
    SetDefaultSettings(true);
    if (loaded != Profile::LoadResult::Read) {
        error = "cannot read the settings file " + path;
        return false;
    }
    if (!IsOurFile(profile)) {
        error = path + " is not an Ornim settings file";
        return false;
    }
    for (const Entry& e : kOrder)
        ReadEntry(profile, e);
    // Unlike LoadSettings, this also reads the three lists from the file.
    ReadFunctionList(profile);
    ReadFilterTable(profile);
    ReadMacroTable(profile);
    return true;
}

void SaveSettings() {
    BeginWait();
    Profile profile(SettingsFilePath());
    // A file of ours is rewritten in place, so that keys and sections of
    // other programs or versions survive; a foreign one is replaced as a
    // whole. One that is there but cannot be read is never replaced: it
    // may hold everything the user had.
    if (!profile.LoadForUpdate()) {
        EndWait();
        return;
    }
    if (invalidFile) {
        // A fresh profile on the same path, so the foreign file is replaced whole.
        profile = Profile(SettingsFilePath());
    } else {
        // The lists are carried over as their own dialogs last stored them.
        ReadFunctionList(profile);
        ReadFilterTable(profile);
        ReadMacroTable(profile);
    }
    WriteShutdownGroup(profile);
    for (std::size_t i = ShutdownGroupEnd(); i < std::size(kOrder); ++i)
        WriteEntry(profile, kOrder[i]);
    WriteFunctionList(profile);
    WriteFilterTable(profile);
    WriteMacroTable(profile);
    // A failed save is not reported; the old file stays as it was.
    profile.Save();
    EndWait();
}

void ReadCtl3dSettings() {
    Profile profile(SettingsFilePath());
    // No check that the file is ours; missing keys keep the current values.
    profile.Load();
    for (TextOpt option : {TextOpt::Ctl3dV2, TextOpt::Ctl3d32})
        SetTextOption(option, profile.GetString(kOptionsSection, TextOptionKey(option),
                                                GetTextOption(option)));
}

void SaveShutdownSettings() {
    const std::string path = SettingsFilePath();
    Profile profile(path);
    if (!profile.LoadForUpdate())
        return;
    // Only the identification and the shutdown group change; every other line is written back as
    // it was read.
    WriteShutdownGroup(profile);
    profile.Save();
}

// ---- Dialog placement ----

void PlaceSmallDialog(platform::WindowId dialog) { PlaceDialog(dialog, Opt::DlgX, Opt::DlgY); }
void PlaceLargeDialog(platform::WindowId dialog) {
    PlaceDialog(dialog, Opt::BigDlgX, Opt::BigDlgY);
}
// Stores the offsets that PlaceSmallDialog applies the next time.
void RememberSmallDialogPos(platform::WindowId dialog) {
    RememberDialog(dialog, Opt::DlgX, Opt::DlgY);
}
void RememberLargeDialogPos(platform::WindowId dialog) {
    RememberDialog(dialog, Opt::BigDlgX, Opt::BigDlgY);
}

// The hooks are copied; a hook left empty is skipped wherever it would be called.
void SetSettingsHooks(const SettingsHooks& h) { hooks = h; }
