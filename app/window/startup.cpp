/*
 * Builds the program in a fixed order and takes it down again. The order is: window classes, the
 * working tables, the main window, then settings, toolbar and accelerators, and finally the
 * command line, which is posted as a message so the running loop opens it. Each message of the
 * loop goes through DispatchLoopMessage, which refreshes the menu and toolbar state afterwards.
 * Ending goes through QueryExit or QueryEndSession. A running operation is stopped there by
 * setting the quitting state and posting command 158. Shutdown undoes the start once. The
 * file-scope flags record what is allocated and whether shutdown already ran.
 */
#include "app/window/startup.h"

#include "resources/command_ids.h"

#include "services/app_state.h"
#include "batch/print.h"
#include "app/retouch/color_depth_dialog.h"
#include "app/window/commands.h"
#include "app/window/display.h"
#include "app/file/batch_run.h"
#include "app/file/file_commands.h"
#include "app/window/help.h"
#include "services/longop.h"
#include "app/window/main_window.h"
#include "app/window/full_screen.h"
#include "services/msgbox.h"
#include "app/window/preload.h"
#include "app/options/dialog_color.h"
#include "app/window/toolbar.h"
#include "app/edit/selection.h"
#include "formats/filetypes.h"
#include "resources/menus.h"
#include "retouch/quantize.h"
#include "settings/lists.h"
#include "settings/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The command line waiting for command 143; havePendingOpen tells an empty list apart from none
// having been set.
CommandLineNames pendingOpenNames;
bool havePendingOpen = false;
// Set by the first Shutdown, so later calls return at once.
bool shutDown = false;
// True only after both AllocateListBuffers and QuantizerInit succeeded, until the tables are
// released.
bool buffersAllocated = false;
platform::AccelId mainAccel = 0;

platform::Backend& P() { return platform::Current(); }

// Releases in the reverse order of allocation: the quantizer first, then the list buffers. A
// second call does nothing, as the flag is cleared.
void FreeBuffers() {
    if (buffersAllocated) {
        QuantizerShutdown();
        FreeListBuffers();
    }
    buffersAllocated = false;
}

} // namespace

void RegisterResources() {
    using namespace resources;
    platform::RegisterMenuResource(kMainMenu, kMainMenuEntries, int(std::size(kMainMenuEntries)));
    // Menu 7 is the main menu with the one-letter titles.
    static std::vector<platform::MenuEntry> shortTitles(std::begin(kMainMenuEntries),
                                                        std::end(kMainMenuEntries));
    // The copy is static, so the entries passed to the platform by pointer stay in place for the
    // whole run. Each popup of the bar whose text matches one of the five long titles takes the
    // matching short title. Items that are not popups keep their text even when it matches.
    for (auto& entry : shortTitles) {
        // Only the bar's popups have these titles ("Captur&e" is inside Edit).
        for (int t = 0; t < 5; ++t)
            if ((entry.flags & platform::MenuPopup) && std::string(entry.text) == kPopupTitles[t])
                entry.text = kShortPopupTitles[t];
    }
    platform::RegisterMenuResource(kShortTitleMenu, shortTitles.data(), int(shortTitles.size()));
    // Each status menu is a one-entry menu of its own.
    platform::RegisterMenuResource(kStatusLoading, kLoadingMenu, 1);
    platform::RegisterMenuResource(kStatusSaving, kSavingMenu, 1);
    platform::RegisterMenuResource(kStatusPausing, kPausingMenu, 1);
    platform::RegisterMenuResource(kStatusCompressing, kCompressingMenu, 1);
    platform::RegisterMenuResource(kStatusPrinting, kPrintingMenu, 1);
    platform::RegisterAccelResource(kMainAccelName, kMainAccel, int(std::size(kMainAccel)));
}

