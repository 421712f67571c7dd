// A desktop of its own for tests that need a real X server: Xvfb on a free
// display, optionally with a window manager, and other programs started
// on it as a person's desktop would run them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace xsession {

// Starts `args` with standard output to `out` (empty: nowhere).
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& out = {}) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int null = ::open("/dev/null", O_RDWR);
    const int o = out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(o, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Runs `args` to its end; its exit status (-1 when it could not run).
inline int Run(const std::vector<std::string>& args, const std::string& out = {}) {
    const pid_t pid = Spawn(args, out);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline void Stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = 0;
}

class XServer {
public:
    ~XServer() { End(); }
    // Xvfb with one screen of `geometry` ("1024x768x24"); the display name,
    // empty when it cannot start.
    std::string Start(const std::string& geometry) {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        server_ = ::fork();
        if (server_ < 0)
            return {};
        if (server_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(),
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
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
        return display_;
    }
    // Openbox on the server; true once it manages the screen.
    bool StartWindowManager() {
        if (display_.empty())
            return false;
        manager_ = Spawn({"openbox", "--sm-disable"});
        // It names itself on the root window once it runs.
        for (int i = 0; i < 100; ++i) {
            if (Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}) == 0 &&
                Run({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"}) == 0)
                return true;
            ::usleep(100000);
        }
        return false;
    }
    void End() {
        Stop(manager_);
        Stop(server_);
        display_.clear();
    }

private:
    pid_t server_ = 0, manager_ = 0;
    std::string display_;
};

} // namespace xsession
