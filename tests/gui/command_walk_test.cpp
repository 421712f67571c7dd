// Every command a person can give, in the real window: each item of the
// menu bar, each toolbar button (left and right button) and each key of the
// accelerator table, without a picture, with a true-colour and a palette
// picture, and with an undo step and a selection area (defined, or floating).
// An enabled command must show something (a dialog, a file dialog, a
// message, the help) or change the picture, the area, the window, the
// options, the settings file, the picture's file or the clipboard; one that
// does nothing at all is named. Every dialog met on the way, and the ones
// its buttons open, has a help page: its Help button and F1 open the same
// topic, the help file holds it, and the dialogs with a known topic open
// that one.
// (The walk ends with File > Exit really ending the program: this file
// stays alone in its executable.)
#include "viewer_fixture.h"

#include "app/edit/capture.h"
#include "app/edit/selection.h"
#include "app/window/dialog_templates.h"
#include "app/window/display.h"
#include "app/window/full_screen.h"
#include "app/window/help.h"
#include "app/window/toolbar.h"
#include "batch/batch_list.h"
#include "batch/batch_source.h"
#include "image/packed_dib.h"
#include "platform/qt/qt_help.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"
#include "resources/menus.h"
#include "services/longop.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

using viewertest::ViewerTest;

// The display the program sees, set before the toolkit starts.
const bool kTrueColorDisplay = [] { return ::setenv("ORNIM_DISPLAY", "true", 1) == 0; }();

// What opens a dialog from within another.
using platform::qt::DialogView;
const std::pair<std::string, void (*)(DialogView&)> kSubDialogs[] = {
    {"Macro Retouch Setup", [](DialogView& d) { d.Click(102); }},        // Rename macro retouch
    {"Image Filter Control Panel", [](DialogView& d) { d.Click(107); }}, // Rename Filter
    {"Interactive RGB Control Panel",
     [](DialogView& d) { // the red curve from a function: edit its definition
         d.Click(105);
         if (!d.Checked(111))
             d.Click(111);
         d.Choose(109, 0);
         d.Click(110);
     }},
};

enum class State { NoPicture, TrueColour, Palette, Selected, Floating };
const char* Name(State s) {
    switch (s) {
    case State::NoPicture:
        return "without a picture";
    case State::TrueColour:
        return "with a true-colour picture";
    case State::Palette:
        return "with a palette picture";
    case State::Selected:
        return "with an edited true-colour picture and a selection area";
    case State::Floating:
        return "with an edited palette picture and a floating area";
    }
    return "";
}

// One way to give a command.
struct Way {
    enum Kind { Menu, Button, RightButton, Key } kind;
    int command = 0;
    int button = 0;              // toolbar buttons
    int key = 0, modifiers = 0;  // keys
    std::string label;
};

std::vector<Way> AllWays() {
    std::vector<Way> ways;
    for (const platform::MenuEntry& e : resources::kMainMenuEntries)
        if (e.id != 0 && !(e.flags & platform::MenuPopup))
            ways.push_back({Way::Menu, e.id, 0, 0, 0, std::string("menu item ") + e.text});
    for (int i = 0; i < kToolbarButtons; ++i)
        ways.push_back({Way::Button, ToolbarButtonAt(i).command, i, 0, 0,
                        std::string("toolbar button \"") + ToolbarButtonAt(i).legend + "\""});
    for (int i : {0, 1, 29})
        ways.push_back({Way::RightButton, 0, i, 0, 0,
                        std::string("right button of \"") + ToolbarButtonAt(i).legend + "\""});
    for (const platform::AccelEntry& a : resources::kMainAccel) {
        // Ctrl+X is meant to do nothing, and with a picture that fits the
        // window the scroll keys have nowhere to go.
        const int c = a.command;
        if (c == cmd::kNoOperation || (c >= cmd::kPageUp && c <= cmd::kLineRight) ||
            c == cmd::kPageDown)
            continue;
        ways.push_back({Way::Key, c, 0, a.key, int(a.modifiers),
                        "key " + std::to_string(a.key) + " with modifiers " +
                            std::to_string(a.modifiers) + " (command " + std::to_string(c) + ")"});
    }
    return ways;
}