bool StartUp(const CommandLineNames& commandLine, int showCommand) {
    auto& p = P();
    // The 3-D controls library of the old platform has no counterpart
    // here: the step always succeeds.
    IconImage().Clear();
    IconImage().undoEnabled = false;

    platform::WindowClass mainClass;
    mainClass.name = kMainClassName;
    mainClass.proc = MAINWNDPROC;
    mainClass.style = platform::ClassHRedraw | platform::ClassVRedraw | platform::ClassDblClks;
    mainClass.menuResource = resources::kMainMenu;
    if (!p.RegisterClass(mainClass)) {
        WarnBoxFor(0, "Cannot register main window class");
        return false;
    }
    platform::WindowClass fullClass;
    fullClass.name = kFullClassName;
    fullClass.proc = FULLWNDPROC;
    fullClass.style = platform::ClassDblClks;
    fullClass.background = 0; // black
    if (!p.RegisterClass(fullClass)) {
        WarnBoxFor(0, "Cannot register utility window class");
        return false;
    }
    SetStarting(true);

    // The working tables, each step undoing the earlier ones when it fails.
    if (!AllocateListBuffers()) {
        ReportNoMemoryFor(0);
        return false;
    }
    // A failed quantizer start frees the list buffers itself: buffersAllocated is still false, so
    // FreeBuffers would skip them.
    if (!QuantizerInit()) {
        FreeListBuffers();
        ReportNoMemoryFor(0);
        return false;
    }
    buffersAllocated = true;

    platform::WindowId w = p.CreateWindow(kMainClassName, appTitle, platform::StyleOverlapped,
                                          10, 10, 300, 300, 0);
    // From here a failure frees both tables through FreeBuffers.
    if (!w) {
        FreeBuffers();
        WarnBoxFor(0, "Cannot create main window");
        return false;
    }
    SetMainWindow(w);
    RestoreCursor(); // the image cursor over the client area
    // A main menu already known is kept; otherwise the window's class menu becomes the main menu.
    if (!MainMenu())
        SetMainMenu(p.GetMenu(w));
    InstallDisplayHooks();
    InstallViewerCommands();
    platform::SetControlColorHandler(DialogColor);
    ClassifyDisplay();
    // Everything below that reads options (undo, scroll bars, background, toolbar form and side,
    // JPEG picture) needs the settings loaded first.
    LoadSettings();
    InitSelection();
    InitPrinterSetup(w);

    CurrentImage().undoEnabled = GetOption(Opt::EnableUndo) != 0;
    AreaImage().undoEnabled = false;

    ShowScrollBars(GetOption(Opt::ShowSBars) != 0);
    CurrentImage().SetBackgroundColor(GetBackgroundColorSetting());
    // A nonzero TBarCaption chooses the collapsed form, and a zero TBarRight puts the toolbar left
    // of the main window. These are the same options Shutdown writes back.
    if (!CreateToolbar(GetOption(Opt::TBarCaption) != 0, GetOption(Opt::TBarRight) == 0)) {
        p.DestroyWindow(w);
        FreeBuffers();
        WarnBoxFor(0, "Cannot create toolbar");
        return false;
    }
    // The toolbar exists now, so the JPEG button's picture can follow the option; before
    // CreateToolbar this call does nothing.
    SetJpegSetPicture(GetOption(Opt::JpegDecompressionSetup));

    MeasureMenuWidths();
    SetStarting(false);
    SetCurrentFilePath("UNTITLED");
    PlaceWindow();
    UpdateTitle();

    p.ShowWindow(w, showCommand);
    p.UpdateWindow(w);
    // ShowToolbar does nothing before this mark. Setting it only after the main window is shown
    // places the toolbar beside a window already on screen.
    MarkToolbarStarted();
    ShowToolbar();

    p.DragAcceptFiles(w, true);
    mainAccel = p.LoadAccelerators(resources::kMainAccelName);
    if (mainAccel)
        p.UseAccelerators(w, mainAccel);
    else
        WarnBoxFor(0, "No accelerators");
    StartupQuantizingCheck();

    // Names are made absolute now, before any load moves the current folder. They are opened later
    // through the posted command, once the loop runs.
    if (!commandLine.empty()) {
        CommandLineNames names;
        for (const std::string& name : commandLine)
            names.push_back(AbsoluteName(name));
        SetPendingCommandLine(names);
        p.PostMessage({w, platform::MsgUser, cmd::kOpenCommandLine, 0});
    }
    return true;
}

void DispatchLoopMessage(const platform::Message& msg) {
    auto& p = P();
    // A message the accelerator table turns into a command is not dispatched again.
    if (!p.TranslateAccelerator(MainWindow(), msg))
        p.DispatchMessage(msg);
    // After every message the menu items' states are updated and the toolbar buttons copy them.
    // This is skipped in the full-screen view and while quitting.
    if (!IsFullScreenShown() && !IsQuitting()) {
        UpdateMenuState();
        if (!IsToolbarCollapsed())
            RefreshToolbarButtons();
    }
}

int RunMessageLoop() {
    platform::Message msg;
    while (P().GetMessage(msg))
        DispatchLoopMessage(msg);
    // The loop ends on the quit message, whose wParam is the exit code.
    return int(msg.wParam);
}

int OrnimMain(const CommandLineNames& commandLine, int showCommand) {
    if (!StartUp(commandLine, showCommand))
        return 0;
    return RunMessageLoop();
}

