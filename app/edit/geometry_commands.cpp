#include "app/edit/geometry_commands.h"

#include "app/window/display.h"
#include "app/file/file_commands.h"
#include "app/document.h"
#include "app/edit/selection.h"
#include "app/edit/size_dialog.h"
#include "services/app_state.h"
#include "services/longop.h"
#include "services/msgbox.h"
#include "settings/settings.h"

namespace {

bool cropRunning = false;

} // namespace

void NewImageCommand() {
    if (!AskSaveChanges())
        return;
    DIBImage& image = CurrentImage();
    int width = 640, height = 480;
    if (image.HasImage()) {
        width = image.Width();
        height = image.Height();
    }
    if (ShowSizeDialog(width, height, false, false) != 1)
        return;
    // Whatever selection there was belongs to the picture that goes.
    ResolveDetached(0);
    SetCurrentFilePath("UNTITLED");
    const bool trueColor = GetDisplayClass() == DC_TRUE_COLOR;
    image.SetBackgroundColor(GetBackgroundColorSetting());
    BeginWait();
    const bool made = image.CreateFilled(width, height, trueColor, nullptr,
                                         trueColor ? 0 : GetOption(Opt::NColorsCreatePal), 0) != 0;
    EndWait();
    // The user has just been asked about the old picture; the blank one
    // holds nothing to lose.
    SetImageChanged(false);
    if (!made)
        ReportNoMemory();
    PlaceWindow();
}

void CropCommand() {
    // Not while the mouse still sizes, moves or drags the selection.
    if (!IsSelectionDefined() || cropRunning || IsAreaBeingDragged() || IsAreaMoveRepaint())
        return;
    cropRunning = true;
    if (IsSelectionDetached() || DetachSelection(false)) {
        // The area's pixels, with any change made to the detached area,
        // become the picture; the old picture is the undo step.
        CurrentImage().ReplaceKeepingUndo(AreaImage());
        RemoveSelection();
        MarkChanged();
        PlaceWindow();
    }
    cropRunning = false;
}

void RedimensionCommand() {
    if (!CurrentImage().HasImage())
        return;
    DIBImage* target = AreaCommandTarget(false);
    if (!target)
        return;
    const bool areaMode = target == &AreaImage();
    int width = target->Width(), height = target->Height();
    if (ShowSizeDialog(width, height, true, areaMode) != 1)
        return;
    // A size no block can hold is refused before the older undo goes.
    if (!BlockSizeFits(width, height, target->IsTrueColor())) {
        ReportNoMemory();
        return;
    }
    BeginWait();
    const bool done = target->RedimensionTo(width + 1, height + 1) != 0;
    EndWait();
    if (!done) {
        ReportNoMemory();
        return;
    }
    if (areaMode) {
        target->DiscardUndo(); // the area keeps no undo of its own
        const Rect r = GetSelectionRect();
        SetSelectionRect(r.left, r.top, r.left + width - 1, r.top + height - 1);
    } else {
        MarkChanged();
        PlaceWindow();
    }
}

namespace {

// What a flip or a turn acted on (null when there was nothing to act on)
// and whether it succeeded.
struct Transformed {
    DIBImage* target = nullptr;
    bool done = false;
};

// Runs `transform` on what a flip or a turn acts on, the selection area or
// the picture, under the wait cursor. When it changes the picture, the
// picture as it was becomes the undo step; without a snapshot (undo off, no
// room for it) the older undo goes, as it no longer leads here.
template <class Transform>
Transformed TransformForCommand(Transform transform) {
    if (!CurrentImage().HasImage())
        return {};
    DIBImage* target = AreaCommandTarget(false);
    if (!target)
        return {};
    const bool onPicture = target == &CurrentImage();
    BeginWait();
    DibBlock before = onPicture && target->undoEnabled ? target->DuplicateDib() : DibBlock();
    const bool done = transform(*target) != 0;
    if (done && onPicture)
        target->SetUndoImage(std::move(before));
    EndWait();
    return {target, done};
}

} // namespace

void FlipCommand(bool horizontal) {
    const auto [target, done] = TransformForCommand([horizontal](DIBImage& image) {
        return horizontal ? image.FlipHorizontal() : image.FlipVertical();
    });
    if (!target)
        return;
    if (target == &AreaImage()) {
        if (!done)
            ReportNoMemory();
        RefreshArea();
        return;
    }
    if (done)
        MarkChanged();
    else
        ReportNoMemory();
    RepaintPicture(false);
}

void RotateCommand(bool clockwise) {
    const auto [target, done] =
        TransformForCommand([clockwise](DIBImage& image) { return image.Rotate(clockwise); });
    if (!target)
        return;
    if (target == &AreaImage()) {
        if (done) {
            RecentreArea();
        } else {
            ResolveDetached(0);
            ReportNoMemory();
        }
        return;
    }
    if (done)
        MarkChanged();
    else
        ReportNoMemory();
    PlaceWindow();
}
