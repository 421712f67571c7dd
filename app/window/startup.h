// The program's entry and exit: the start-up order, the main message loop,
// the question before ending and the orderly shutdown.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

// Registers the menus and the accelerator table with the platform layer.
void RegisterResources();

// The names on the command line, each argument as the system gave it
// (never joined into one text and split again, so any character a file
// name may hold stays as it is).
using CommandLineNames = std::vector<std::string>;

// The entry procedure: builds everything, shows the main window with
// `showCommand`, posts the command line and runs the loop. Returns the
// process exit code (0 after a failed start).
int OrnimMain(const CommandLineNames& commandLine, int showCommand);

// Every step of the start before the loop; false when the start failed
// (its message was shown and what was built is released).
bool StartUp(const CommandLineNames& commandLine, int showCommand);
int RunMessageLoop();
// What the loop does with one message: accelerators, dispatch, then the
// menu availability refresh.
void DispatchLoopMessage(const platform::Message& msg);

bool QueryExit();
void Shutdown();
// The desktop session is ending (logout, or the program was told to end):
// may the program end? With `mayAsk` the questions of closing the window
// are asked; without, a running operation is stopped and the answer is yes.
bool QueryEndSession(bool mayAsk);
// The session ends now: the program shuts down as on Exit (at once, or
// once a running operation has unwound).
void EndSession();

// Command 143: hands the waiting command line over to be opened.
void OpenPendingCommandLine();
// Makes `names` the command line that command 143 opens next.
void SetPendingCommandLine(const CommandLineNames& names);
// Opens one named file into the current picture as a long operation with
// the "Loading" status menu; true on success.
bool LoadFileIntoWindow(const std::string& path);
// `name` as an absolute path: a relative name is put under the current
// folder as it is now (the first load moves the current folder to the
// picture's, after which the name would mean another file). "." parts and
// doubled slashes are dropped; ".." parts stay, as a folder reached through
// a link has another parent than the name suggests. Empty names, absolute
// names and names met when the current folder is unknown stay as they are.
std::string AbsoluteName(const std::string& name);
// The name command 143 opens from `names` ("" when there is none).
std::string FirstCommandLineName(const CommandLineNames& names);
