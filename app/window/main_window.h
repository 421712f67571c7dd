// The main window: its window procedure, the command switch, and the menu
// availability refresh run after every message.
#pragma once

#include "app/document.h"
#include "platform/platform.h"

#include <cstdint>

inline constexpr const char* kMainClassName = "ORNIM";
inline constexpr const char* kFullClassName = "OrnimFull";

std::intptr_t MAINWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam);

void UpdateMenuState();
void EnableCommand(int command, bool enable);
void CheckCommand(int command, bool check);

// Start-up state: while set, moves and size changes are not acted upon.
bool IsStarting();
void SetStarting(bool starting);

bool IsFullScreenShown();

// Commands that other parts of the program handle: the handler returns true
// when it took the command. Installed by those parts as they come.
using CommandHandler = bool (*)(int command, std::intptr_t lParam);
void SetCommandHandler(CommandHandler handler);

// Installs the display's hooks into the picture and the long operations.
void InstallDisplayHooks();