// Everything a command may change that a person could notice.
struct Look {
    bool hasImage = false;
    int width = 0, height = 0, colors = 0;
    std::uint64_t pixels = 0;
    bool undo = false, changed = false;
    ColorValue background = 0;
    int backgroundIndex = 0;
    bool selection = false, detached = false;
    std::vector<int> selectionRect;
    std::uint64_t area = 0;
    std::string title;
    std::vector<int> geometry;
    bool iconic = false, fullScreen = false, toolbarCollapsed = false, toolbarLeft = false;
    int jpegPicture = 0;
    std::vector<int> options;
    std::vector<std::uint8_t> settingsFile, clipboard;
    long long pictureFileTime = 0;
    bool help = false;
    int helpContext = -1;

    bool operator==(const Look&) const = default;
};

class CommandWalkTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(kTrueColorDisplay);
        SetOption(Opt::EnableUndo, 1);
        SetOption(Opt::JpegDecompressionSetup, 0);
        platform::qt::ResetDialogRecord();
        DestroyToolbar();
        ASSERT_TRUE(CreateToolbar(false, false));
        MarkToolbarStarted();
        ShowToolbar();
        driver->PumpUntilIdle();
        // Dialogs of the toolkit itself (the printer's) are closed as a
        // person would who changed nothing, and named.
        closer.setInterval(30);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || qobject_cast<QMessageBox*>(w) || qobject_cast<QFileDialog*>(w) ||
                std::strcmp(w->metaObject()->className(), "QDialog") == 0)
                return;
            toolkitDialogs.push_back(w->windowTitle().toStdString());
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
        });
        closer.start();
        for (int i = 0; i < int(Opt::Count); ++i)
            baseline.push_back(GetOption(Opt(i)));
        trueColour = dir.File("colour.bmp");
        guitest::WriteBmp(trueColour, 24, 16, 24, {},
                          [](int x, int y) { return MakeColor(x * 9, y * 13, 77); });
        palette = PalettePicture("palette.bmp", 24, 16);
        // A picture of its own on the clipboard, so that Copy and Cut show.
        DIBImage mark;
        ASSERT_NE(mark.Create(3, 2, true, nullptr, 0, 0), 0);
        clipboardMark = CreatePackedDib(mark);
    }
    void TearDown() override {
        closer.stop();
        ViewerTest::TearDown();
    }

    // The state before each command: the same options, the picture read
    // anew, nothing selected, no help and no full-screen view.
    void Prepare(State state) {
        if (IsFullScreenShown())
            LeaveFullScreen();
        platform::Current().KillTimer(Main(), kCaptureTimer);
        if (platform::Current().IsIconic(Main()))
            platform::Current().ShowWindow(Main(), platform::ShowRestore);
        platform::Current().CloseHelp();
        DiscardSelection();
        for (int i = 0; i < int(Opt::Count); ++i)
            SetOption(Opt(i), baseline[std::size_t(i)]);
        SetImageChanged(false);
        if (state == State::NoPicture) {
            CurrentImage().Clear();
            SetCurrentFilePath("UNTITLED");
            PlaceWindow();
        } else {
            const bool colour = state == State::TrueColour || state == State::Selected;
            ASSERT_TRUE(Open(colour ? trueColour : palette));
            if (state == State::Selected || state == State::Floating) {
                // An undo step to take back, and an area on the picture.
                CurrentImage().undoEnabled = true;
                ASSERT_TRUE(driver->ChooseMenuItem(Main(), cmd::kNegative));
                driver->PumpUntilIdle();
                SetImageChanged(false);
                SetSelectionRect(2, 3, 9, 8);
                StartAreaTimer(false);
                if (state == State::Floating) {
                    ASSERT_TRUE(DetachSelection(false));
                }
                driver->PumpUntilIdle();
                ASSERT_TRUE(IsSelectionDefined());
            }
        }
        if (IsToolbarCollapsed() || !IsToolbarShown()) {
            DestroyToolbar();
            ASSERT_TRUE(CreateToolbar(false, false));
            MarkToolbarStarted();
            ShowToolbar();
        }
        platform::Current().SetClipboardPicture(clipboardMark, false);
        driver->PumpUntilIdle();
    }

    Look See() {
        Look l;
        DIBImage& image = CurrentImage();
        l.hasImage = image.HasImage();
        if (l.hasImage) {
            l.width = image.Width();
            l.height = image.Height();
            l.colors = image.GetNumColors();
            l.pixels = Hash(image);
            l.background = image.GetBackgroundColor();
            l.backgroundIndex = image.GetBackgroundIndex();
        }
        l.undo = image.HasUndo();
        l.changed = IsImageChanged();
        l.selection = IsSelectionDefined();
        l.detached = IsSelectionDetached();
        const Rect r = GetSelectionRect();
        l.selectionRect = {r.left, r.top, r.right, r.bottom};
        if (l.detached && AreaImage().HasImage())
            l.area = Hash(AreaImage()) ^ std::uint64_t(AreaImage().Width()) << 48;
        l.title = driver->Title(Main());
        const platform::WindowRect g = driver->WindowGeometry(Main());
        l.geometry = {g.left, g.top, g.right, g.bottom};
        l.iconic = platform::Current().IsIconic(Main());
        l.fullScreen = IsFullScreenShown();
        l.toolbarCollapsed = IsToolbarCollapsed();
        l.toolbarLeft = IsToolbarLeft();
        l.jpegPicture = ToolbarJpegSetPicture();
        for (int i = 0; i < int(Opt::Count); ++i)
            l.options.push_back(GetOption(Opt(i)));
        l.settingsFile = testutil::ReadFile(SettingsFilePath());
        platform::Current().GetClipboardPicture(l.clipboard);
        struct stat st {};
        const std::string& file = l.hasImage && l.colors ? palette : trueColour; // as opened
        if (::stat(file.c_str(), &st) == 0)
            l.pictureFileTime = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
        const platform::qt::HelpWindowState help = platform::qt::CurrentHelpWindow();
        l.help = help.shown;
        l.helpContext = help.shown ? help.context : -1;
        return l;
    }

    // A toolbar button or key whose command has a greyed menu item does
    // nothing, as the menu item shows.
    // The pixels as colours (a palette picture's through its table).
    static std::uint64_t Hash(DIBImage& image) {
        const bool trueColour = image.IsTrueColor();
        std::vector<RgbQuad> table(256);
        if (!trueColour)
            image.CopyColorTableTo(table.data());
        std::uint64_t h = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                ColorValue c = image.GetPixelColor(x, y);
                if (!trueColour) {
                    const RgbQuad q = table[std::size_t(image.GetPixelIndex(x, y) & 255)];
                    c = MakeColor(q.red, q.green, q.blue);
                }
                h = h * 1099511628211ull + c;
            }
        return h;
    }

    bool Enabled(const Way& w, int command) {
        if ((w.kind == Way::Button || w.kind == Way::RightButton) &&
            IsToolbarButtonDisabled(w.button))
            return false;
        const platform::qt::MenuItemState item = driver->MenuItem(Main(), command);
        return !item.found || item.enabled;
    }

    // Each dialog met: its caption, and the topics its Help button and F1
    // opened (-1: none; no Help button: not asked).
    struct Met {
        bool hasHelp = false;
        int button = -1, f1 = -1;
    };

    void QueueDialogScripts() {
        platform::qt::ResetDialogRecord();
        platform::qt::ResetFileDialogRecord();
        for (int i = 0; i < 4; ++i)
            platform::qt::ScriptDialog([this](platform::qt::DialogView& d) {
                const std::string caption = d.Caption();
                if (!met.count(caption)) {
                    Met m;
                    m.hasHelp = d.Has(998);
                    if (m.hasHelp) {
                        d.Click(998);
                        d.Pause(20);
                        m.button = HelpShown();
                        d.PressF1();
                        d.Pause(20);
                        m.f1 = HelpShown();
                    }
                    met[caption] = m;
                    // Dialogs opened from this one meet the next script.
                    for (const auto& [parent, open] : kSubDialogs)
                        if (caption == parent)
                            open(d);
                }
                if (d.IsOpen())
                    d.PressEscape();
            });
        for (int i = 0; i < 2; ++i)
            platform::qt::ScriptFileDialog([](platform::qt::FileDialogView& d) { d.Cancel(); });
    }
    static int HelpShown() {
        const platform::qt::HelpWindowState h = platform::qt::CurrentHelpWindow();
        const int context = h.shown ? h.context : -1;
        platform::Current().CloseHelp();
        return context;
    }

    void Give(const Way& w) {
        switch (w.kind) {
        case Way::Menu:
            ASSERT_TRUE(driver->ChooseMenuItem(Main(), w.command)) << w.label;
            break;
        case Way::Button:
        case Way::RightButton: {
            int x = 0, y = 0;
            ToolbarButtonOrigin(w.button, x, y);
            driver->Click(ToolbarWindow(), x + kToolbarButtonWidth / 2,
                          y + kToolbarButtonHeight / 2, w.kind == Way::RightButton);
            break;
        }
        case Way::Key:
            driver->PressKey(Main(), w.key, unsigned(w.modifiers));
            break;
        }
        driver->PumpUntilIdle();
    }

    // Runs every enabled way in `state`; the labels of those that did
    // nothing.
    std::vector<std::string> Walk(State state) {
        std::vector<std::string> silent;
        for (const Way& w : AllWays()) {
            Prepare(state);
            if (::testing::Test::HasFatalFailure())
                return silent;
            const int command = w.kind == Way::RightButton ? (w.button == 0   ? cmd::kReopen
                                                              : w.button == 1 ? cmd::kSave
                                                                              : 0)
                                                           : w.command;
            if (!Enabled(w, command))
                continue;
            // Ctrl+K runs the macro on the picture; without one it has
            // nothing to work on (and no menu item to grey).
            if (command == cmd::kRunMacro && state == State::NoPicture)
                continue;
            // Position keys: start from another placement than theirs.
            if (command >= cmd::kPosSame && command <= cmd::kPosCentre)
                SetOption(Opt::PosMode, command == cmd::kPosLeftTop ? cmd::kPosCentre
                                                                    : cmd::kPosLeftTop);
            // Reopen reads the file again: it has changed meanwhile.
            const std::string reopened =
                state == State::Palette || state == State::Floating ? palette : trueColour;
            std::vector<std::uint8_t> file;
            if (command == cmd::kReopen && state != State::NoPicture) {
                file = testutil::ReadFile(reopened);
                guitest::WriteBmp(reopened, 5, 7, 24, {}, [](int, int) { return 0u; });
            }
            // Load all reads what differs from the options in memory;
            // Default resets an option changed from its default.
            if (command == cmd::kLoadSettings || command == cmd::kDefaultSettings) {
                SetOption(Opt::JpegQuality, 43);
                SaveSettings();
                SetOption(Opt::JpegQuality, 42);
            }
            // Exit with a changed picture asks first; the driver answers
            // Cancel, which keeps the program running (the last test lets
            // it end).
            if (command == cmd::kExit) {
                MarkChanged();
            }
            const Look before = See();
            QueueDialogScripts();
            const std::size_t boxes = driver->Boxes().size();
            toolkitDialogs.clear();
            Give(w);
            if (::testing::Test::HasFatalFailure())
                return silent;
            // Capture: the window went out of the way; capture now rather
            // than after the delay.
            if (platform::Current().IsIconic(Main()) && captureSeen.insert(command).second) {
                platform::Current().KillTimer(Main(), kCaptureTimer);
                CaptureByCommand();
                driver->PumpUntilIdle();
            }
            const bool shown = !platform::qt::DialogsShown().empty() ||
                               !platform::qt::FileDialogsShown().empty() ||
                               driver->Boxes().size() != boxes || !toolkitDialogs.empty();
            if (!shown && See() == before)
                silent.push_back(w.label);
            if (!file.empty())
                testutil::WriteFile(reopened, file);
            platform::qt::ResetDialogRecord();
            platform::qt::ResetFileDialogRecord();
        }
        return silent;
    }

    QTimer closer;
    std::vector<std::string> toolkitDialogs;
    std::vector<int> baseline;
    std::string trueColour, palette;
    std::vector<std::uint8_t> clipboardMark;
    std::map<std::string, Met> met;
    std::set<int> captureSeen;
};

