// A desktop of the test's own for the tests that need a real X server (the
// desktop clipboard, a window manager, screen capture): Xvfb on a display
// it picks itself, optionally managed by openbox, and other programs run
// on it as a person's desktop would run them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xtest {

// Starts `args` with standard output to `out` and standard input from
// `in` (/dev/null when empty); standard error is dropped. The process id
// (the child exits 127 when the program cannot be started).
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& out = {},
                   const std::string& in = {}) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int null = ::open("/dev/null", O_RDWR);
    const int o = out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int i = in.empty() ? null : ::open(in.c_str(), O_RDONLY);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Waits for `pid` to end, calling `meanwhile` (which serves the window)
// between looks; its exit status, or -1 when it did not exit normally or
// had not ended after `seconds` (it is then killed).
inline int WaitFor(pid_t pid, const std::function<void()>& meanwhile, int seconds = 20) {
    if (pid <= 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        if (meanwhile)
            meanwhile();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `args` to its end with standard output to `out` (empty: nowhere);
// its exit status (-1 when it could not run or hung).
inline int Run(const std::vector<std::string>& args, const std::string& out = {}) {
    return WaitFor(Spawn(args, out), nullptr);
}

// Ends the process `pid` (when there is one) and forgets it.
inline void Stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = 0;
}

// Whether `program` can be found on the PATH.
inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(at, end - at) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

class XServer {
public:
    ~XServer() { End(); }

    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and
    // makes it the display of this process (DISPLAY, the xcb platform) and
    // of the programs it starts; the display name (":N"), or empty when
    // the server cannot start.
    std::string Start(const std::string& screen = "1024x768x24") {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return {};
        }
        if (pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        server_ = pid;
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            End();
            return {};
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return display_;
    }

    // Starts openbox on the server; true once it manages the screen.
    bool StartWindowManager() {
        if (display_.empty())
            return false;
        char marker[] = "/tmp/ornim-wm-XXXXXX";
        const int fd = ::mkstemp(marker);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(marker);
        // openbox runs the start-up command once it manages the screen.
        manager_ = Spawn({"openbox", "--sm-disable", "--startup", std::string("touch ") + marker});
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            started = ::access(marker, F_OK) == 0;
            if (!started && ::waitpid(manager_, nullptr, WNOHANG) == manager_) {
                manager_ = 0; // it ended without managing the screen
                break;
            }
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::unlink(marker);
        return started;
    }

    // The display name while the server runs, else empty.
    const std::string& Display() const { return display_; }

    void End() {
        Stop(manager_);
        Stop(server_);
        display_.clear();
    }

private:
    pid_t server_ = 0, manager_ = 0;
    std::string display_;
};

// For the whole test program, before the toolkit starts: an X server of its
// own with a screen of `screen`, managed by openbox, the pointer driven by
// xdotool. Register it with ::testing::AddGlobalTestEnvironment; `missing`
// then says why the tests cannot run here (empty when they can).
class ManagedDesktop : public ::testing::Environment {
public:
    explicit ManagedDesktop(std::string screen) : screen_(std::move(screen)) {}

    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "xdotool"})
            if (!OnPath(program)) {
                missing = std::string(program) + " is not installed";
                return;
            }
        if (server.Start(screen_).empty())
            missing = "Xvfb cannot start here";
        else if (!server.StartWindowManager())
            missing = "openbox did not start";
    }
    void TearDown() override { server.End(); }

    XServer server;
    std::string missing;

private:
    std::string screen_;
};

} // namespace xtest
