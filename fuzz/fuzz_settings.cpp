// The settings file on arbitrary bytes: load it as "ornim.ini", let the
// dialogs read their lists, save everything, and save at shutdown. What
// the program writes it must read back: a second load and save of the
// saved file changes nothing.
#include "fuzz/fuzz_common.h"
#include "settings/lists.h"
#include "settings/settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const std::string dir = "/tmp/ornim-fuzz-settings-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    ::setenv("ORNIM_HOME", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    const std::string path = SettingsFilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    LoadSettings();
    ReadFunctionList();
    ReadFilterTable();
    ReadMacroTable();
    SaveSettings();
    const std::string saved = ReadBack(path);

    LoadSettings();
    SaveSettings();
    if (ReadBack(path) != saved)
        __builtin_trap();

    SaveShutdownSettings();
    if (ReadBack(path) != saved)
        __builtin_trap();
    return 0;
}
