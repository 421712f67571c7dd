/*
 * Routes every box through Show, which formats the printf-style text into a string of exact length
 * and hands it, with the application title as caption, to the platform's message box. On a thread
 * with a background read, no box appears. Instead the read is marked as asked and cancelled, and a
 * refusing answer that fits the box's buttons comes back. The ORNIM_BOX macro gives each variadic
 * wrapper the same va_list handling. The wrappers differ only in owner, icon and buttons, and in
 * whether they return the raw answer or compare it with OK.
 */
#include "services/msgbox.h"

#include "services/app_state.h"
#include "services/longop.h"

#include <cstdarg>
#include <cstdio>
#include <string>

const char* const appTitle = "Ornim";

namespace {

void (*beforeBox)() = nullptr;

// Formats the whole text: paths are inserted unbounded, so no fixed buffer
// cuts a message short.
std::string Format(const char* format, va_list args) {
    // vsnprintf consumes a va_list, so the length is measured on a copy and args stays usable for
    // the real call. A negative length, meaning the format failed, returns the format text
    // unformatted. The buffer is sized n+1 for the terminator and then trimmed to n.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return format;
    std::string text(std::size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(n));
    return text;
}

int Show(platform::WindowId owner, unsigned style, const char* format, va_list args) {
    if (BackgroundRead* read = CurrentBackgroundRead()) {
        // Not on this thread: the read stops, and the program reads the
        // file again itself, so that its messages appear as usual.
        read->asked = true;
        read->cancel = true;
        // The low four bits of the style select the button set. Yes/No gets No, OK gets OK, and
        // every other set, OK/Cancel and Yes/No/Cancel included, gets Cancel.
        const unsigned buttons = style & 0xF;
        return buttons == platform::BoxYesNo ? platform::AnswerNo
             : buttons == platform::BoxOk    ? platform::AnswerOk
                                             : platform::AnswerCancel;
    }
    // The hook runs only on the thread that actually shows boxes, before the text is formatted.
    if (beforeBox)
        beforeBox();
    return platform::Current().MessageBox(owner, Format(format, args), appTitle, style);
}

} // namespace

void SetBeforeBoxHook(void (*hook)()) { beforeBox = hook; }

// The macro relies on the enclosing function's last named parameter being called format. It
// declares args and answer in that function, so it can be used only once per function.
#define ORNIM_BOX(owner, style)                                                                    \
    va_list args;                                                                                  \
    va_start(args, format);                                                                        \
    int answer = Show(owner, style, format, args);                                                 \
    va_end(args)

void InfoBox(const char* format, ...) {
    ORNIM_BOX(MainWindow(), platform::BoxIconInformation | platform::BoxOk);
    (void)answer;
}
int InfoBoxFor(platform::WindowId owner, const char* format, ...) {
    ORNIM_BOX(owner, platform::BoxIconInformation | platform::BoxOk);
    return answer;
}
int WarnBox(const char* format, ...) {
    ORNIM_BOX(MainWindow(), platform::BoxIconExclamation | platform::BoxOk);
    return answer;
}
int WarnBoxFor(platform::WindowId owner, const char* format, ...) {
    ORNIM_BOX(owner, platform::BoxIconExclamation | platform::BoxOk);
    return answer;
}
bool AskOkCancel(const char* format, ...) {
    ORNIM_BOX(MainWindow(), platform::BoxIconQuestion | platform::BoxOkCancel);
    return answer == platform::AnswerOk;
}
bool AskOkCancelFor(platform::WindowId owner, const char* format, ...) {
    ORNIM_BOX(owner, platform::BoxIconQuestion | platform::BoxOkCancel);
    return answer == platform::AnswerOk;
}
int AskYesNoCancel(const char* format, ...) {
    ORNIM_BOX(MainWindow(), platform::BoxIconQuestion | platform::BoxYesNoCancel);
    return answer;
}
int AskYesNoCancelFor(platform::WindowId owner, const char* format, ...) {
    ORNIM_BOX(owner, platform::BoxIconQuestion | platform::BoxYesNoCancel);
    return answer;
}
int AskYesNo(const char* format, ...) {
    ORNIM_BOX(MainWindow(), platform::BoxIconQuestion | platform::BoxYesNo);
    return answer;
}
int AskYesNoFor(platform::WindowId owner, const char* format, ...) {
    ORNIM_BOX(owner, platform::BoxIconQuestion | platform::BoxYesNo);
    return answer;
}

int AskYesNoDefaultNo(const char* format, ...) {
    ORNIM_BOX(MainWindow(),
              platform::BoxIconQuestion | platform::BoxYesNo | platform::BoxDefaultButton2);
    return answer;
}

void ReportNoMemory() { WarnBoxFor(MainWindow(), "Not enough memory !"); }
void ReportNoMemoryFor(platform::WindowId owner) { WarnBoxFor(owner, "Not enough memory !"); }
void ReportShortFile(const char* path) { WarnBox("Short file: %s", path); }
