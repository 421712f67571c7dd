#include "app/window/dialog_helpers.h"

#include "app/window/help.h"
#include "settings/settings.h"

using namespace platform;

std::intptr_t RenameDialogProc(WindowId dialog, unsigned msg, std::uintptr_t wParam,
                               const std::string& name, int helpTopic,
                               void (*store)(const std::string& newName)) {
    Backend& p = Current();
    if (msg == MsgInitDialog) {
        p.SetDlgItemText(dialog, kRenameOldName, name);
        p.SetDlgItemText(dialog, kRenameNewName, name);
        p.SetDlgItemFocus(dialog, kRenameNewName);
        return 1;
    }
    if (msg != MsgCommand || (wParam >> 16) != NotifyClicked)
        return 0;
    switch (int(wParam & 0xFFFF)) {
    case 1: {
        const std::string newName = p.GetDlgItemText(dialog, kRenameNewName);
        if (newName.empty())
            return 1; // a name is never empty
        store(newName);
        p.EndDialog(dialog, 1);
        return 1;
    }
    case 2:
        p.EndDialog(dialog, 2);
        return 1;
    case kRenameHelp:
        OpenHelp(helpTopic);
        return 1;
    default:
        return 0;
    }
}

void PaintFramedPatch(const DrawItemInfo& item, std::uint32_t colour) {
    Current().FillRect(item.dc, item.rect, 0); // the frame
    const WindowRect inner{item.rect.left + 1, item.rect.top + 1, item.rect.right - 1,
                           item.rect.bottom - 1};
    Current().FillRect(item.dc, inner, colour);
}

void EndSmallDialog(WindowId dialog, int result) {
    RememberSmallDialogPos(dialog);
    Current().EndDialog(dialog, result);
}

void EndLargeDialog(WindowId dialog, int result) {
    RememberLargeDialogPos(dialog);
    Current().EndDialog(dialog, result);
}
