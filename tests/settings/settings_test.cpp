// The settings store against its file: the layout written on first start,
// loading a file of ours, damaged and hand-edited files, the shutdown
// write, the defaults command, the lists, display classes, setters with
// effects and dialog placement.
#include "services/app_state.h"
#include "settings/lists.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testutil::Boxes;

std::string FileText() {
    auto bytes = testutil::ReadFile(SettingsFilePath());
    return std::string(bytes.begin(), bytes.end());
}

// Replaces the whole settings file with the given text, so that a test can plant a file before
// LoadSettings reads it.
void WriteSettingsFile(const std::string& text) {
    testutil::WriteFile(SettingsFilePath(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Splits on '\n' only, so a final newline adds no empty entry while empty lines in the middle are
// kept. For example, "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Section headers, and the keys of one section, in file order.
std::vector<std::string> Sections(const std::string& text) {
    std::vector<std::string> names;
    // A header name is taken by dropping the first and the last character, so "[Options]" gives
    // "Options".
    for (const std::string& line : Lines(text))
        if (!line.empty() && line.front() == '[')
            names.push_back(line.substr(1, line.size() - 2));
    return names;
}

// The inside flag turns on only on an exact header match, so "[OPTIONS]" ends the section here. A
// key is the text before the first '=' of a line.
std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
    std::vector<std::string> keys;
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

// Reads the file afresh through a new Profile, so it shows what is on disk rather than in memory.
// The "<missing>" fallback tells an absent key apart from an empty value.
std::string Value(const std::string& section, const std::string& key) {
    Profile p(SettingsFilePath());
    p.Load();
    return p.GetString(section, key, "<missing>");
}

// The identification section of a file of ours.
const std::string kIdent = std::string("[Ornim for Windows]\n") + kIdentProgramKey + "=" +
                           kIdentProgramText + "\n" + kIdentFormatKey + "=" + kIdentFormatText +
                           "\nVersion=1.B\n";

// toolbarTimer is read by the toolbarTimerAvailable hook, and effects collects the hook calls in
// the order they happen.
int toolbarTimer = 1;
std::vector<std::string> effects;

// Each test starts with no settings file, no forced display class, default screen metrics, no
// hooks and full defaults. OpenType, SaveType and the two library names are set by hand, because
// SetDefaultSettings(true) leaves them unchanged, as DefaultsCommandSparesPlacementAndLists shows.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        // The error_code overload does not throw when nothing is there. remove_all also clears a
        // directory that an earlier test left in the file's place.
        std::filesystem::remove_all(SettingsFilePath(), ec);
        ::unsetenv("ORNIM_DISPLAY");
        platform::Console().screen = platform::ScreenMetrics{};
        // The display is classified before the defaults are loaded, because the quantizing
        // defaults depend on the display class.
        ClassifyDisplay();
        SetSettingsHooks({});
        SetDefaultSettings(true);
        SetOption(Opt::OpenType, 1);
        SetOption(Opt::SaveType, 1);
        SetTextOption(TextOpt::Ctl3d32, "CTL3D32.DLL");
        SetTextOption(TextOpt::Ctl3dV2, "CTL3DV2.DLL");
        effects.clear();
    }
    void TearDown() override {
        ::unsetenv("ORNIM_DISPLAY");
        SetSettingsHooks({});
    }
    // Records the boxes shown during each test. Many tests expect it to stay empty.
    Boxes boxes;
};

const std::vector<std::string> kTextKeysNormal = {
    "NormalText",       "NormalFont",       "NormalOpaque",     "NormalBold",
    "NormalItalic",     "NormalUnderline",  "NormalStrike",     "NormalAlignment",
    "NormalDirection",  "NormalPoints",     "NormalColorRFore", "NormalColorGFore",
    "NormalColorBFore", "NormalColorRBack", "NormalColorGBack", "NormalColorBBack"};
// Unlike the normal record, the contact text record has no Text and no Direction key.
const std::vector<std::string> kTextKeysContact = {
    "ContactFont",       "ContactOpaque",     "ContactBold",       "ContactItalic",
    "ContactUnderline",  "ContactStrike",     "ContactAlignment",  "ContactPoints",
    "ContactColorRFore", "ContactColorGFore", "ContactColorBFore", "ContactColorRBack",
    "ContactColorGBack", "ContactColorBBack"};

// This is the key order of the Options section. The first 17 keys, DlgX to C8Black, are the group
// that the shutdown write covers.
std::vector<std::string> ExpectedOptionKeys() {
    std::vector<std::string> keys = {
        "DlgX", "DlgY", "BigDlgX", "BigDlgY", "LockRGBGamma", "TBarCaption", "TBarRight",
        "CBackR", "CBackG", "CBackB", "AutoQuantize", "ImagePreview", "ImagePreviewGray",
        "OpenType", "SaveType", "C8Mask", "C8Black", "AutoResize", "PosMode", "ShowSBars",
        "ResizeOnLoad", "DropTo", "WarnAllSaves", "PopupIcon", "ThickAreaFrame",
        "AnimateAreaFrame", "CopyClipbdFmt", "ShowToolBarLegend", "ShowThumbsIcon", "FullOnTop",
        "CombineMode", "NColorsCreatePal", "UseDithering", "NeedQuantizeRead", "UseSysPalette",
        "JpegQuality", "SaveJpegGS", "JpegEntOpt", "WarnJpegGsSave", "JpegDecompressionSetup",
        "LoadJpegGSNormal", "JpegDenomNormal", "JpegFastUpNormal", "JpegDCTTypeNormal",
        "JpegOptionFastQuantNormal", "JpegOption1PassNormal", "LoadJpegGSPreview",
        "JpegDenomPreview", "JpegFastUpPreview", "JpegDCTTypePreview",
        "JpegOptionFastQuantPreview", "JpegOption1PassPreview", "SSCycle", "SSFullScreen",
        "SSAuto", "SSNSecondsDelay", "UseTmpFiles", "TmpPath", "EnableUndo"};
    // The two text records follow EnableUndo, and the remaining keys come after them.
    keys.insert(keys.end(), kTextKeysNormal.begin(), kTextKeysNormal.end());
    keys.insert(keys.end(), kTextKeysContact.begin(), kTextKeysContact.end());
    for (const char* k : {"CenterPrinterPage", "FitPrinterPage", "PercentColsPrint",
                          "PercentRowsPrint", "ContaDim", "ContaBackR", "ContaBackG",
                          "ContaBackB", "SaveGifInterlaced", "SmoothResize", "AutoOrient", "SmoothText", "KeepMetadata", "WebpLossless",
                          "FitLargePictures",
                          "CTL3D32",
                          "CTL3DV2"})
        keys.push_back(k);
    return keys;
}

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    // The name is kept as a bare pointer, so it must outlive the object. String literals do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        // A null value unsets the variable, while an empty string sets it empty.
        // TempPathIsNormalized tests the two as separate cases.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The file starts missing, so LoadSettings writes every default. The doubled slash in TMPDIR shows
// up in TmpPath as a single separator.
TEST_F(Settings, FirstStartWritesTheDefaultsInFileOrder) {
    ScopedEnv tmp("TMPDIR", "/var/tmp/work//");
    LoadSettings();
    const std::string text = FileText();
    EXPECT_EQ(Sections(text), (std::vector<std::string>{"Ornim for Windows", "Options",
                                                         "Functions", "Filters",
                                                         "One keystroke retouch"}));
    EXPECT_EQ(KeysOf(text, "Ornim for Windows"),
              (std::vector<std::string>{kIdentProgramKey, kIdentFormatKey, "Version"}));
    EXPECT_EQ(Value("Ornim for Windows", "Version"), "1.B");
    EXPECT_EQ(KeysOf(text, "Options"), ExpectedOptionKeys());
    EXPECT_EQ(Value("Options", "AutoOrient"), "1");
    EXPECT_EQ(Value("Options", "KeepMetadata"), "1");

    // NFunctions, twenty texts and six selection keys make 27 keys, the count
    // SaveKeepsUnknownKeysAndSections checks.
    std::vector<std::string> functionKeys = {"NFunctions"};
    for (int i = 0; i < 20; ++i)
        functionKeys.push_back("Function" + std::to_string(i));
    for (const char* k : {"FunctionR", "FunctionG", "FunctionB", "UseFunctionR", "UseFunctionG",
                          "UseFunctionB"})
        functionKeys.push_back(k);
    EXPECT_EQ(KeysOf(text, "Functions"), functionKeys);

    std::vector<std::string> filterKeys;
    // Twenty filters with eight keys each make 160 keys, in filter order.
    for (int i = 0; i < 20; ++i)
        for (const char* suffix : {"Name", "Color", "R", "G", "B", "Div", "Bias", "Spec"})
            filterKeys.push_back("Filter" + std::to_string(i) + suffix);
    EXPECT_EQ(KeysOf(text, "Filters"), filterKeys);

    // Parameters are written up to each step's parameter count.
    const std::vector<std::string> macroKeys = KeysOf(text, "One keystroke retouch");
    ASSERT_FALSE(macroKeys.empty());
    EXPECT_EQ(macroKeys.front(), "KSCurrent");
    // Step 0 of macro 4 has one parameter and step 1 has three, while steps 2 to 7 have none,
    // which makes 13 keys. The last key, KS16Oper7, shows 17 macros of eight steps each.
    std::vector<std::string> macro4 = {"KS4Name",         "KS4Oper0", "KS4Oper0Param0",
                                       "KS4Oper1",        "KS4Oper1Param0", "KS4Oper1Param1",
                                       "KS4Oper1Param2",  "KS4Oper2", "KS4Oper3",
                                       "KS4Oper4",        "KS4Oper5", "KS4Oper6",
                                       "KS4Oper7"};
    auto at = std::find(macroKeys.begin(), macroKeys.end(), "KS4Name");
    ASSERT_NE(at, macroKeys.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 13), macro4);
    EXPECT_EQ(macroKeys.back(), "KS16Oper7");

    // Values of note.
    EXPECT_EQ(Value("Options", "TmpPath"), "/var/tmp/work/");
    EXPECT_EQ(Value("Options", "NormalFont"), "system");
    EXPECT_EQ(Value("Options", "NormalText"), "");
    EXPECT_EQ(Value("Options", "CTL3DV2"), "CTL3DV2.DLL");
    EXPECT_EQ(Value("Options", "ContaBackR"), "0");
    EXPECT_EQ(Value("Options", "NColorsCreatePal"), "256");
    EXPECT_EQ(Value("Functions", "Function9"), "x<=0.5?sin(x*pi)/2:(sin(x*pi+pi)+1)/2+0.5");
    EXPECT_EQ(Value("Functions", "Function10"), "x");
    EXPECT_EQ(Value("Filters", "Filter0Name"), "Smooth");
    EXPECT_EQ(Value("Filters", "Filter3Spec"), "0,0,0,0,0,0,-2,-2,-2,0,0,-2,32,-2,0,0,-2,-2,-2,0,0,0,0,0,0");
    EXPECT_EQ(Value("Filters", "Filter8Name"), "Contour");
    EXPECT_EQ(Value("Filters", "Filter8Bias"), "255");
    EXPECT_EQ(Value("Filters", "Filter9Name"), "Identity");
    EXPECT_EQ(Value("Filters", "Filter19Spec"), "0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(Value("One keystroke retouch", "KS0Name"), "very dark+low contrast");
    EXPECT_EQ(Value("One keystroke retouch", "KS0Oper0"), "8");
    EXPECT_EQ(Value("One keystroke retouch", "KS0Oper0Param0"), "60");
    EXPECT_EQ(Value("One keystroke retouch", "KS4Oper1Param2"), "8");
    EXPECT_EQ(Value("One keystroke retouch", "KS16Name"), "Not defined");

    // Loading that file again writes nothing.
    const auto before = std::filesystem::last_write_time(SettingsFilePath());
    // A second load of an unchanged file must write nothing. Both the bytes and the modification
    // time are compared, and no box may appear.
    LoadSettings();
    EXPECT_EQ(FileText(), text);
    EXPECT_EQ(std::filesystem::last_write_time(SettingsFilePath()), before);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Settings, LoadReadsAFileOfOursWithItsRules) {
    // Worked values: 70000 as a 16-bit number is 70000 - 65536 = 4464, and a CBackR of 300 keeps
    // its low byte, 300 - 256 = 44. CTL3D32 is cut to 49 characters and NormalFont to 31. A
    // NormalColorGFore of 258 keeps its low byte, 2.
    WriteSettingsFile(kIdent + "[Options]\n"
                               "JpegQuality=500\n"       // out of range: used as it is
                               "SSNSecondsDelay=70000\n" // wraps as a 16-bit number
                               "DlgX=-20\n"
                               "OpenType=15\n"           // outside 1..14: 1
                               "SaveType=10\n"
                               "CBackR=300\n"            // a colour byte keeps its low byte
                               "CBackG=0\n"              // CBackB missing: 255
                               "ContaBackG=7\n"          // ContaBackR, B missing: 255
                               "TmpPath=/var/tmp///\n"
                               "CTL3D32=" + std::string(60, 'c') + "\n"
                               "NormalText=Hello world\n"
                               "NormalFont=" + std::string(40, 'f') + "\n"
                               "NormalColorRFore=1\n"
                               "NormalColorGFore=258\n"
                               "NormalColorBFore=3\n"
                               "ContactPoints=14\n"
                               "ContactDirection=2\n"     // not a key of this record
                               "Functions=ignored\n");
    // SaveType is set to 4 first, to show that the file's 10 replaces it.
    SetOption(Opt::SaveType, 4);
    LoadSettings();
    EXPECT_EQ(GetOption(Opt::JpegQuality), 500);
    EXPECT_EQ(GetOption(Opt::SSNSecondsDelay), 4464);
    EXPECT_EQ(GetOption(Opt::DlgX), -20);
    EXPECT_EQ(GetOption(Opt::OpenType), 1);
    EXPECT_EQ(GetOption(Opt::SaveType), 10);
    EXPECT_EQ(GetBackgroundColorSetting(), MakeColor(44, 0, 255));
    EXPECT_EQ(GetContactBackgroundSetting(), MakeColorRef(255, 7, 255));
    EXPECT_EQ(GetTextOption(TextOpt::TmpPath), "/var/tmp/");
    EXPECT_EQ(GetTextOption(TextOpt::Ctl3d32), std::string(49, 'c'));
    EXPECT_EQ(NormalText().text, "Hello world");
    EXPECT_EQ(NormalText().faceName, std::string(31, 'f'));
    EXPECT_EQ(NormalText().foreColor, MakeColorRef(1, 2, 3));
    // The back colour keys of a text record are missing here, so they read as 0, whereas a missing
    // CBackB reads as 255.
    EXPECT_EQ(NormalText().backColor, MakeColorRef(0, 0, 0));
    EXPECT_EQ(ContactText().points, 14);
    EXPECT_EQ(ContactText().direction, 0);
    // Keys that are missing keep their defaults.
    EXPECT_EQ(GetOption(Opt::PosMode), 105);
    EXPECT_EQ(GetOption(Opt::JpegDenomPreview), 1);
    // The lists stay at their defaults until something reads them.
    EXPECT_EQ(Functions().text[0], "x^2");
    EXPECT_TRUE(boxes.shown().empty());
}

// When OpenType and SaveType are absent, the load leaves the values in memory unchanged instead of
// restoring defaults.
TEST_F(Settings, MissingOpenAndSaveTypesKeepTheirValues) {
    WriteSettingsFile(kIdent + "[Options]\nJpegQuality=50\n");
    SetOption(Opt::OpenType, 5);
    SetOption(Opt::SaveType, 7);
    LoadSettings();
    EXPECT_EQ(GetOption(Opt::OpenType), 5);
    EXPECT_EQ(GetOption(Opt::SaveType), 7);
    EXPECT_EQ(GetOption(Opt::JpegQuality), 50);
}

TEST_F(Settings, TempPathIsNormalized) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An empty path, and the default, is the system's temporary folder:
    // $TMPDIR when it is set.
    struct Default {
        const char* tmpdir;
        const char* path;
    };
    // With TMPDIR unset or empty, the default is "/tmp/". Otherwise trailing slashes collapse to
    // one, and "/" stays "/".
    for (const Default& d : {Default{nullptr, "/tmp/"}, Default{"", "/tmp/"},
                             Default{"/scratch", "/scratch/"}, Default{"/scratch//", "/scratch/"},
                             Default{"/", "/"}}) {
        ScopedEnv tmp("TMPDIR", d.tmpdir);
        EXPECT_EQ(NormalizeTempPath(""), d.path) << (d.tmpdir ? d.tmpdir : "unset");
        SetTextOption(TextOpt::TmpPath, "/elsewhere");
        // The defaults command replaces "/elsewhere" with the default temporary folder for the
        // current TMPDIR.
        SetDefaultSettings(false);
        EXPECT_EQ(GetTextOption(TextOpt::TmpPath), d.path);
    }
    for (const Case& c : {Case{"/tmp", "/tmp/"}, Case{"/tmp///", "/tmp/"},
                          Case{"/", "/"}, Case{"work dir", "work dir/"}}) {
        EXPECT_EQ(NormalizeTempPath(c.in), c.out) << c.in;
        // NormalizeTempPath also stores its result in the TmpPath option, so the option matches
        // what it returned.
        EXPECT_EQ(GetTextOption(TextOpt::TmpPath), c.out);
    }
    // The separator still fits when the path fills the whole option.
    SetTextOption(TextOpt::TmpPath, std::string(300, 'd') + "//");
    // 300 characters plus "//" are cut to 254 before the separator is added, which gives 255
    // characters in all.
    EXPECT_EQ(GetTextOption(TextOpt::TmpPath), std::string(254, 'd') + "/");
}

