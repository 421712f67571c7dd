// The viewer: the Qt backend under the platform layer, then the program's
// own start-up and message loop.
#include "app/startup.h"
#include "platform/qt/qt_platform.h"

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
    int code = OrnimMain(commandLine, platform::ShowNormal);
    platform::Install(nullptr);
    return code;
}
