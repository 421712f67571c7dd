#include "platform/print.h"

#include "platform/module.h"

#include <mutex>

namespace platform {

namespace {

PrintService* installed = nullptr;

// Loaded once; a module that is missing is reported once and not tried again.
PrintService* ModuleService() {
    static std::once_flag once;
    static PrintService* service = nullptr;
    std::call_once(once, [] {
        using Entry = PrintService* (*)();
        if (auto entry = reinterpret_cast<Entry>(ModuleSymbol("ornim-print.so", "OrnimPrintService", "nothing can be printed")))
            service = entry();
    });
    return service;
}

} // namespace

PrintService* Printing() { return installed ? installed : ModuleService(); }

void SetPrintService(PrintService* service) { installed = service; }

} // namespace platform