TEST_F(Settings, ForeignOrDamagedFilesAreReplacedByDefaults) {
    const std::string wrongIdent = std::string("[Ornim for Windows]\n") + kIdentProgramKey +
                                   "=Someone else\n" + kIdentFormatKey + "=" + kIdentFormatText +
                                   "\nVersion=1.B\n[Options]\nJpegQuality=50\n";
    // The four cases are a file with a wrong program text, binary junk, an empty file, and a file
    // cut 30 bytes before the end of its identification. Each one is replaced: the defaults are
    // loaded (75, not 33), all five sections are written, and no box appears.
    const std::string cases[] = {
        wrongIdent,
        std::string("\0\x01\xff[[[=\n\n", 9),
        "",
        kIdent.substr(0, kIdent.size() - 30), // cut inside the identification
    };
    for (const std::string& text : cases) {
        WriteSettingsFile(text);
        SetOption(Opt::JpegQuality, 33);
        LoadSettings();
        EXPECT_EQ(GetOption(Opt::JpegQuality), 75);
        EXPECT_EQ(Value("Options", "JpegQuality"), "75");
        EXPECT_EQ(Value("Ornim for Windows", kIdentProgramKey), kIdentProgramText);
        EXPECT_EQ(Sections(FileText()).size(), 5u);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Settings, TruncatedFileKeepsWhatItHolds) {
    LoadSettings();
    SetOption(Opt::JpegQuality, 40);
    SetOption(Opt::SaveGifInterlaced, 0);
    SaveSettings();
    std::string text = FileText();
    // Cut in the middle of the "SaveJpegGS" line, long before "SaveGifInterlaced".
    text.resize(text.find("SaveJpegGS=") + 5);
    WriteSettingsFile(text);
    LoadSettings();
    // Keys before the cut keep their stored values (JpegQuality 40), while keys after it fall back
    // to their defaults (SaveGifInterlaced 1).
    EXPECT_EQ(GetOption(Opt::JpegQuality), 40);
    EXPECT_EQ(GetOption(Opt::SaveGifInterlaced), 1);
    EXPECT_EQ(FileText(), text);  // a file of ours is not rewritten by a load
}

TEST_F(Settings, SaveKeepsUnknownKeysAndSections) {
    LoadSettings();
    std::string text = FileText();
    // Adding 10 skips the length of "[Options]\n", so FutureOption becomes the first key of the
    // section.
    text.insert(text.find("[Options]\n") + 10, "FutureOption=3\n");
    // Keys missing from a file of ours come back in their places.
    const std::string tmpPath = "TmpPath=" + GetTextOption(TextOpt::TmpPath) + "\n";
    for (const std::string& gone : {tmpPath, std::string("ContactBold=0\n"),
                                    std::string("Function7=log(9*x+1,10)\n")}) {
        ASSERT_NE(text.find(gone), std::string::npos) << gone;
        text.erase(text.find(gone), gone.size());
    }
    text = "; my settings\n" + text + "\n[Another program]\nKey=Value\n";
    WriteSettingsFile(text);
    LoadSettings();
    SetOption(Opt::JpegQuality, 90);
    SaveSettings();
    const std::string saved = FileText();
    EXPECT_EQ(Value("Options", "FutureOption"), "3");
    EXPECT_EQ(Value("Another program", "Key"), "Value");
    EXPECT_EQ(Value("Options", "JpegQuality"), "90");
    // rfind from position 0 returns 0 only when the saved text begins with the hand-written
    // comment.
    EXPECT_EQ(saved.rfind("; my settings\n", 0), 0u);
    EXPECT_EQ(Sections(saved), (std::vector<std::string>{"Ornim for Windows", "Options",
                                                          "Functions", "Filters",
                                                          "One keystroke retouch",
                                                          "Another program"}));
    // Our own keys keep their order around the stranger.
    std::vector<std::string> keys = KeysOf(saved, "Options");
    // With the unknown key taken out, the remaining keys match the canonical order, so the removed
    // TmpPath and ContactBold are written back in their places.
    keys.erase(std::find(keys.begin(), keys.end(), "FutureOption"));
    EXPECT_EQ(keys, ExpectedOptionKeys());
    const std::vector<std::string> functionKeys = KeysOf(saved, "Functions");
    ASSERT_EQ(functionKeys.size(), 27u);
    // Index 8 is Function7, because NFunctions comes first. Removing Function7 moved the following
    // text down one slot.
    EXPECT_EQ(functionKeys[8], "Function7");
    EXPECT_EQ(Value("Functions", "Function7"), "log(4*x+1,5)");  // the list closed up
}

// The shutdown write covers only the 17 keys from DlgX to C8Black. The line count stays the same
// and exactly three lines change, while AutoResize and JpegQuality keep their old lines.
TEST_F(Settings, ShutdownWritesOnlyItsKeys) {
    LoadSettings();
    std::string text = FileText();
    text += "[Extra]\nA=1\n";
    WriteSettingsFile(text);
    const std::vector<std::string> before = Lines(text);

    SetOption(Opt::DlgX, 123);
    SetOption(Opt::TBarRight, 0);
    SetOption(Opt::C8Black, 0);
    SetOption(Opt::AutoResize, 0);   // after the group: not written
    SetOption(Opt::JpegQuality, 22); // likewise
    SaveShutdownSettings();

    const std::vector<std::string> after = Lines(FileText());
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            changed.push_back(after[i]);
    EXPECT_EQ(changed, (std::vector<std::string>{"DlgX=123", "TBarRight=0", "C8Black=0"}));

    // Without a file it writes its own keys only.
    std::filesystem::remove(SettingsFilePath());
    // With no file, the shutdown write creates only the identification section and the Options
    // section with its group of keys.
    SaveShutdownSettings();
    const std::string fresh = FileText();
    EXPECT_EQ(Sections(fresh), (std::vector<std::string>{"Ornim for Windows", "Options"}));
    std::vector<std::string> group = ExpectedOptionKeys();
    group.resize(17);  // "DlgX" to "C8Black"
    EXPECT_EQ(KeysOf(fresh, "Options"), group);
}

// Without the full flag, the defaults command spares the dialog offsets, the toolbar flags,
// OpenType, the library names and all lists. It resets JpegQuality, the text record, and TmpPath,
// to "/scratch/" from TMPDIR. With the full flag, the offsets, the toolbar and the lists are reset
// too, but OpenType and Ctl3dV2 are still spared.
TEST_F(Settings, DefaultsCommandSparesPlacementAndLists) {
    ScopedEnv tmp("TMPDIR", "/scratch");
    SetOption(Opt::DlgX, 5);
    SetOption(Opt::BigDlgY, 6);
    SetOption(Opt::TBarCaption, 1);
    SetOption(Opt::TBarRight, 0);
    SetOption(Opt::OpenType, 3);
    SetOption(Opt::JpegQuality, 30);
    SetTextOption(TextOpt::Ctl3dV2, "OTHER.DLL");
    SetTextOption(TextOpt::TmpPath, "/x");
    NormalText().bold = 1;
    Functions().text[0] = "x*x";
    Filters()[2].bias = 9;
    Macros().macros[1].name = "mine";
    Macros().current = 4;

    SetDefaultSettings(false);
    EXPECT_EQ(GetOption(Opt::DlgX), 5);
    EXPECT_EQ(GetOption(Opt::BigDlgY), 6);
    EXPECT_EQ(GetOption(Opt::TBarCaption), 1);
    EXPECT_EQ(GetOption(Opt::TBarRight), 0);
    EXPECT_EQ(GetOption(Opt::OpenType), 3);
    EXPECT_EQ(GetTextOption(TextOpt::Ctl3dV2), "OTHER.DLL");
    EXPECT_EQ(Functions().text[0], "x*x");
    EXPECT_EQ(Filters()[2].bias, 9);
    EXPECT_EQ(Macros().macros[1].name, "mine");
    EXPECT_EQ(Macros().current, 4);
    EXPECT_EQ(GetOption(Opt::JpegQuality), 75);
    EXPECT_EQ(GetTextOption(TextOpt::TmpPath), "/scratch/");
    EXPECT_EQ(NormalText().bold, 0);

    SetDefaultSettings(true);
    EXPECT_EQ(GetOption(Opt::DlgX), 60);
    EXPECT_EQ(GetOption(Opt::TBarRight), 1);
    EXPECT_EQ(Functions().text[0], "x^2");
    EXPECT_EQ(Filters()[2].bias, 0);
    EXPECT_EQ(Macros().macros[1].name, "very dark+high contrast");
    EXPECT_EQ(Macros().current, 0);
    EXPECT_EQ(GetOption(Opt::OpenType), 3);
    EXPECT_EQ(GetTextOption(TextOpt::Ctl3dV2), "OTHER.DLL");
}

// SaveSettings writes the lists as they are stored in the file, not as they are in memory, and
// memory is reloaded from them, so the divisor goes back from 77 to 13. Only WriteFilterTable puts
// an edit into the file.
TEST_F(Settings, SaveAllCarriesTheStoredListsOver) {
    LoadSettings();
    // Edits in memory that their dialogs never stored are replaced.
    Filters()[0].divisor = 77;
    Macros().macros[2].name = "unsaved";
    Functions().text[1] = "unsaved";
    SaveSettings();
    EXPECT_EQ(Value("Filters", "Filter0Div"), "13");
    EXPECT_EQ(Filters()[0].divisor, 13);
    EXPECT_EQ(Value("One keystroke retouch", "KS2Name"), "dark+low contrast");
    EXPECT_EQ(Value("Functions", "Function1"), "x^1.5");

    // What a dialog stored does reach the file.
    Filters()[0].divisor = 77;
    ASSERT_TRUE(WriteFilterTable());
    SaveSettings();
    EXPECT_EQ(Value("Filters", "Filter0Div"), "77");
}

TEST_F(Settings, FunctionListClosesUpEmptySlots) {
    struct Case {
        std::string section;
        std::vector<std::string> expected;  // the first slots, then the count of slots checked
    };
    // Empty texts are skipped and later texts move down. A slot left unfilled gets "x^(1/n)",
    // where n is the slot number plus one, so slot 4 gives "x^(1/5)" and slot 19 gives "x^(1/20)".
    // When nothing is read, slot 0 is plain "x". The count is always 20.
    const Case cases[] = {
        // The fourth text empty: later texts move one slot lower; four read,
        // so slot 4 is formatted with 5.
        {"[Functions]\nNFunctions=5\nFunction0=a\nFunction1=b\nFunction2=c\nFunction3=\n"
         "Function4=d\n",
         {"a", "b", "c", "d", "x^(1/5)", "x^(1/6)"}},
        // "NFunctions" does not limit what is read.
        {"[Functions]\nNFunctions=5\nFunction0=a\nFunction19=z\n", {"a", "z", "x^(1/3)"}},
        // Nothing read: slot 0 is "x".
        {"[Functions]\n", {"x", "x^(1/2)", "x^(1/3)"}},
    };
    for (const Case& c : cases) {
        WriteSettingsFile(c.section);
        ReadFunctionList();
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(Functions().text[i], c.expected[i]) << c.section << " slot " << i;
        EXPECT_EQ(Functions().text[19], "x^(1/20)") << c.section;
        EXPECT_EQ(Functions().count, 20);
    }
}

TEST_F(Settings, SelectedFunctionSlotsStayInsideTheList) {
    // FunctionR=25 and FunctionG=-3 lie outside 0..19, so both become 0, while 19 is kept. The
    // preset 4 shows that a bad value resets the selection instead of leaving the old one. A
    // missing UseFunctionR reads as 1.
    WriteSettingsFile("[Functions]\nFunctionR=25\nFunctionG=-3\nFunctionB=19\nUseFunctionG=0\n");
    Functions().selected[0] = 4;
    ReadFunctionList();
    EXPECT_EQ(Functions().selected[0], 0);
    EXPECT_EQ(Functions().selected[1], 0);
    EXPECT_EQ(Functions().selected[2], 19);
    EXPECT_EQ(Functions().use[0], 1);
    EXPECT_EQ(Functions().use[1], 0);

    // Written back in its layout.
    Functions().selected[2] = 7;
    ASSERT_TRUE(WriteFunctionList());
    EXPECT_EQ(Value("Functions", "NFunctions"), "20");
    EXPECT_EQ(Value("Functions", "FunctionB"), "7");
    EXPECT_EQ(Value("Functions", "Function19"), "x^(1/20)");
}

TEST_F(Settings, FilterSpecParsing) {
    struct Case {
        const char* text;
        int count;
        std::vector<int> first;  // the first coefficients afterwards
    };
    // ParseFilterSpec returns how many numbers it read and stops at the first text that is not a
    // number. Blanks may come before a number but not before a comma, and 70000 wraps to 4464.
    // Entries past the count are left untouched, which is why they stay at the zero they were
    // initialised with.
    const Case cases[] = {
        {"1,2,3", 3, {1, 2, 3, 0}},
        {"1, 2", 2, {1, 2, 0}},         // blanks before a number are allowed
        {"1 ,2", 1, {1, 0}},            // not before the comma
        {"-5,+3,70000", 3, {-5, 3, 4464}},
        {"x,1", 0, {0, 0}},
        {"", 0, {0}},
        {"7,", 1, {7, 0}},
    };
    for (const Case& c : cases) {
        std::array<int, 25> m{};
        EXPECT_EQ(ParseFilterSpec(c.text, m), c.count) << c.text;
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(m[i], c.first[i]) << c.text << " at " << i;
    }
    std::string thirty;
    for (int i = 1; i <= 30; ++i)
        thirty += std::to_string(i) + ",";
    std::array<int, 25> m{};
    // Of thirty numbers only the first 25 are read, one for each matrix entry.
    EXPECT_EQ(ParseFilterSpec(thirty, m), 25);
    EXPECT_EQ(m[24], 25);
    EXPECT_EQ(FormatFilterSpec(m), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25");
}

TEST_F(Settings, FilterTableReadsOverAFreshIdentity) {
    // The table is reset to identity filters before it is read. The name is cut to 14 characters
    // and a zero divisor becomes 1. A short spec overwrites only the first entries, so the centre
    // entry 12 keeps its 1.
    WriteSettingsFile("[Filters]\n"
                      "Filter0Name=A very long filter name\n"
                      "Filter0Div=0\n"       // would divide by zero
                      "Filter0R=0\n"
                      "Filter0Spec=9,9\n"    // the rest of the identity stays
                      "Filter1Bias=-300\n"); // out of range: used as it is
    // "before" is overwritten with an empty name, which shows that the reset covers entries the
    // file does not mention.
    Filters()[5].name = "before";
    ReadFilterTable();
    const FilterSpec& f0 = Filters()[0];
    EXPECT_EQ(f0.name, "A very long fi");
    EXPECT_EQ(f0.divisor, 1);
    EXPECT_EQ(f0.useRed, 0);
    EXPECT_EQ(f0.useGreen, 1);
    EXPECT_EQ(f0.matrix[0], 9);
    EXPECT_EQ(f0.matrix[1], 9);
    EXPECT_EQ(f0.matrix[12], 1);
    EXPECT_EQ(Filters()[1].bias, -300);
    // A missing entry is a nameless identity filter.
    EXPECT_EQ(Filters()[5].name, "");
    EXPECT_EQ(Filters()[5].colorFlag, 1);
    EXPECT_EQ(FormatFilterSpec(Filters()[5].matrix), FormatFilterSpec(FilterSpec{}.matrix));

    // The dialog's "Defaults" restores the nine named filters only.
    Filters()[12].bias = 4;
    // Only the nine named filters, at indices 0 to 8, are restored, so the change to filter 12
    // survives.
    RestoreNamedFilterDefaults();
    EXPECT_EQ(Filters()[0].name, "Smooth");
    EXPECT_EQ(Filters()[1].divisor, 100);
    EXPECT_EQ(Filters()[1].matrix[12], 44);
    EXPECT_EQ(Filters()[12].bias, 4);
}

TEST_F(Settings, MacroTableReading) {
    // The name is cut to 25 characters and parameters are not range-checked. An unknown code (14)
    // leaves the step as it was. Oper3=4 makes the step kOpHsv, but with only Param1 given,
    // parameters 0 and 2 keep 1 and 3.
    WriteSettingsFile("[One keystroke retouch]\n"
                      "KSCurrent=3\n"
                      "KS3Name=" + std::string(30, 'n') + "\n"
                      "KS3Oper0=3\nKS3Oper0Param0=999\n"  // no range check on parameters
                      "KS3Oper2=14\nKS3Oper2Param0=5\n"   // unknown code: step unchanged
                      "KS3Oper3=4\nKS3Oper3Param1=-7\n"   // missing parameters keep theirs
                      "KS5Oper0=-1\n");
    // These steps are preset so that what survives the read can be seen.
    Macros().macros[3].steps[2] = MacroStep{kOpLog, {12, 0, 0}};
    Macros().macros[3].steps[3] = MacroStep{kOpGamma, {1, 2, 3}};
    ReadMacroTable();
    const Macro& m = Macros().macros[3];
    EXPECT_EQ(Macros().current, 3);
    EXPECT_EQ(m.name, std::string(25, 'n'));
    EXPECT_EQ(m.steps[0].code, kOpContrast);
    EXPECT_EQ(m.steps[0].param[0], 999);
    EXPECT_EQ(m.steps[2].code, kOpLog);
    EXPECT_EQ(m.steps[2].param[0], 12);
    EXPECT_EQ(m.steps[3].code, kOpHsv);
    EXPECT_EQ(m.steps[3].param[0], 1);
    EXPECT_EQ(m.steps[3].param[1], -7);
    EXPECT_EQ(m.steps[3].param[2], 3);
    EXPECT_EQ(Macros().macros[5].name, "Not defined");

    // An index outside the table is not taken.
    for (const char* bad : {"17", "-1", "99"}) {
        WriteSettingsFile(std::string("[One keystroke retouch]\nKSCurrent=") + bad + "\n");
        ReadMacroTable();
        EXPECT_EQ(Macros().current, 3) << bad;
    }

    // The current macro survives a restart.
    LoadSettings();
    Macros().current = 3;
    ASSERT_TRUE(WriteMacroTable());
    LoadSettings();
    // LoadSettings puts the lists back at their defaults, so current reads 0 until ReadMacroTable
    // takes 3 from the file.
    EXPECT_EQ(Macros().current, 0);  // a load leaves the lists at their defaults
    ReadMacroTable();
    EXPECT_EQ(Macros().current, 3);
}

TEST_F(Settings, MacroOperationTables) {
    EXPECT_STREQ(MacroOpName(0), "No operation");
    EXPECT_STREQ(MacroOpName(9), "Image filter");
    EXPECT_EQ(MacroParamCount(kOpGamma), 3);
    EXPECT_EQ(MacroParamCount(kOpContrast), 1);
    // An unknown code has no parameters.
    EXPECT_EQ(MacroParamCount(14), 0);
    // Gamma 150 leaves Contrast's range; 30 stays inside.
    EXPECT_FALSE(MacroParamInRange(kOpContrast, 0, 150));
    EXPECT_TRUE(MacroParamInRange(kOpContrast, 0, 30));
    EXPECT_TRUE(MacroParamInRange(kOpHsv, 0, -359));
    EXPECT_FALSE(MacroParamInRange(kOpHsv, 1, -300));
    EXPECT_TRUE(MacroParamInRange(kOpHsv, 2, 255));
    // Contrast has a single parameter, so index 1 is never in range.
    EXPECT_FALSE(MacroParamInRange(kOpContrast, 1, 0));
    EXPECT_EQ(MacroReplacement(kOpGamma), 0);
}

TEST_F(Settings, DisplayClassDecidesQuantizingDefaults) {
    struct Case {
        bool hasPalette;
        int bits;
        const char* forced;
        DisplayClass expected;
        int needQuantize;
        int sysPalette;
    };
    // Display hardware with a palette is classed as palette. Without one, 4 bits is classed as low
    // colour and 8 bits or more as true colour. ORNIM_DISPLAY forces the class with "palette",
    // "16" or "true", and an unknown value is ignored. Palette and low colour both set
    // NeedQuantizeRead, but only low colour sets UseSysPalette.
    const Case cases[] = {
        {true, 8, nullptr, DC_PALETTE, 1, 0},
        {false, 4, nullptr, DC_LOW_COLOR, 1, 1},
        {false, 8, nullptr, DC_TRUE_COLOR, 0, 0},
        {false, 24, nullptr, DC_TRUE_COLOR, 0, 0},
        {false, 24, "palette", DC_PALETTE, 1, 0},
        {false, 24, "16", DC_LOW_COLOR, 1, 1},
        {true, 8, "true", DC_TRUE_COLOR, 0, 0},
        {true, 8, "other", DC_PALETTE, 1, 0},
    };
    for (const Case& c : cases) {
        platform::Console().screen.hasPalette = c.hasPalette;
        platform::Console().screen.bitsPerPixel = c.bits;
        if (c.forced)
            ::setenv("ORNIM_DISPLAY", c.forced, 1);
        else
            ::unsetenv("ORNIM_DISPLAY");
        ClassifyDisplay();
        EXPECT_EQ(GetDisplayClass(), c.expected) << c.bits << " " << (c.forced ? c.forced : "");
        EXPECT_EQ(IsPaletteDisplay(), c.expected == DC_PALETTE);
        EXPECT_EQ(IsLowColorDisplay(), c.expected == DC_LOW_COLOR);
        EXPECT_EQ(IsTrueColorDisplay(), c.expected == DC_TRUE_COLOR);
        SetDefaultSettings(false);
        EXPECT_EQ(GetOption(Opt::NeedQuantizeRead), c.needQuantize);
        EXPECT_EQ(GetOption(Opt::UseSysPalette), c.sysPalette);
    }
}

TEST_F(Settings, SettersWithEffects) {
    SettingsHooks h;
    h.runQuantizingCheck = [] { effects.push_back("check"); };
    h.setImageUndo = [](bool on) { effects.push_back(on ? "undo on" : "undo off"); };
    h.layOutWindow = [] { effects.push_back("layout"); };
    h.setFrameThickness = [](bool thick) { effects.push_back(thick ? "thick" : "thin"); };
    h.showScrollBars = [](bool show) { effects.push_back(show ? "bars" : "no bars"); };
    h.toolbarTimerAvailable = [] { return toolbarTimer != 0; };
    SetSettingsHooks(h);

    // The two AutoQuantize calls give one "check" and the two AutoResize calls give one "layout".
    // JpegQuality has no hook, so five effects in all.
    ChangeOption(Opt::AutoQuantize, 0);
    ChangeOption(Opt::AutoQuantize, 1);
    ChangeOption(Opt::EnableUndo, 0);
    ChangeOption(Opt::AutoResize, 0);
    ChangeOption(Opt::AutoResize, 1);
    ChangeOption(Opt::ThickAreaFrame, 0);
    ChangeOption(Opt::ShowSBars, 0);
    ChangeOption(Opt::JpegQuality, 60);
    EXPECT_EQ(effects, (std::vector<std::string>{"check", "undo off", "layout", "thin", "no bars"}));
    EXPECT_EQ(GetOption(Opt::EnableUndo), 0);
    EXPECT_EQ(GetOption(Opt::JpegQuality), 60);

    toolbarTimer = 1;
    ChangeOption(Opt::ShowToolBarLegend, 0);
    EXPECT_TRUE(boxes.shown().empty());
    toolbarTimer = 0;
    // When no timer is available, the legend is still switched on, but a box explains that it will
    // not be displayed. When a timer is available, no box appears.
    ChangeOption(Opt::ShowToolBarLegend, 1);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "Toolbar timer is not available, toolbar legends will not be displayed"}));
    EXPECT_EQ(GetOption(Opt::ShowToolBarLegend), 1);
    toolbarTimer = 1;

    // A load applies only the frame thickness.
    effects.clear();
    // Of the three keys, the load runs only the frame-thickness hook. Scroll bars and undo are
    // stored without calling their hooks.
    WriteSettingsFile(kIdent + "[Options]\nThickAreaFrame=0\nShowSBars=0\nEnableUndo=0\n");
    LoadSettings();
    EXPECT_EQ(effects, (std::vector<std::string>{"thin"}));
}

