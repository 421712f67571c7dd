// Options > Memory... (dialog 55): whether the JPEG codec may keep work
// data in temporary files, and the folder they go in.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

// Command 120.
void MemoryOptionsCommand();

std::intptr_t MEMOPTIONSDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t lParam);

// Why a folder cannot take temporary files; None when it can (a file was
// made in it and removed again).
enum class TempFolderFault { None, Missing, NotFolder, NotWritable };
TempFolderFault CheckTempFolder(const std::string& folder);
