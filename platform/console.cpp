/*
 * Implements the backend without a toolkit and the switch between backends: Current() returns the
 * installed backend, or else a console backend built on first use. Its boxes answer from a test's
 * script, then a callback, then the default button, else the cautious answer; its queue holds only
 * what was posted and otherwise ends like a quit; titles and window rectangles are kept in maps
 * keyed by window.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace platform {

namespace {
// Not owned; null makes Current() fall back to the console backend.
Backend* installed = nullptr;
} // namespace

ConsoleBackend& Console() {
    static ConsoleBackend console;
    return console;
}

Backend& Current() { return installed ? *installed : Console(); }

void Install(Backend* backend) { installed = backend; }

int DefaultBoxAnswer(unsigned style) {
    // Rows are indexed by the button kind in the style's low four bits, columns by the default
    // button; row 2 only keeps the indices matching the BoxStyle numbers.
    static const int kButtons[][3] = {
        {AnswerOk, AnswerOk, AnswerOk},            // BoxOk
        {AnswerOk, AnswerCancel, AnswerCancel},    // BoxOkCancel
        {AnswerOk, AnswerOk, AnswerOk},            // (not used)
        {AnswerYes, AnswerNo, AnswerCancel},       // BoxYesNoCancel
        {AnswerYes, AnswerNo, AnswerNo},           // BoxYesNo
    };
    const unsigned buttons = style & 0x0F;
    if (buttons >= std::size(kButtons))
        return AnswerOk;
    // Button 3 wins when both bits are set. Example: BoxYesNoCancel | BoxDefaultButton2 = 0x103
    // gives row 3, column 1, so AnswerNo.
    const int which = (style & BoxDefaultButton3) ? 2 : (style & BoxDefaultButton2) ? 1 : 0;
    return kButtons[buttons][which];
}

int ConsoleBackend::MessageBox(WindowId, const std::string& text, const std::string& caption,
                               unsigned style) {
    int answer = AnswerOk;
    switch (style & 0x0F) {
    case BoxOkCancel:
        answer = AnswerCancel;
        break;
    case BoxYesNoCancel:
        answer = AnswerCancel;
        break;
    case BoxYesNo:
        answer = AnswerNo;
        break;
    default:
        break;
    }
    // Only questions take scripted answers, so an OK box never uses up one meant for a later
    // question. The table is read only when button 2 or 3 is named, because otherwise it would
    // give the first button instead of the cautious answer.
    if ((style & 0x0F) != BoxOk) {
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        } else if (unscriptedAnswer) {
            answer = unscriptedAnswer(text, style);
        } else if (style & (BoxDefaultButton2 | BoxDefaultButton3)) {
            answer = DefaultBoxAnswer(style);
        }
    }
    // Every box is kept, OK boxes too, with the answer given and the one Enter would give.
    boxes.push_back({text, caption, style, answer, DefaultBoxAnswer(style)});
    if (!quiet)
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return answer;
}

bool ConsoleBackend::PeekMessage(Message& msg) {
    if (queue.empty())
        return false;
    msg = queue.front();
    queue.pop_front();
    return true;
}

bool ConsoleBackend::GetMessage(Message& msg) {
    if (!PeekMessage(msg))
        msg = Message{0, MsgQuit, 0, 0}; // nothing will ever arrive: end like a quit
    return msg.id != MsgQuit;
}

std::intptr_t ConsoleBackend::DispatchMessage(const Message& msg) {
    return onDispatch ? onDispatch(msg) : 0;
}

void ConsoleBackend::PostQuitMessage(int code) { queue.push_back(Message{0, MsgQuit, 0, code}); }

void ConsoleBackend::SetWindowText(WindowId window, const std::string& text) {
    titles[window] = text;
    if (onTitle)
        onTitle(text);
}

void ConsoleBackend::SetWindowPos(WindowId window, int x, int y, int width, int height,
                                  unsigned flags) {
    // An unseen window gets an all-zero rectangle here. Example: {10, 20, 110, 220} with PosNoMove
    // and size 50 x 60 becomes {10, 20, 60, 80}.
    WindowRect& r = windowRects[window];
    if (flags & PosNoMove) {
        x = r.left;
        y = r.top;
    }
    if (flags & PosNoSize) {
        width = r.Width();
        height = r.Height();
    }
    r = WindowRect{x, y, x + width, y + height};
}

std::string SettingsDirectory() {
    namespace fs = std::filesystem;
    fs::path dir;
    // An empty variable counts as unset, so the next one is tried.
    if (const char* home = std::getenv("ORNIM_HOME"); home && *home)
        dir = home;
    else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        dir = fs::path(xdg) / "ornim";
    else if (const char* h = std::getenv("HOME"); h && *h)
        dir = fs::path(h) / ".config" / "ornim";
    else
        dir = ".";
    std::error_code ec;
    // A failure to create is swallowed in ec; the path is returned either way.
    fs::create_directories(dir, ec);
    return dir.string();
}

} // namespace platform
