// Modules beside the running executable: the parts of the program that
// need the toolkit (its window system, text, printing) are loaded only by
// the programs and at the moment they are needed.
#pragma once

#include <string>

namespace platform {

// The folder of the running executable ("." when it cannot be told).
std::string ExecutableFolder();

// The address of SYMBOL in the module FILE beside the executable, loading
// the module the first time; nullptr when either is missing, said once on
// standard error with what the program does without it.
void* ModuleSymbol(const char* file, const char* symbol, const char* without);

} // namespace platform
