/*
 * Runs a batch over a set of files and sends it to the destination chosen in the DropTo option.
 * Drops, the batch list and command-line names all end in RunBatch. RunBatch turns drops off,
 * reports refused drop items, asks about unsaved changes, records the file count, brackets the
 * destination between BeginBatch and EndBatch, and finally frees either the batch list or the drop
 * before accepting drops again. Several command-line names are put into a batch list, and the
 * batch is started by posting kSendFileList to the main window. RunBatchCompression is the JPEG
 * destination: it loads each file and saves it under BatchJpegName.
 */
#include "app/file/batch_run.h"

#include "app/document.h"
#include "app/file/contact_sheet.h"
#include "app/file/file_commands.h"
#include "app/file/print_commands.h"
#include "app/window/display.h"
#include "app/window/slideshow.h"
#include "app/window/startup.h"
#include "batch/batch_compress.h"
#include "batch/batch_list.h"
#include "batch/file_list.h"
#include "formats/filetypes.h"
#include "resources/command_ids.h"
#include "resources/menus.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <iterator>
#include <sys/stat.h>

namespace {

// The count RunningBatchFileCount reports. RunBatch sets it just before BeginBatch and resets it
// to 0 after EndBatch.
int runningCount = 0;

platform::Backend& P() { return platform::Current(); }

// Does nothing while there is no main window.
void AcceptDrops(bool accept) {
    if (MainWindow())
        P().DragAcceptFiles(MainWindow(), accept);
}

// The destination's name in the confirmation question. nullptr means no question is asked; that is
// the case for the slideshow and for any destination not listed here.
const char* DropQuestionName(int destination) {
    switch (destination) {
    case DEST_BATCH_COMPRESSION:
        return "Compress";
    case DEST_PRINTER:
        return "Printer";
    case DEST_CONTACT_SHEET:
        return "Contact Sheet";
    default:
        return nullptr;
    }
}

// What a drop held that is not a local file, and folders, are named once
// and left out by the destinations (they cannot be read as pictures).
void ReportUnusable(const BatchSource& source) {
    // Only a drop can carry refused items. All the refused URIs go into one warning, each on its
    // own line.
    if (!source.drop)
        return;
    std::string refused;
    for (const std::string& uri : P().DragQueryRefused(source.drop))
        refused += uri + "\n";
    if (!refused.empty())
        WarnBox("Only files on this computer can be dropped; these were skipped:\n\n%s",
                refused.c_str());
}

// An unknown destination does nothing.
void Dispatch(const BatchSource& source, int destination) {
    switch (destination) {
    case DEST_SLIDESHOW:
        RunSlideshow(source);
        break;
    case DEST_BATCH_COMPRESSION:
        RunBatchCompression(source);
        break;
    case DEST_PRINTER:
        RunBatchPrint(source);
        break;
    case DEST_CONTACT_SHEET:
        BuildContactSheet(source);
        break;
    default:
        break;
    }
}

// Returns the part after the last '/', or the whole path when there is no '/'; for example,
// "a/b/c.jpg" gives "c.jpg".
std::string FileTitleOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// False when stat fails, so a path that does not exist is not treated as a folder.
bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int RunningBatchFileCount() { return runningCount; }

void RunBatch(const BatchSource& source) {
    AcceptDrops(false);
    ReportUnusable(source);
    // If the unsaved-changes question is declined, nothing runs, but the list or the drop is still
    // released below.
    if (AskSaveChanges()) {
        const int count = BatchFileCount(source);
        runningCount = count;
        BeginBatch();
        const int destination = GetOption(Opt::DropTo);
        // An empty batch skips both the question and the destination, but still passes through
        // BeginBatch and EndBatch.
        bool go = count > 0;
        // The question is asked only when no batch list is active, and only for destinations that
        // DropQuestionName names.
        if (go && !IsBatchListActive()) {
            if (const char* name = DropQuestionName(destination))
                go = AskYesNo("Are you sure you want to drop to %s?", name) ==
                     platform::AnswerYes;
        }
        if (go)
            Dispatch(source, destination);
        EndBatch();
        runningCount = 0;
    }
    // Only one thing is released: the active batch list, or else the drop handle. A source with
    // neither releases nothing.
    if (IsBatchListActive())
        FreeBatchList();
    else if (source.drop)
        P().DragFinish(source.drop);
    AcceptDrops(true);
}

void DropFilesMessage(platform::DropId drop) {
    // Files dropped while a batch runs are ignored.
    if (IsBatchRunning()) {
        P().DragFinish(drop);
        return;
    }
    BatchSource source;
    source.drop = drop;
    RunBatch(source);
}

void SendFileListCommand() {
    if (IsBatchRunning())
        return;
    RunBatch(BatchSource{});
}

void OpenCommandLineFiles(const std::vector<std::string>& tokens) {
    std::vector<std::string> problems;
    // ExpandFileArguments collects problems instead of stopping; each one is shown in its own
    // warning before anything opens.
    std::vector<std::string> names = ExpandFileArguments(tokens, &problems);
    // Names relative to the folder the program started in: every load
    // makes the picture's folder current, so they are made whole first.
    for (std::string& name : names)
        name = AbsoluteName(name);
    for (const std::string& problem : problems)
        WarnBox("%s", problem.c_str());
    if (names.empty())
        return;
    if (names.size() == 1) {
        OpenNamedFile(names.front());
        return;
    }
    // Several names become a slideshow batch list. The batch is posted rather than run here, so it
    // starts from the message loop after this returns.
    if (!BeginBatchList(int(names.size()), DEST_SLIDESHOW)) {
        WarnBox("Not enough memory !");
        return;
    }
    for (const std::string& name : names)
        if (!AddBatchFile(name)) {
            WarnBox("Not enough memory !");
            return;
        }
    P().PostMessage({MainWindow(), platform::MsgUser, std::uintptr_t(cmd::kSendFileList), 0});
}

void RunBatchCompression(const BatchSource& source) {
    // A function-local static initialiser registers the compressing status menu once, on the first
    // call.
    static const bool registered = [] {
        platform::RegisterMenuResource(kStatusCompressing, resources::kCompressingMenu,
                                       int(std::size(resources::kCompressingMenu)));
        return true;
    }();
    (void)registered;
    const int count = BatchFileCount(source);
    DIBImage& image = CurrentImage();
    // The stop request is checked before each file and again after loading, so a stop asked for
    // during a load ends the loop before the save.
    for (int i = 0; i < count; ++i) {
        SetBatchIndex(i);
        if (IsBatchStopRequested())
            break;
        const std::string name = BatchFileName(source, i);
        // A folder is named in a warning and skipped; the rest of the batch goes on.
        if (IsFolder(name)) {
            WarnBox("A folder is not a picture: %s", name.c_str());
            continue;
        }
        ShowStatusMenu(kStatusLoading);
        // A file that fails to load is skipped without a save.
        if (!OpenNamedFile(name))
            continue;
        if (IsBatchStopRequested())
            break;
        ShowStatusMenu(kStatusCompressing);
        BeginWait();
        BeginLongOperation();
        const std::string out = BatchJpegName(name);
        // The picture's type is set to JPEG before the save, and the title shows the last part of
        // the output name.
        image.SetFileType(FT_JPEG);
        SetIoFileTitle(FileTitleOf(out));
        ResetProgress();
        // A failed save asks the whole batch to stop instead of moving on to the next file.
        if (!SaveImageFile(image, out.c_str()))
            RequestBatchStop();
        EndLongOperation();
        UpdateTitle();
        EndWait();
    }
    // The main menu, the window placement and the title are restored only when the program is not
    // quitting.
    if (!IsQuitting()) {
        RestoreMainMenu();
        PlaceWindow();
        UpdateTitle();
    }
}