TEST_F(Settings, StoreWidthsAndRanges) {
    struct Case {
        Opt option;
        int in;
        int out;
    };
    // OpenType accepts 1..14 and SaveType 1..12, and anything else becomes 1. Colour bytes wrap,
    // so 256 gives 0 and -1 gives 255. DlgX is 16-bit, so 40000 - 65536 = -25536. JpegQuality is
    // stored unclamped.
    const Case cases[] = {
        {Opt::OpenType, 14, 14},   {Opt::OpenType, 15, 1},   {Opt::OpenType, 0, 1},
        {Opt::SaveType, 12, 12},   {Opt::SaveType, 13, 1},   {Opt::SaveType, -1, 1},
        {Opt::CBackR, 256, 0},     {Opt::ContaBackB, -1, 255}, {Opt::DlgX, 40000, -25536},
        {Opt::JpegQuality, 500, 500},
    };
    for (const Case& c : cases) {
        SetOption(c.option, c.in);
        EXPECT_EQ(GetOption(c.option), c.out) << OptionKey(c.option) << " " << c.in;
    }
    EXPECT_EQ(OptionLimits(Opt::PosMode).low, 105);
    EXPECT_EQ(OptionLimits(Opt::PosMode).high, 110);
    EXPECT_STREQ(TextOptionKey(TextOpt::Ctl3d32), "CTL3D32");
    SetTextOption(TextOpt::Ctl3dV2, std::string(80, 'v'));
    EXPECT_EQ(GetTextOption(TextOpt::Ctl3dV2).size(), 49u);
    SetBackgroundColorSetting(MakeColor(1, 2, 3));
    EXPECT_EQ(GetOption(Opt::CBackR), 1);
    EXPECT_EQ(GetOption(Opt::CBackB), 3);
    SetContactBackgroundSetting(MakeColorRef(4, 5, 6));
    EXPECT_EQ(GetOption(Opt::ContaBackR), 4);
    EXPECT_EQ(GetContactBackgroundSetting(), MakeColorRef(4, 5, 6));
}

