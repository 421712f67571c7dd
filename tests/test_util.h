// Helpers shared by the tests: temporary files, little-endian byte
// building, and a scope that scripts and records the message boxes.
#pragma once

#include "services/longop.h"
#include "image/dib_image.h"
#include "platform/console.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory, removed with the object.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("ornim-t-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Appends little-endian values.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Room for a header up front (also keeps GCC 12 from a false
    // -Wstringop-overflow on the first pushes after str()).
    Bytes() { data.reserve(256); }
    Bytes& u8(unsigned v) {
        data.push_back(std::uint8_t(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 255).u8((v >> 8) & 255); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& str(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& fill(std::size_t n, unsigned v = 0) {
        data.insert(data.end(), n, std::uint8_t(v));
        return *this;
    }
};

// Records the boxes shown while it lives; boxes print nothing.
class Boxes {
public:
    Boxes() {
        auto& c = platform::Console();
        c.quiet = true;
        c.boxes.clear();
        c.answers.clear();
    }
    ~Boxes() {
        auto& c = platform::Console();
        c.quiet = false;
        c.answers.clear();
        c.onDispatch = nullptr;
        c.onTitle = nullptr;
        c.queue.clear();
    }
    const std::vector<platform::BoxRecord>& shown() const { return platform::Console().boxes; }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (auto& b : shown())
            t.push_back(b.text);
        return t;
    }
    void Answer(int answer) { platform::Console().answers.push_back(answer); }
};

// Posts the cancel command (600) once a progress title ends with `suffix`
// (e.g. "-50%"); dispatching it asks the cancel question, as a click on the
// status menu does.
inline void PostCancelAtTitleSuffix(const std::string& suffix) {
    auto& c = platform::Console();
    c.onTitle = [&c, suffix](const std::string& t) {
        if (t.size() >= suffix.size() &&
            t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
            c.queue.push_back({0, platform::MsgCommand, std::uintptr_t(kCmdCancel), 0});
    };
    c.onDispatch = [](const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::MsgCommand && m.wParam == std::uintptr_t(kCmdCancel))
            RequestCancel();
        return 0;
    };
}

// The same for every title that shows `percent` or more.
inline void PostCancelFromPercent(int percent) {
    auto& c = platform::Console();
    c.onTitle = [&c, percent](const std::string& t) {
        std::size_t dash = t.rfind('-');
        if (dash != std::string::npos && std::atoi(t.c_str() + dash + 1) >= percent)
            c.queue.push_back({0, platform::MsgCommand, std::uintptr_t(kCmdCancel), 0});
    };
    c.onDispatch = [](const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::MsgCommand && m.wParam == std::uintptr_t(kCmdCancel))
            RequestCancel();
        return 0;
    };
}

} // namespace testutil
