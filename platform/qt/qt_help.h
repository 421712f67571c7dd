// The help window as a test reads and drives it. No toolkit header here.
#pragma once

#include <string>
#include <vector>

namespace platform::qt {

struct HelpWindowState {
    bool shown = false;
    bool front = false;      // the active window, above the program's windows
    int context = -1;        // the topic shown; 0 for the contents
    std::string caption;     // the window's title
    std::string text;        // what the page shows, as plain text
    std::vector<int> links;  // the topics the page links to, in order
};

HelpWindowState CurrentHelpWindow();
// Follows the page's link to `context`, as a click on it would; false when
// the page has no such link.
bool FollowHelpLink(int context);
// Presses a letter key ('A'..'Z'), with Ctrl or without, in the help window
// where its keyboard focus is.
void PressHelpKey(int key, bool control);

} // namespace platform::qt
