// Shared main of every test program: the settings directory and the data
// directory (where the desktop's trash is) are fresh temporary ones, so no
// test reads or writes the user's settings or trash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() /
                       ("ornim-test-" + std::to_string(::getpid())))
                          .string();
    std::filesystem::create_directories(dir);
    ::setenv("ORNIM_HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