bool QueryExit() {
    if (IsQuitting())
        return true;
    // With no operation or batch running, the answer is that of the save question.
    if (NoLongOperation() && !IsBatchRunning()) {
        return AskSaveChanges();
    }
    // After Yes: the program is marked quitting, changes are dropped so no save question follows,
    // a batch is asked to stop, command 158 is posted and the current image's input or output is
    // aborted. False keeps the window until that unwinds.
    if (AskYesNo("Cancel current operation and exit?") != platform::AnswerYes)
        return false;
    SetQuitting();
    SetImageChanged(false);
    if (IsBatchRunning())
        RequestBatchStop();
    P().PostMessage({MainWindow(), platform::MsgCommand, 158, 0});
    AbortImageIo(CurrentImage());
    return false;
}

bool QueryEndSession(bool mayAsk) {
    // QueryExit answers false after a Yes to stopping, but it has set the quitting state, so the
    // session may end.
    if (mayAsk)
        return QueryExit() || IsQuitting(); // Yes to stopping the operation ends the program too
    // Without asking, a running operation is stopped as in QueryExit, but only once; the answer is
    // yes either way.
    if (!IsQuitting() && (!NoLongOperation() || IsBatchRunning())) {
        SetQuitting();
        SetImageChanged(false);
        if (IsBatchRunning())
            RequestBatchStop();
        P().PostMessage({MainWindow(), platform::MsgCommand, 158, 0});
        AbortImageIo(CurrentImage());
    }
    return true;
}

void EndSession() {
    // A running operation ends the program through the Exit command it was
    // sent once it has unwound.
    if (NoLongOperation() && !IsBatchRunning())
        Shutdown();
}

void Shutdown() {
    if (shutDown)
        return;
    shutDown = true;
    auto& p = P();
    IconImage().Clear();
    CloseHelpIfUsed();
    RemoveViewerCommands();
    SetQuitting();
    // The read ahead is dropped before the tables are freed.
    DiscardPreload();
    if (buffersAllocated)
        QuantizerShutdown();
    RestoreMainMenu();
    // The toolbar's form and side go into the options before the toolbar is destroyed and the
    // settings saved. IsToolbarCollapsed leaves out a collapse made only while busy, so such a
    // toolbar is saved as expanded.
    SetOption(Opt::TBarCaption, IsToolbarCollapsed() ? 1 : 0);
    SetOption(Opt::TBarRight, IsToolbarLeft() ? 0 : 1);
    DestroyToolbar();
    SaveShutdownSettings();
    FreeSelectionBrushes();
    FreePrinterSetup();
    if (buffersAllocated)
        FreeListBuffers();
    buffersAllocated = false;
    p.DestroyWindow(MainWindow());
}

void SetPendingCommandLine(const CommandLineNames& names) {
    pendingOpenNames = names;
    havePendingOpen = true;
}

void OpenPendingCommandLine() {
    if (!havePendingOpen)
        return;
    // The list is moved out and the flag cleared before opening, so a command line set again while
    // these files open is kept for the next command 143.
    CommandLineNames names = std::move(pendingOpenNames);
    havePendingOpen = false;
    pendingOpenNames.clear();
    OpenCommandLineFiles(names);
}

bool LoadFileIntoWindow(const std::string& path) { return OpenNamedFile(path); }

// Example: with the current folder /home/u, "a/./b//c/" splits into a, ., b, an empty part, c and
// a final empty part. Dots and empty parts are skipped, giving /home/u/a/b/c, and the final slash
// is put back: /home/u/a/b/c/.
std::string AbsoluteName(const std::string& name) {
    if (name.empty() || name.front() == '/')
        return name;
    // getcwd with a null buffer allocates one, which the unique_ptr frees with std::free. A null
    // or relative answer leaves the name unchanged.
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    if (!cwd || cwd.get()[0] != '/')
        return name;
    std::string path = cwd.get();
    std::size_t at = 0;
    // at passes name.size() only after the last part, so a name ending in a slash still visits the
    // empty part after it and then stops.
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(at, end - at);
        if (!part.empty() && part != ".") {
            // A slash is added only when the path does not end in one, so a current folder of /
            // gives /a rather than //a.
            if (path.back() != '/')
                path += '/';
            path += part;
        }
        at = end + 1;
    }
    // A name ending in a slash keeps it (it names a folder).
    if (name.back() == '/' && path.back() != '/')
        path += '/';
    return path;
}

std::string FirstCommandLineName(const CommandLineNames& names) {
    return names.empty() ? std::string() : names.front();
}
