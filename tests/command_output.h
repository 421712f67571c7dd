// What a shell command writes to its standard output, for tests that ask
// outside tools (exiftool, the command-line converters) about a file.
#pragma once

#include <cstdio>
#include <string>

namespace testutil {

// Everything `command` writes to standard output (empty when it cannot run).
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

} // namespace testutil