TEST_F(CommandWalkTest, EveryEnabledCommandDoesSomethingInEveryState) {
    for (State s : {State::NoPicture, State::TrueColour, State::Palette, State::Selected,
                    State::Floating}) {
        SCOPED_TRACE(Name(s));
        driver->onUnexpected = [](const std::string&) {}; // messages are what some commands do
        const std::vector<std::string> silent = Walk(s);
        ASSERT_FALSE(HasFatalFailure());
        for (const std::string& label : silent)
            ADD_FAILURE() << label << " is enabled " << Name(s) << " and does nothing";
    }
    // Every dialog met opens its own help page from its Help button and F1.
    std::vector<platform::HelpTopic> topics;
    ASSERT_TRUE(LoadHelpFile(HelpFilePath(), topics));
    std::set<int> pages;
    for (const auto& t : topics)
        pages.insert(t.context);
    // A list of files sent to a contact sheet (command 801, as Multiple
    // open's OK sends it) shows the sheet's preview first; Escape there
    // abandons the sheet.
    Prepare(State::TrueColour);
    ASSERT_TRUE(BeginBatchList(1, DEST_CONTACT_SHEET));
    ASSERT_TRUE(AddBatchFile(trueColour));
    QueueDialogScripts();
    Command(cmd::kSendFileList);
    platform::qt::ResetDialogRecord();
    platform::qt::ResetFileDialogRecord();
    // The walk reaches every dialog with a Help button (a caption may go
    // on with what the dialog shows).
    for (const RegisteredDialog& r : DialogTemplates()) {
        for (int i = 0; i < r.dialog->count; ++i) {
            if (r.dialog->controls[i].id != 998)
                continue;
            const std::string caption = r.dialog->caption;
            const bool seen = std::any_of(met.begin(), met.end(), [&](const auto& m) {
                return m.first.compare(0, caption.size(), caption) == 0;
            });
            EXPECT_TRUE(seen) << "never met " << r.name;
        }
    }
    // The topics these dialogs are known by.
    const std::map<std::string, int> known = {
        {"Interface Options", 76},      {"Jpeg I/O Options (Normal mode)", 65},
        {"Memory Options", 66},         {"Device Caps", 68},
        {"Macro Retouch Setup", 94},    {"Rename macro retouch", 94},
        {"Multiple File Open", 71},     {"Slideshow Options", 27},
        {"Contact Sheet Options", 39},  {"Print", 14},
        {"Printer Options", 15},        {"Add Text", 32},
        {"Edit Function Definition", 61}, {"Rename Filter", 49},
    };
    for (const auto& [caption, context] : known) {
        ASSERT_TRUE(met.count(caption)) << caption;
        EXPECT_EQ(met[caption].button, context) << caption;
    }
    for (const auto& [caption, m] : met) {
        if (!m.hasHelp)
            continue;
        EXPECT_GT(m.button, 0) << "the Help button of \"" << caption << "\" opens no page of its own";
        EXPECT_EQ(m.f1, m.button) << "F1 in \"" << caption << "\"";
        EXPECT_TRUE(pages.count(m.button)) << "\"" << caption << "\" asks for topic " << m.button
                                            << ", which the help file lacks";
    }
}

// Fit to window is greyed while the picture already shows at the zoom that
// fits, and brings it back there after a zoom step.
TEST_F(CommandWalkTest, FitToWindowIsGreyedWhileThePictureFits) {
    Prepare(State::TrueColour);
    const double fitting = Zoom();
    EXPECT_FALSE(driver->MenuItem(Main(), cmd::kZoomFit).enabled);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), cmd::kZoomIn));
    driver->PumpUntilIdle();
    ASSERT_NE(Zoom(), fitting);
    ASSERT_TRUE(driver->MenuItem(Main(), cmd::kZoomFit).enabled);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), cmd::kZoomFit));
    driver->PumpUntilIdle();
    EXPECT_EQ(Zoom(), fitting);
    EXPECT_FALSE(driver->MenuItem(Main(), cmd::kZoomFit).enabled);
}

// File > Exit with nothing to ask about ends the program.
TEST_F(CommandWalkTest, ExitEndsTheProgram) {
    Prepare(State::TrueColour);
    ASSERT_TRUE(driver->ChooseMenuItem(Main(), cmd::kExit));
    driver->PumpUntilIdle();
    EXPECT_TRUE(driver->quitSeen);
    EXPECT_TRUE(IsQuitting());
}

} // namespace
