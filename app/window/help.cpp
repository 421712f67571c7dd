/*
 * Reads the plain-text help file, splits it into numbered topics and hands them to the platform's
 * help window. OpenHelp drives the chain: HelpFilePath picks the file, LoadHelpFile reads it
 * whole, ParseHelpText cuts it at heading lines recognised by ParseHeading. The one shared state,
 * helpUsed, is set when a file was loaded for the window and cleared by CloseHelpIfUsed at exit.
 */
#include "app/window/help.h"

#include "platform/module.h"
#include "services/app_state.h"
#include "services/msgbox.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Set by OpenHelp once the file has loaded, before the window is asked to show, so it stays set
// even if ShowHelp then returns false.
bool helpUsed = false;

// A help file is a few dozen kilobytes; anything far larger is not ours.
constexpr std::streamoff kMaxHelpBytes = 4 << 20;

// Success at opening for reading is the whole test, so a file that exists but cannot be opened is
// passed over.
bool ReadableFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

// "== N Title": true with the number and the title.
bool ParseHeading(const std::string& line, int& context, std::string& title) {
    if (line.compare(0, 3, "== ") != 0)
        return false;
    std::size_t i = 3;
    long value = 0;
    std::size_t digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6) {
        value = value * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    // A number followed by anything but a space or the line's end, as in "== 12a", is not a
    // heading; "== 5" alone is one, with an empty title.
    if (digits == 0 || (i < line.size() && line[i] != ' '))
        return false;
    while (i < line.size() && line[i] == ' ')
        ++i;
    context = int(value);
    title = line.substr(i);
    while (!title.empty() && (title.back() == ' ' || title.back() == '\r'))
        title.pop_back();
    return true;
}

} // namespace

// Lines before the first heading, and every line under a heading whose number was already seen,
// are dropped because current is null then; each kept line loses a trailing CR and ends in '\n'.
std::vector<platform::HelpTopic> ParseHelpText(const std::string& text) {
    std::vector<platform::HelpTopic> topics;
    platform::HelpTopic* current = nullptr;
    std::set<int> seen;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        int context = 0;
        std::string title;
        if (ParseHeading(line, context, title)) {
            // A number used again starts a topic that is skipped.
            current = nullptr;
            if (seen.insert(context).second) {
                topics.push_back({context, title, {}});
                // The pointer into the vector is replaced at every heading before the next
                // push_back, so a reallocation never leaves it dangling.
                current = &topics.back();
            }
            continue;
        }
        if (!current)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        current->body += line;
        current->body += '\n';
    }
    return topics;
}

// The fallback path is returned without checking that it is readable; LoadHelpFile reports that
// case.
std::string HelpFilePath() {
    std::string beside = platform::ExecutableFolder() + "/ornim.hlp";
    if (ReadableFile(beside))
        return beside;
    return std::string(ORNIM_RESOURCE_DIR) + "/ornim.hlp";
}

bool LoadHelpFile(const std::string& path, std::vector<platform::HelpTopic>& topics) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The size comes from seeking to the end; tellg gives -1 on failure, which the next check
    // rejects.
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxHelpBytes)
        return false;
    in.seekg(0);
    std::string text(std::size_t(size), '\0');
    if (!in.read(text.data(), size))
        return false;
    topics = ParseHelpText(text);
    // A file without a single valid heading counts as unreadable.
    return !topics.empty();
}

bool OpenHelp(int context) {
    std::string path = HelpFilePath();
    std::vector<platform::HelpTopic> topics;
    if (!LoadHelpFile(path, topics)) {
        WarnBox("Cannot open help file:\n\n%s", path.c_str());
        return false;
    }
    helpUsed = true;
    return platform::Current().ShowHelp(MainWindow(), std::string(appTitle) + " Help", topics,
                                        context);
}

bool HelpUsed() { return helpUsed; }

// The flag is cleared in either case, so a second call does nothing.
void CloseHelpIfUsed() {
    if (helpUsed)
        platform::Current().CloseHelp();
    helpUsed = false;
}