TEST_F(Settings, DialogsPlacedAtTheirOffsetsOnTheScreen) {
    auto& console = platform::Console();
    console.screen.width = 1024;
    console.screen.height = 768;
    const platform::WindowId mainWindow = 101, dialog = 202;
    SetMainWindow(mainWindow);
    struct Case {
        platform::WindowRect main;
        int dx, dy;
        bool large;
        int x, y;
    };
    // A dialog goes to the main window's corner plus the offsets, 100 + 60 = 160 and 50 + 60 =
    // 110. Negative results become 0. Past the screen's edge, the dialog is pulled back to 1024 -
    // 200 = 824 and 768 - 200 = 568.
    const Case cases[] = {
        {{100, 50, 500, 450}, 60, 60, false, 160, 110},
        {{100, 50, 500, 450}, 40, 40, true, 140, 90},
        {{-300, -200, 100, 100}, 60, 60, false, 0, 0},     // kept off negative co-ordinates
        {{900, 700, 1000, 760}, 60, 60, false, 824, 568},   // kept inside the screen
    };
    for (const Case& c : cases) {
        console.windowRects[mainWindow] = c.main;
        console.windowRects[dialog] = {0, 0, 200, 200};
        SetOption(c.large ? Opt::BigDlgX : Opt::DlgX, c.dx);
        SetOption(c.large ? Opt::BigDlgY : Opt::DlgY, c.dy);
        c.large ? PlaceLargeDialog(dialog) : PlaceSmallDialog(dialog);
        const platform::WindowRect r = console.windowRects[dialog];
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.Width(), 200);
        EXPECT_EQ(r.Height(), 200);
    }

    console.windowRects[mainWindow] = {100, 50, 500, 450};
    console.windowRects[dialog] = {70, 300, 270, 500};
    // The offset stored is the dialog's corner minus the main window's, 70 - 100 = -30 and 300 -
    // 50 = 250.
    RememberSmallDialogPos(dialog);
    EXPECT_EQ(GetOption(Opt::DlgX), -30);
    EXPECT_EQ(GetOption(Opt::DlgY), 250);
    RememberLargeDialogPos(dialog);
    EXPECT_EQ(GetOption(Opt::BigDlgX), -30);
    EXPECT_EQ(GetOption(Opt::BigDlgY), 250);
    // Clearing the main window keeps window 101 from reaching later tests.
    SetMainWindow(0);
}

