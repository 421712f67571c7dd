#include "platform/print.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

PrintService* installed = nullptr;

// "ornim-print.so" in the directory of the running executable.
std::string ModulePath() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        dir.assign(self, std::size_t(n));
        std::size_t slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    }
    return dir + "/ornim-print.so";
}

// Loaded once; a module that is missing is reported once and not tried again.
PrintService* ModuleService() {
    static std::once_flag once;
    static PrintService* service = nullptr;
    std::call_once(once, [] {
        const std::string path = ModulePath();
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Entry = PrintService* (*)();
        auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, "OrnimPrintService")) : nullptr;
        if (entry)
            service = entry();
        if (!service)
            std::fprintf(stderr, "ornim: cannot load the print module %s (%s): nothing can be printed\n",
                         path.c_str(), module ? "no print service in it" : ::dlerror());
    });
    return service;
}

} // namespace

PrintService* Printing() { return installed ? installed : ModuleService(); }

void SetPrintService(PrintService* service) { installed = service; }

} // namespace platform
