// Shared main of every test program: the settings directory and the data
// directory (where the desktop's trash is) are fresh temporary ones, so no
// test reads or writes the user's settings or trash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    // A new directory of a name never used before: one named after the
    // process could be an old one left with its settings by a program a
    // test started (it writes them at its end, after the test removed the
    // directory), and a later test with the same process number read them.
    std::string dir = (std::filesystem::temp_directory_path() / "ornim-test-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return 1;
    ::setenv("ORNIM_HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
