/*
 * Holds the list that ORNIM_DIALOG_TEMPLATE registrations fill; DialogTemplates reads it.
 */
#include "app/window/dialog_templates.h"

namespace {

std::vector<RegisteredDialog>& Registry() {
    // Built on first use, so registrations running in other files' static initialisers always find
    // it constructed.
    static std::vector<RegisteredDialog> dialogs;
    return dialogs;
}

} // namespace

const std::vector<RegisteredDialog>& DialogTemplates() { return Registry(); }

DialogTemplateRegistration::DialogTemplateRegistration(const char* name,
                                                       const platform::DialogTemplate& dialog) {
    Registry().push_back({name, &dialog});
}
