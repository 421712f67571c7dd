// The viewer. The program is in this executable; the Qt backend is a
// module ("ornim-qt.so" beside it) loaded at run time, so that the picture
// named on the command line is already being read while the toolkit's
// libraries load and the window is built.
#include "app/window/command_line_help.h"
#include "app/window/preload.h"
#include "app/window/startup.h"
#include "platform/module.h"
#include "platform/platform.h"
#include "settings/settings.h"

#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The arguments after the program's name, as the system gave them.
CommandLineNames Arguments(int argc, char** argv) {
    return CommandLineNames(argv + std::min(argc, 1), argv + argc);
}

std::string ModulePath() { return platform::ExecutableFolder() + "/ornim-qt.so"; }

} // namespace

int main(int argc, char** argv) {
    if (int code = AnswerInformationOptions(argc, argv, ORNIM_VERSION); code >= 0)
        return code;
    // The locale the toolkit would set, set before the reading thread starts.
    std::setlocale(LC_ALL, "");
    // The first name as given; the toolkit's own options are taken out of
    // the command line only when it starts, and a read of another name is
    // simply not used.
    // The name is made absolute as the start-up does with the command line,
    // so that the load finds the read under the same name.
    StartPreload(AbsoluteName(FirstCommandLineName(Arguments(argc, argv))), SettingsFilePath());

    const std::string modulePath = ModulePath();
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    using CreateBackend = platform::Backend* (*)(int*, char**);
    auto create = module ? reinterpret_cast<CreateBackend>(::dlsym(module, "OrnimCreateQtBackend"))
                         : nullptr;
    if (!create) {
        std::fprintf(stderr, "ornim: cannot load the window system module %s: %s\n",
                     modulePath.c_str(), ::dlerror());
        DiscardPreload();
        return 1;
    }
    std::unique_ptr<platform::Backend> backend(create(&argc, argv));
    platform::Install(backend.get());
    RegisterResources();
    int code = OrnimMain(Arguments(argc, argv), platform::ShowNormal);
    // The start-up benchmark times the first paint, not the teardown.
    if (std::getenv("ORNIM_EXIT_AFTER_PAINT"))
        std::_Exit(code);
    DiscardPreload();
    platform::Install(nullptr);
    return code;
}
