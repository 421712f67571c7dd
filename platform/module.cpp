/*
 * Finds modules through the running executable's own path and looks up one entry point in them,
 * reporting failures on standard error.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

std::string ExecutableFolder() {
    char self[4096];
    // readlink adds no terminator, so only the n bytes it reports are used.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    const std::string path(self, std::size_t(n));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void* ModuleSymbol(const char* file, const char* symbol, const char* without) {
    const std::string path = ExecutableFolder() + "/" + file;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = module ? ::dlsym(module, symbol) : nullptr;
    if (!address)
        std::fprintf(stderr, "ornim: cannot load the module %s (%s): %s\n", path.c_str(),
                     module ? "its entry is missing" : ::dlerror(), without);
    return address;
}

} // namespace platform
