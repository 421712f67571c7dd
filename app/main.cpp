// The viewer: the Qt backend under the platform layer, then the program's
// own start-up and message loop.
#include "app/preload.h"
#include "app/startup.h"
#include "platform/qt/qt_platform.h"
#include "settings/settings.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    auto backend = platform::qt::CreateQtBackend(argc, argv);
    platform::Install(backend.get());
    RegisterResources();
    // The command line as one text (names with blanks come quoted).
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += arg.find_first_of(" \t") == std::string::npos ? arg : '"' + arg + '"';
    }
    // The picture is read while the window is built.
    StartPreload(FirstCommandLineName(commandLine), SettingsFilePath());
    int code = OrnimMain(commandLine, platform::ShowNormal);
    // The start-up benchmark times the first paint, not the teardown.
    if (std::getenv("ORNIM_EXIT_AFTER_PAINT"))
        std::_Exit(code);
    DiscardPreload();
    platform::Install(nullptr);
    return code;
}
