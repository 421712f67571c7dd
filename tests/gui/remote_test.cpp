// The picture-size query of other programs over the session D-Bus, asked
// with dbus-send as any other program would, inside a private bus that
// dbus-run-session starts for this test.
#include "viewer_fixture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Read to copy this process's whole environment into the programs that RunProgram and the viewer
// launch start, so that they see the same session bus address.
extern char** environ;

namespace {

using viewertest::ViewerTest;

// The outer run sets this variable to 1 for the copy of itself started under dbus-run-session, so
// the test body can tell whether it is already inside the private bus.
constexpr const char* kInsideSession = "ORNIM_TEST_IN_DBUS_SESSION";

// Splits PATH at each colon and checks whether dir + "/" + program is executable; without PATH it
// searches /usr/bin:/bin. For example, PATH "/a:/b" tries "/a/dbus-send" and then "/b/dbus-send".
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty entry after a trailing colon be tried; after the last entry start
    // becomes size + 1, which ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string SelfPath() {
    char buffer[4096];
    // readlink does not add a terminating null, so the string is built from the returned length; a
    // failure gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

struct RunResult {
    int status = -1; // exit status; -1 when it did not end in time
    std::string out; // standard output and error
};

// Runs `argv` with `extraEnv` added, keeping the window answering (when a
// driver is given) until the program ends or `timeoutMs` passes.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& extraEnv,
                     platform::qt::TestDriver* driver, int timeoutMs) {
    RunResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both standard output and standard error of the child go to the write end, so one buffer
    // collects both.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return result;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    int status = 0;
    // Each turn waits up to 10 ms for output, drains it, and pumps the window so that this process
    // can answer a D-Bus call the child is making to it. It then checks for exit without blocking.
    while (!ended) {
        pollfd p{fds[0], POLLIN, 0};
        ::poll(&p, 1, 10);
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, std::size_t(n));
        if (driver)
            driver->PumpUntilIdle();
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        // On timeout the child is killed and reaped, and status stays -1.
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(fds[0]);
            return result;
        }
    }
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    // A child ended by a signal reports 128.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return result;
}

// dbus-send's answer "uint32 N"; -1 when the call failed.
long AskImageSize(const std::string& service, platform::qt::TestDriver* driver) {
    RunResult r = RunProgram({"dbus-send", "--session", "--print-reply=literal",
                              "--dest=" + service, "/org/ornim/Ornim",
                              "org.ornim.Ornim.ImageSize"},
                             {}, driver, 20000);
    // The reply holds "uint32 N"; the number starts 7 characters after the match.
    std::size_t at = r.out.find("uint32 ");
    if (r.status != 0 || at == std::string::npos)
        return -1;
    return std::strtol(r.out.c_str() + at + 7, nullptr, 10);
}

TEST_F(ViewerTest, ImageSizeAnswersOtherProgramsOverTheSessionBus) {
    // Outer run: this executable is started again under dbus-run-session, filtered to this one
    // test and with the marker variable set. The test passes when that inner run exits 0, and its
    // output is shown otherwise.
    if (!std::getenv(kInsideSession)) {
        if (!OnPath("dbus-run-session") || !OnPath("dbus-send"))
            GTEST_SKIP() << "dbus-run-session or dbus-send is not installed";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string filter =
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        RunResult r = RunProgram({"dbus-run-session", "--", SelfPath(), filter},
                                 {std::string(kInsideSession) + "=1"}, nullptr, 120000);
        EXPECT_EQ(r.status, 0) << r.out;
        return;
    }

    // This process is on the bus under the program's service name.
    EXPECT_EQ(AskImageSize("org.ornim.Ornim", driver.get()), 0); // no picture
    // The answer packs the width into the low 16 bits and the height above them: 300 + 200 * 65536
    // = 13107500.
    Open(PalettePicture("size.bmp", 300, 200));
    EXPECT_EQ(AskImageSize("org.ornim.Ornim", driver.get()), 300 + (200L << 16));

    // The viewer program started with a picture on its command line: the
    // name is taken, so it answers under its own instance name.
    std::string program = std::filesystem::path(SelfPath()).parent_path() / "ornim";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    std::string picture = PalettePicture("cmdline.bmp", 123, 45);
    // A private home directory, so the launched viewer does not touch the user's own settings.
    testutil::TempDir home;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("ORNIM_HOME=" + home.File(""));
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* args[] = {program.data(), picture.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the full path next to this test binary is used.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, envp.data()), 0);
    // The launched viewer answers under a name ending in its process id.
    const std::string service = "org.ornim.Ornim.Instance" + std::to_string(pid);
    long answer = -1;
    // Polls every 200 ms for up to 150 tries. An answer of 0 or -1 (no picture yet, or not on the
    // bus yet) keeps it trying.
    for (int tries = 0; tries < 150 && answer <= 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // No driver to pump: the program being asked is a separate process.
        answer = AskImageSize(service, nullptr);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 123 + 45 * 65536 = 2949243.
    EXPECT_EQ(answer, 123 + (45L << 16));
}

} // namespace
