/*
 * Carries out Cut, Copy, Paste and Delete on the desktop clipboard, moving pictures as packed
 * device-independent bitmaps. With a selection defined, the commands work on the area image and
 * detach it first through AreaCommandTarget; without one they work on the whole picture. Pasted
 * pixels pass through MatchAreaToPicture so they take the picture's colours before they float. Cut
 * runs Delete only when its copy succeeded.
 */
#include "app/edit/clipboard.h"

#include "app/window/display.h"
#include "app/document.h"
#include "app/edit/selection.h"
#include "image/packed_dib.h"
#include "resources/command_ids.h"
#include "retouch/color_depth.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

#include <vector>

namespace {

platform::Backend& P() { return platform::Current(); }

// Any option value other than the DDB command counts as DIB.
int CopyFormat() {
    return GetOption(Opt::CopyClipbdFmt) == cmd::kClipboardDdb ? cmd::kClipboardDdb
                                                               : cmd::kClipboardDib;
}

// Copies the area (detaching it without cutting first) or the picture.
// A selection that was only marked is marked again afterwards.
bool CopyAreaOrPicture(bool cutOnDetach) {
    if (!IsSelectionDefined()) {
        const bool copied = CopyToClipboard(CurrentImage(), CopyFormat());
        if (!copied)
            ReportNoMemory();
        return copied;
    }
    // Remembers whether the area was already floating, because a detach done only to copy must be
    // undone.
    const bool wasDetached = IsSelectionDetached();
    if (!AreaCommandTarget(cutOnDetach))
        return false;
    const bool copied = CopyToClipboard(AreaImage(), CopyFormat());
    // The saved rectangle is set again after ResolveDetached(0), and the timer restarts with false
    // rather than the true used for new floating areas.
    if (!cutOnDetach && !wasDetached) {
        const Rect r = GetSelectionRect();
        ResolveDetached(0);
        SetSelectionRect(r.left, r.top, r.right, r.bottom);
        StartAreaTimer(false);
    }
    if (!copied)
        ReportNoMemory();
    return copied;
}

} // namespace

bool MatchAreaToPicture() {
    DIBImage& image = CurrentImage();
    DIBImage& area = AreaImage();
    // For a palette picture, the area is mapped to the picture's table, dithered when that option
    // is on. For a true-colour picture, a palette area is mapped with no table, and a true-colour
    // area needs no change.
    if (!image.IsTrueColor()) {
        RgbQuad table[256] = {};
        const int n = image.GetNumColors();
        image.CopyColorTableTo(table);
        return MapToColorTable(area, n, GetOption(Opt::UseDithering) != 0, table);
    }
    if (!area.IsTrueColor())
        return MapToColorTable(area, 0, false, nullptr);
    return true;
}

bool CopyToClipboard(DIBImage& image, int formatCommand) {
    if (!image.HasImage())
        return false;
    BeginWait();
    const std::vector<std::uint8_t> packed = CreatePackedDib(image);
    // An empty packed block counts as failure, and nothing is put on the clipboard.
    const bool ok =
        !packed.empty() && P().SetClipboardPicture(packed, formatCommand == cmd::kClipboardDdb);
    EndWait();
    return ok;
}

bool PasteFromClipboard(DIBImage& image) {
    std::vector<std::uint8_t> packed;
    if (!P().GetClipboardPicture(packed))
        return false;
    return ReadPackedDib(image, packed.data(), packed.size());
}

// A 100 by 50 area that receives a 300 by 200 clipboard picture is resized to 100 by 50; if the
// resize fails, the image is cleared and false is returned.
bool PasteKeepingSize(DIBImage& image) {
    if (!image.HasImage())
        return PasteFromClipboard(image);
    const std::int32_t width = image.Width(), height = image.Height();
    if (!PasteFromClipboard(image))
        return false;
    if (image.Width() == width && image.Height() == height)
        return true;
    if (!image.ResizeTo(width, height)) {
        image.Clear();
        return false;
    }
    return true;
}

void CopyCommand() {
    if (!CurrentImage().HasImage())
        return;
    CopyAreaOrPicture(false);
}

void CutCommand() {
    if (!CurrentImage().HasImage())
        return;
    if (CopyAreaOrPicture(true))
        DeleteCommand();
}

// A defined selection is settled by ResolveDetached(0) and the picture is left alone; with no
// selection the whole picture goes.
void DeleteCommand() {
    if (IsSelectionDefined()) {
        ResolveDetached(0);
        return;
    }
    DIBImage& image = CurrentImage();
    if (!image.HasImage())
        return;
    // The deleted picture stays as the undo step (when undo is on), so
    // that Undo brings it back.
    image.SetUndoImage(image.DetachDib());
    SetCurrentFilePath("UNTITLED");
    // The flag is cleared because the window no longer shows a picture.
    SetImageChanged(false);
    PlaceWindow();
}

void PasteCommand() {
    // Does nothing while a long operation runs or when the clipboard holds no picture.
    if (!NoLongOperation() || !P().ClipboardHasPicture())
        return;
    DIBImage& image = CurrentImage();
    DIBImage& area = AreaImage();
    if (IsSelectionDefined()) {
        // Into the area, scaled to its size.
        if (!AreaCommandTarget(false))
            return;
        BeginWait();
        const bool ok = PasteKeepingSize(area) && MatchAreaToPicture();
        EndWait();
        if (ok) {
            RefreshArea();
        } else {
            ResolveDetached(0);
            ReportNoMemory();
        }
        return;
    }
    if (image.HasImage()) {
        // Over the picture, as a floating area at its top-left corner.
        BeginWait();
        const bool ok = PasteFromClipboard(area) && MatchAreaToPicture();
        EndWait();
        if (!ok) {
            area.Clear();
            ReportNoMemory();
            return;
        }
        SetSelectionRect(0, 0, area.Width() - 1, area.Height() - 1);
        StartAreaTimer(true);
        RepaintAreaRect();
        DrawFrame();
        return;
    }
    BeginWait();
    const bool ok = PasteFromClipboard(image);
    EndWait();
    if (!ok) {
        ReportNoMemory();
        return;
    }
    // With no picture shown, the clipboard picture becomes the picture itself, untitled and marked
    // changed.
    MarkChanged();
    SetCurrentFilePath("UNTITLED");
    PlaceWindow();
}
