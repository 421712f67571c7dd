#include "platform/text.h"

#include "platform/module.h"

#include <mutex>

namespace platform {

namespace {

TextRenderer* installed = nullptr;

// Loaded once; a module that is missing is reported once and not tried again.
TextRenderer* ModuleRenderer() {
    static std::once_flag once;
    static TextRenderer* renderer = nullptr;
    std::call_once(once, [] {
        using Entry = TextRenderer* (*)();
        if (auto entry = reinterpret_cast<Entry>(ModuleSymbol("ornim-text.so", "OrnimTextRenderer", "no text is drawn")))
            renderer = entry();
    });
    return renderer;
}

} // namespace

TextRenderer* Text() { return installed ? installed : ModuleRenderer(); }

void SetTextRenderer(TextRenderer* renderer) { installed = renderer; }

} // namespace platform