TEST_F(Settings, ControlsLibraryNamesReadBeforeTheLoad) {
    WriteSettingsFile("[Options]\nCTL3DV2=MY3D.DLL\n");
    // The library names are read even from a file without an identification section. Ctl3d32 is
    // absent there, so it keeps the value the fixture set.
    ReadCtl3dSettings();
    EXPECT_EQ(GetTextOption(TextOpt::Ctl3dV2), "MY3D.DLL");
    EXPECT_EQ(GetTextOption(TextOpt::Ctl3d32), "CTL3D32.DLL");
}

// With a directory in the file's place, the load falls back to the defaults and both saves quietly
// do nothing. The values in memory and the directory are kept, and no box is shown.
TEST_F(Settings, UnwritableFileIsNotReported) {
    // A directory in the file's place: nothing can be read or written.
    std::filesystem::create_directories(SettingsFilePath() + "/blocked");
    SetOption(Opt::JpegQuality, 20);
    LoadSettings();
    EXPECT_EQ(GetOption(Opt::JpegQuality), 75);
    SetOption(Opt::DlgX, 3);
    SaveShutdownSettings();
    SaveSettings();
    EXPECT_EQ(GetOption(Opt::DlgX), 3);
    EXPECT_TRUE(std::filesystem::is_directory(SettingsFilePath() + "/blocked"));
    EXPECT_TRUE(boxes.shown().empty());
}

