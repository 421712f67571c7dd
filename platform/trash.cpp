#include "platform/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The device of `path`, or of the nearest directory above it that exists.
bool DeviceOfNearest(std::string path, dev_t& device) {
    for (int depth = 0; depth < 256; ++depth) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        if (errno != ENOENT || path == "/" || path == ".")
            return false;
        path = Parent(path);
    }
    return false;
}

// The top directory of the file system that holds the directory `dir`
// (an absolute path without links).
std::string TopDirectory(std::string dir, dev_t device) {
    while (dir != "/") {
        const std::string up = Parent(dir);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device)
            return dir;
        dir = up;
    }
    return dir;
}

// A directory of ours: there (or made now, private), no link, owned by
// this user, writable.
bool OwnDirectory(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Makes the directories of `path` that are missing, private.
bool MakeDirectories(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path == "/" || path == ".")
        return false;
    if (!MakeDirectories(Parent(path)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A trash directory with its "files" and "info" ready for use.
bool ReadyTrash(const std::string& trash) {
    return OwnDirectory(trash) && OwnDirectory(trash + "/files") && OwnDirectory(trash + "/info");
}

std::string HomeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/Trash";
    return {};
}

// The trash of the file system with top directory `top` (device
// `device`), made ready; "" when it has none that can be used.
std::string TopDirectoryTrash(const std::string& top, dev_t device) {
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(::getuid());
    // A ".Trash" the administrator made for everyone: a real directory
    // with the sticky bit, on this file system.
    const std::string shared = base + "/.Trash";
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        st.st_dev == device && ReadyTrash(shared + "/" + uid))
        return shared + "/" + uid;
    const std::string own = base + "/.Trash-" + uid;
    if (ReadyTrash(own) && ::stat(own.c_str(), &st) == 0 && st.st_dev == device)
        return own;
    return {};
}

// Every byte but the unreserved characters and '/' as %XX.
std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// "name.ext" as "name.N.ext" for the N-th try (N from 2).
std::string Numbered(const std::string& name, int n) {
    if (n == 1)
        return name;
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

TrashResult MoveToTrash(const std::string& path, int& error) {
    error = 0;
    // The file's full name, its directory without links (the file itself
    // may be a link: the link is what goes).
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dirGiven = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) {
        error = errno;
        return TrashResult::Failed;
    }
    if (name.empty() || name == "." || name == "..")
        return TrashResult::NoTrash;
    char* real = ::realpath(dirGiven.c_str(), nullptr);
    if (!real) {
        error = errno;
        return TrashResult::Failed;
    }
    const std::string dir = real;
    std::free(real);
    const std::string full = (dir == "/" ? "" : dir) + "/" + name;

    // Which trash: the home trash for files on its file system, else the
    // one at the top of the file's own file system.
    std::string trash, recorded = full;
    const std::string home = HomeTrash();
    dev_t homeDevice = 0;
    if (!home.empty() && DeviceOfNearest(home, homeDevice) && homeDevice == file.st_dev) {
        if (MakeDirectories(Parent(home)) && ReadyTrash(home))
            trash = home;
    } else {
        const std::string top = TopDirectory(dir, file.st_dev);
        trash = TopDirectoryTrash(top, file.st_dev);
        if (!trash.empty() && top != "/")
            recorded = full.substr(top.size() + 1);  // relative to the top directory
    }
    if (trash.empty())
        return TrashResult::NoTrash;

    // The record first, under a name no other entry has.
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info = "[Trash Info]\nPath=" + UrlEncode(recorded) +
                             "\nDeletionDate=" + date + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string entry = Numbered(name, n);
        const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
        const std::string target = trash + "/files/" + entry;
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return TrashResult::NoTrash;
        }
        const bool written = WriteAll(fd, info);
        if (::close(fd) != 0 || !written) {
            ::unlink(infoPath.c_str());
            return TrashResult::NoTrash;
        }
        struct stat taken {};
        if (::lstat(target.c_str(), &taken) == 0) {
            ::unlink(infoPath.c_str());
            continue;
        }
        if (::rename(path.c_str(), target.c_str()) == 0)
            return TrashResult::Moved;
        const int failed = errno;
        ::unlink(infoPath.c_str());
        if (failed == EXDEV)
            return TrashResult::NoTrash;
        error = failed;
        return TrashResult::Failed;
    }
    return TrashResult::NoTrash;
}

} // namespace platform
