// Every dialog template of the program in one list, so that checks over all
// dialogs (that each shows all of its text, for one) find every dialog
// without being told. A dialog's file registers its template beside it, at
// namespace scope:
//
//     constexpr DialogTemplate kGammaDialog{...};
//     ORNIM_DIALOG_TEMPLATE(kGammaDialog);
//
// The list is complete once the program's commands are linked in (each
// dialog is opened by a command, so its file is linked with them).
#pragma once

#include "platform/platform.h"

#include <vector>

struct RegisteredDialog {
    const char* name = "";
    const platform::DialogTemplate* dialog = nullptr;
};

const std::vector<RegisteredDialog>& DialogTemplates();

class DialogTemplateRegistration {
public:
    DialogTemplateRegistration(const char* name, const platform::DialogTemplate& dialog);
};

#define ORNIM_DIALOG_TEMPLATE(dialog)                                                     \
    [[maybe_unused]] const DialogTemplateRegistration dialog##Registration(#dialog, dialog)