// A file of ours larger than Profile::kMaxFileBytes is treated like a missing one for its values,
// and one box names the path. Every later write is refused, so the file stays byte for byte, and
// no further box appears.
TEST_F(Settings, FileOfOursTooLargeToReadIsNeverReplaced) {
    // Ours, with options of its own and a section grown past what is read.
    const std::string text = kIdent + "[Options]\nJpegQuality=40\n[Big]\n" +
                             std::string(Profile::kMaxFileBytes, ';') + "\n";
    WriteSettingsFile(text);
    SetOption(Opt::JpegQuality, 20);
    LoadSettings();
    EXPECT_EQ(GetOption(Opt::JpegQuality), 75);  // the defaults, as for no file
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find(SettingsFilePath()), std::string::npos);
    EXPECT_NE(boxes.shown()[0].text.find("cannot be read"), std::string::npos);

    // No write of any kind replaces it, and none says more.
    SaveShutdownSettings();
    SaveSettings();
    EXPECT_FALSE(WriteFunctionList());
    EXPECT_FALSE(WriteFilterTable());
    EXPECT_FALSE(WriteMacroTable());
    EXPECT_TRUE(FileText() == text);
    EXPECT_EQ(boxes.shown().size(), 1u);
}

// The settings path is a relative link. Every kind of save must change the file it points to,
// while keeping the link, the target's owner-only permissions and a directory with no temporary
// file left in it.
TEST_F(Settings, SavesThroughALinkKeepTheLink) {
    namespace fs = std::filesystem;
    // ornim.ini links to a file elsewhere, by a relative path.
    const fs::path ini = SettingsFilePath();
    const fs::path elsewhere = ini.parent_path() / "kept" / "real.ini";
    fs::create_directories(elsewhere.parent_path());
    const std::string start = kIdent + "[Mine]\nKey=1\n";
    testutil::WriteFile(elsewhere.string(), std::vector<std::uint8_t>(start.begin(), start.end()));
    fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("kept/real.ini", ini);

    LoadSettings();
    SetOption(Opt::JpegQuality, 44);
    SaveSettings();
    SetOption(Opt::DlgX, 7);
    SaveShutdownSettings();
    ASSERT_TRUE(WriteFunctionList());

    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(fs::read_symlink(ini), "kept/real.ini");
    EXPECT_EQ(Value("Options", "JpegQuality"), "44");
    EXPECT_EQ(Value("Options", "DlgX"), "7");
    EXPECT_EQ(Value("Mine", "Key"), "1");
    EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left anywhere.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.parent_path()),
                            fs::directory_iterator()), 1);
    // The fixture clears only the settings path, so the target's directory is removed here.
    fs::remove(ini);
    fs::remove_all(elsewhere.parent_path());
}

TEST_F(Settings, ListBuffers) {
    // Allocation reserves room for 255 characters in each function text and 15 in each filter
    // name. Freeing empties the lists until the next read fills them again.
    EXPECT_TRUE(AllocateListBuffers());
    EXPECT_GE(Functions().text[0].capacity(), 255u);
    EXPECT_GE(Filters()[0].name.capacity(), 15u);
    FreeListBuffers();
    EXPECT_TRUE(Functions().text[0].empty());
    // The lists work again after the next read.
    ReadFunctionList();
    EXPECT_EQ(Functions().text[0], "x");
}

} // namespace
