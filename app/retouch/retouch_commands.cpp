/*
 * Runs the Retouch menu's colour commands on the shown picture. RetouchDialogCommand looks the
 * command up in kCommands, applies any floating area and opens a retouch context for the command's
 * kind. It then runs the dialog used for that kind and ends the context, keeping the result only
 * on OK. GrayScale and Negative skip the context and convert at once through OneClick.
 */
#include "app/retouch/retouch_commands.h"

#include "app/edit/floating_area.h"
#include "app/document.h"
#include "resources/command_ids.h"
#include "retouch/color_transforms.h"
#include "retouch/retouch.h"
#include "services/app_state.h"
#include "services/msgbox.h"

namespace {

using namespace platform;

struct RetouchCommand {
    int command;
    int kind;
    int helpTopic;
};
// Maps each dialog command to its retouch kind and help topic. A command not listed here does
// nothing.
constexpr RetouchCommand kCommands[] = {
    {cmd::kGamma, kRetouchGamma, 48},       {cmd::kColorBalance, kRetouchBalance, 44},
    {cmd::kHsvAdjust, kRetouchHsv, 62},     {cmd::kYCbCrAdjust, kRetouchYCbCr, 63},
    {cmd::kContrast, kRetouchContrast, 43}, {cmd::kSineHEnhance, kRetouchSineH, 50},
    {cmd::kLogEnhance, kRetouchLog, 51},    {cmd::kExpEnhance, kRetouchExp, 47},
};

// Gamma has its own template but the colour-balance procedure. Balance, HSV and YCbCr share one
// template, and every other kind uses the one-slider dialog.
int RunDialog(int kind) {
    Backend& p = Current();
    switch (kind) {
    case kRetouchGamma:
        return p.DialogBox(MainWindow(), GammaDialogTemplate(), CBALDLGPROC, 0);
    case kRetouchBalance:
    case kRetouchHsv:
    case kRetouchYCbCr:
        return p.DialogBox(MainWindow(), ColorBalanceDialogTemplate(), CBALDLGPROC, 0);
    default:
        return p.DialogBox(MainWindow(), ContrastDialogTemplate(), CONTRASTDLGPROC, 0);
    }
}

// The frame of GrayScale and Negative.
void OneClick(bool (*convert)(DIBImage&)) {
    DIBImage& image = CurrentImage();
    if (!image.HasImage() || !ApplyFloatingAreaFirst())
        return;
    // A failed conversion is reported as lack of memory.
    if (!convert(image)) {
        ReportNoMemory();
        return;
    }
    MarkChanged();
    RepaintPicture(false);
}

} // namespace

int RetouchHelpTopic(int kind) {
    for (const RetouchCommand& c : kCommands)
        if (c.kind == kind)
            return c.helpTopic;
    // An unknown kind gets topic 0.
    return 0;
}

void ShowRetouchResult() {
    const RetouchContext& c = CurrentRetouch();
    if (c.image && !c.isTrueColor)
        c.image->PaletteChanged();
    RepaintPicture(false);
}

void RetouchDialogCommand(int command) {
    const RetouchCommand* found = nullptr;
    for (const RetouchCommand& c : kCommands)
        if (c.command == command)
            found = &c;
    DIBImage& image = CurrentImage();
    if (!found || !image.HasImage() || !ApplyFloatingAreaFirst())
        return;
    if (!BeginRetouch(image, found->kind)) {
        ReportNoMemory();
        return;
    }
    const bool keep = RunDialog(found->kind) == 1;
    // The context is ended whatever the dialog returned, and the picture is redrawn either way.
    EndRetouch(keep);
    if (keep)
        MarkChanged();
    RepaintPicture(false);
}

void GrayScaleCommand() { OneClick(GrayScaleImage); }
void NegativeCommand() { OneClick(NegativeImage); }
