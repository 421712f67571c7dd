// The commands of the menu bar, the accelerators and the program's own
// requests that the main window hands on: File, Help, the settings
// commands, the GIF interlace toggle and the background pick.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Installs the command switch into the main window, and lets other
// programs ask the main window for the picture size.
void InstallViewerCommands();
// Undoes the second part at exit.
void RemoveViewerCommands();

// Runs `command`; false when this program has no operation for it yet.
bool RunViewerCommand(int command, std::intptr_t lParam);

// Command 159: exchanges the picture with the undo store, so that a
// second Undo redoes.
void UndoCommand();
// Whether Undo has something to take back: a picture with an undo step,
// or no picture at all after Delete kept the deleted one.
bool UndoAvailable();

// Command 207 and the left click that follows it: true when the click at
// client point (x, y) was taken for the background pick.
void StartBackgroundPick();
bool PickingBackground();
bool PickBackgroundAt(int clientX, int clientY);

// The About dialog's procedure.
std::intptr_t ABOUTDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                           std::intptr_t lParam);
