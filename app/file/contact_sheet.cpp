/*
 * Builds a contact sheet in the current picture from a batch's files. BuildContactSheet first
 * collects the names and captions, probes every file and lays the sheet out; any of these steps
 * can stop it before the current picture is touched. It then clears the picture, creates the empty
 * sheet, lets the user adjust the layout in the preview dialog, and fills in the thumbnails,
 * reporting progress through the keepGoing callback. A SheetBuild object keeps the wait cursor and
 * the picture's busy flag paired across every return.
 */
#include "app/file/contact_sheet.h"

#include "app/document.h"
#include "app/edit/selection.h"
#include "app/file/contact_sheet_preview.h"
#include "app/window/display.h"
#include "batch/contact_sheet.h"
#include "formats/filetypes.h"
#include "retouch/draw_text.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <cstdio>
#include <new>
#include <vector>

namespace {

// Ends what the build began, whichever way it ends.
class SheetBuild {
public:
    // Begins the wait on construction. On destruction it clears the busy flag and ends the wait,
    // so every early return below undoes both.
    SheetBuild() { BeginWait(); }
    ~SheetBuild() {
        CurrentImage().SetBusy(false);
        EndWait();
    }
};

} // namespace

// snprintf truncates at 255 characters. For example, count 40 on a 640x480 sheet starts "40
// pictures do not fit on a contact sheet of 640x480.", followed by the advice.
std::string ContactSheetTooManyMessage(int count, int width, int height) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d pictures do not fit on a contact sheet of %dx%d.\n\n"
                  "Choose a larger sheet size under Options, Contact Sheet, "
                  "or make the sheet of fewer files.",
                  count, width, height);
    return text;
}

void BuildContactSheet(const BatchSource& source) {
    const int n = BatchFileCount(source);
    // An empty source returns before any wait begins or anything changes.
    if (n <= 0)
        return;
    std::vector<std::string> files, captions;
    std::vector<ContactEntry> entries;
    // Room for the three lists is reserved first. A bad_alloc while filling them is reported, and
    // the build ends before the wait begins.
    try {
        files.reserve(std::size_t(n));
        captions.reserve(std::size_t(n));
        entries.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            files.push_back(BatchFileName(source, i));
            captions.push_back(ContactCaption(files.back()));
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory();
        return;
    }
    SheetBuild build;
    // Mode 0 discards a detached area without asking, and removes a plain selection, before the
    // picture is replaced.
    ResolveDetached(0);

    // Every file is probed first: one that is no picture, or cannot be
    // opened, stops the build before anything changes.
    const int bad = ProbeContactFiles(files, entries);
    // A value of 0 or above is the index of a failing file; a negative value means every file is
    // usable.
    if (bad >= 0) {
        const ContactEntry& e = entries[std::size_t(bad)];
        WarnBox(e.type == FT_CANNOT_OPEN ? "Cannot open file: %s" : "File format is not supported: %s",
                files[std::size_t(bad)].c_str());
        return;
    }

    // The layout comes before the current picture is given up, so that a
    // sheet too small for the files leaves it as it was.
    const SheetSize size = ContactSheetSize(GetOption(Opt::ContaDim));
    const TextSettings& text = ContactText();
    if (!LayoutContactSheet(entries, captions, size.width, size.height,
                            MeasureWithFont(CreateTextFont(text)))) {
        WarnBox("%s", ContactSheetTooManyMessage(n, size.width, size.height).c_str());
        return;
    }

    // From here on the current picture is given up: it becomes UNTITLED, cleared and unchanged,
    // and the window is placed for the empty picture.
    DIBImage& sheet = CurrentImage();
    SetCurrentFilePath("UNTITLED");
    sheet.Clear();
    SetImageChanged(false);
    PlaceWindow();
    // Busy while the sheet is built; SheetBuild clears the flag on every exit.
    sheet.SetBusy(true);
    if (!CreateContactSheet(sheet, size, GetContactBackgroundSetting())) {
        sheet.Clear();
        ReportNoMemory();
        return;
    }

    // Cancel in the preview leaves an empty, unchanged picture.
    if (!RunContactSheetPreview(entries, files, size.width, size.height)) {
        sheet.Clear();
        SetImageChanged(false);
        PlaceWindow();
        return;
    }

    ShowStatusMenu(kStatusLoading);
    ResetProgress();
    // keepGoing receives an entry index. The first call for a new index updates the batch index,
    // the title and the percentage; for example, index 3 of n = 12 gives 25. Later calls for the
    // same index only pump pending messages. Returning false stops the fill.
    int shown = -1;
    ThumbnailRun run;
    run.smooth = GetOption(Opt::SmoothResize) != 0;
    run.keepGoing = [&](int index, const std::string&) {
        if (IsQuitting() || IsBatchStopRequested())
            return false;
        if (index != shown) {
            // The title names the file being placed and how far the sheet is.
            shown = index;
            SetBatchIndex(index);
            SetIoFileTitle(captions[std::size_t(index)]);
            ResetProgress();
            return ProgressPercent(index * 100 / n) != 0 && !IsBatchStopRequested();
        }
        return PumpPending() != 0 && !IsBatchStopRequested();
    };
    FillContactSheet(sheet, files, entries, text, run);

    SetCurrentFilePath("UNTITLED");
    MarkChanged();
    // When NeedQuantizeRead is set, the finished sheet is quantized here, and its palette is
    // realized after the menu is restored.
    const bool quantize = GetOption(Opt::NeedQuantizeRead) != 0;
    if (quantize)
        QuantizeContactSheet(sheet);
    sheet.SetBusy(false);
    if (!IsQuitting()) {
        RestoreMainMenu();
        if (quantize)
            RealizeImagePalette();
        PlaceWindow();
        RepaintAll(true);
        UpdateTitle();
    }
}
