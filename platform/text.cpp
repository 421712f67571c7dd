#include "platform/text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

TextRenderer* installed = nullptr;

// "ornim-text.so" in the directory of the running executable.
std::string ModulePath() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        dir.assign(self, std::size_t(n));
        std::size_t slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    }
    return dir + "/ornim-text.so";
}

// Loaded once; a module that is missing is reported once and not tried again.
TextRenderer* ModuleRenderer() {
    static std::once_flag once;
    static TextRenderer* renderer = nullptr;
    std::call_once(once, [] {
        const std::string path = ModulePath();
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Entry = TextRenderer* (*)();
        auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, "OrnimTextRenderer")) : nullptr;
        if (entry)
            renderer = entry();
        if (!renderer)
            std::fprintf(stderr, "ornim: cannot load the text module %s (%s): no text is drawn\n",
                         path.c_str(), module ? "no renderer in it" : ::dlerror());
    });
    return renderer;
}

} // namespace

TextRenderer* Text() { return installed ? installed : ModuleRenderer(); }

void SetTextRenderer(TextRenderer* renderer) { installed = renderer; }

} // namespace platform
