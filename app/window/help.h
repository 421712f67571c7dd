// Help: the help file "ornim.hlp" and opening it at a topic.
//
// The file is plain text. Lines before the first topic are comments. A
// topic starts with a line "== N Title" (N its context number, 0 for the
// introduction shown above the contents) and runs to the next such line;
// its lines are simple HTML, and <a href="help:N"> links to topic N.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

// Topics of a help file's text; malformed heading lines are ignored, a
// number used twice keeps its first topic.
std::vector<platform::HelpTopic> ParseHelpText(const std::string& text);

// The help file: "ornim.hlp" beside the program, else the one in the
// source tree's resources.
std::string HelpFilePath();
// Reads and parses a help file; false when it cannot be read.
bool LoadHelpFile(const std::string& path, std::vector<platform::HelpTopic>& topics);

// Opens the help window at `context` (0: the contents) and marks help as
// used; false (after a message) when the file cannot be read.
bool OpenHelp(int context);
bool HelpUsed();
// At exit: closes the help window when help was used.
void CloseHelpIfUsed();
