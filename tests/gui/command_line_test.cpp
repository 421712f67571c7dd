// The viewer started as a desktop starts it, with one picture name as one
// argument: names holding double quotes, blanks and tabs open as given.
// The program ends by itself once the picture is painted; a name it could
// not open leaves it waiting behind its message box, and the test ends it.
#include "gui_fixture.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::string ViewerPath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return (std::filesystem::path(std::string(buffer, std::size_t(n))).parent_path() / "ornim")
        .string();
}

// Starts the viewer on `args` with settings in `home`, in the folder `cwd`
// (this process's own when empty); its process id, or 0 when it could not
// be started.
pid_t StartViewer(const std::vector<std::string>& args, const std::string& home,
                  const std::string& cwd = {}) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "ORNIM_EXIT_AFTER_PAINT=1",
                                    "ORNIM_HOME=" + home};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    const std::string viewer = ViewerPath();
    std::vector<char*> argv = {const_cast<char*>(viewer.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!cwd.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, viewer.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// The exit status of the viewer `pid`, or -1 when it had not ended after
// `timeoutMs` (it is then killed).
int WaitViewer(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunViewer(const std::vector<std::string>& args, const std::string& home, int timeoutMs,
              const std::string& cwd = {}) {
    const pid_t pid = StartViewer(args, home, cwd);
    return pid ? WaitViewer(pid, timeoutMs) : -2;
}

TEST(CommandLine, NamesOpenAsTheSystemGaveThem) {
    ASSERT_EQ(::access(ViewerPath().c_str(), X_OK), 0) << ViewerPath();
    testutil::TempDir dir;
    const char* names[] = {
        "plain.bmp",
        "say \"cheese\".bmp",   // quotes around a blank
        "\"quoted\".bmp",       // a name that begins and ends with a quote
        "half\"open.bmp",       // one quote, no blank
        "tab\there.bmp",
        "  blanks  around .bmp",
        "\" \t\"mixed \"\t.bmp",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        guitest::WriteBmp(path, 8, 4, 8, {MakeColor(10, 20, 30), MakeColor(200, 100, 50)},
                          [](int x, int y) { return std::uint32_t((x + y) % 2); });
        EXPECT_EQ(RunViewer({path}, dir.File("home"), 20000), 0)
            << "the picture was not painted (a message box is waiting)";
    }
}

// Names relative to the folder the viewer starts in, holding folders: the
// load changes the current folder to the picture's, which must not change
// what the name means.
TEST(CommandLine, RelativeNamesWithFoldersOpen) {
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.File("pics/sub"));
    std::filesystem::create_directories(dir.File("other"));
    std::filesystem::create_directories(dir.File("my pics"));
    struct Case {
        const char* cwd;  // under the temporary folder
        const char* name; // as typed there
        const char* file; // the picture, under the temporary folder
    } cases[] = {
        {"", "pics/photo.bmp", "pics/photo.bmp"},
        {"other", "../pics/photo.bmp", "pics/photo.bmp"},
        {"other", "../pics/sub/photo.bmp", "pics/sub/photo.bmp"},
        {"", "my pics/a photo.bmp", "my pics/a photo.bmp"},
        {"pics", "./photo.bmp", "pics/photo.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + " : " + c.name);
        guitest::WriteBmp(dir.File(c.file), 8, 4, 8, {MakeColor(10, 20, 30), MakeColor(200, 100, 50)},
                          [](int x, int y) { return std::uint32_t((x + y) % 2); });
        EXPECT_EQ(RunViewer({c.name}, dir.File("home"), 20000, dir.File(c.cwd)), 0)
            << "the picture was not painted (a message box is waiting)";
    }
}

// Waits until the viewer `pid` has its SIGTERM handler and has stopped
// using the processor for a while (its box is up and it waits for an
// answer); false when that does not happen within 30 s.
bool WaitUntilSettled(pid_t pid) {
    auto read = [&](const std::string& file) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto handlesTerm = [&] {
        const std::string status = read("status");
        const std::size_t at = status.find("SigCgt:");
        return at != std::string::npos &&
               (std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    };
    auto cpuTicks = [&] {
        const std::string stat = read("stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; fields >> field && i <= 15; ++i)
            if (i >= 14)
                ticks += std::stoll(field); // utime, stime
        return ticks;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long long last = -1;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long now = cpuTicks();
        quiet = now == last && handlesTerm() ? quiet + 1 : 0;
        last = now;
        if (quiet >= 5)
            return true;
    }
    return false;
}

// SIGTERM while a message box is up asks whether to stop the load; a
// second SIGTERM ends the program without another question, its settings
// written.
TEST(TerminateSignal, SecondSignalEndsTheProgramWhileABoxIsUp) {
    testutil::TempDir dir;
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    // A name that cannot be opened leaves "Cannot open" up inside the load.
    const pid_t pid = StartViewer({dir.File("missing.bmp")}, home);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(WaitUntilSettled(pid)) << "the viewer never came to rest behind its box";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitUntilSettled(pid)) << "the first signal only asks";
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the first signal only asks";
    const std::filesystem::path settings = std::filesystem::path(home) / "ornim.ini";
    std::filesystem::remove(settings);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitViewer(pid, 10000), 0) << "the second signal did not end the program";
    EXPECT_TRUE(std::filesystem::exists(settings)) << "the settings were not written";
}

} // namespace
