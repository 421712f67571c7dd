// A CUPS server of the test's own: cupsd with its configuration, spool and
// logs in a temporary folder, listening on a socket there, and cups-pdf
// queues that write their PDF files into the folder's "out". CUPS_SERVER
// points this process (and the programs it starts) at it. cups-pdf only
// runs under a cupsd started as root, and reads its settings from the
// system's CUPS folder: the server is started only as root, with a settings
// file of its own there, removed at the end.
#pragma once

#include "picture_util.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

class CupsServer {
public:
    // Starts the server; false with the reason when it cannot run here.
    bool Start(std::string& why) {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            why = "cups-pdf prints only through a cupsd started as root";
            return false;
        }
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/backend/cups-pdf")) {
            why = "cupsd or cups-pdf is not installed (scripts/install-deps.sh --test)";
            return false;
        }
        char pattern[] = "/tmp/ornim-cups-XXXXXX";
        if (!::mkdtemp(pattern)) {
            why = "no temporary folder";
            return false;
        }
        dir_ = pattern;
        for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "out"})
            fs::create_directories(dir_ + "/" + sub);
        // Filters run as the server's user, which must reach the folders.
        ::chmod(dir_.c_str(), 0755);
        ::chmod((dir_ + "/spool/tmp").c_str(), 01777);
        ::chmod((dir_ + "/out").c_str(), 01777);
        instance_ = "ornimtest" + std::to_string(::getpid());
        std::ofstream(dir_ + "/cupsd.conf")
            << "Listen " << Socket() << "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
            << "DefaultAuthType None\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n";
        std::ofstream(dir_ + "/cups-files.conf")
            << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nTempDir " << dir_
            << "/spool/tmp\nCacheDir " << dir_ << "/cache\nStateDir " << dir_
            << "/state\nAccessLog " << dir_ << "/log/access_log\nErrorLog " << dir_
            << "/log/error_log\nPageLog " << dir_ << "/log/page_log\n";
        std::ofstream(PdfSettings()) << "Out " << OutDir() << "\nAnonDirName " << OutDir()
                                     << "\nLabel 0\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
                    (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setenv("CUPS_SERVER", Socket().c_str(), 1);
        for (int i = 0; i < 100 && !fs::exists(Socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(Socket())) {
            why = "cupsd did not start (see " + dir_ + "/log/error_log)";
            return false;
        }
        return true;
    }

    ~CupsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!instance_.empty())
            std::filesystem::remove(PdfSettings());
        if (!dir_.empty() && !std::getenv("ORNIM_KEEP_CUPS"))
            std::filesystem::remove_all(dir_);
    }

    // A cups-pdf queue with `ppd` (default: cups-pdf's own, whose default
    // resolution is 300 dpi on A4).
    bool AddPdfQueue(const std::string& name, bool isDefault = false,
                     const std::string& ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd") {
        std::string cmd = "lpadmin -p '" + name + "' -E -v cups-pdf:/" + instance_ + " -P '" +
                          ppd + "' 2>/dev/null";
        if (isDefault)
            cmd += " && lpadmin -d '" + name + "'";
        return Shell(cmd) == 0;
    }

    // cups-pdf's PPD with its resolutions replaced by `resolutions` (PPD
    // choice names such as "300x300dpi"), in that order, the first the
    // default.
    std::string PpdWithResolutions(const std::vector<std::string>& resolutions) {
        std::ifstream in("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text = std::regex_replace(text, std::regex("\\*Resolution [^\\n]*\\n"), "");
        std::string lines = "*DefaultResolution: " + resolutions.front() + "\n";
        for (const std::string& r : resolutions)
            lines += "*Resolution " + r + "/" + r + ": \"\"\n";
        text = std::regex_replace(text, std::regex("\\*DefaultResolution: [^\\n]*\\n"), lines);
        const std::string path = dir_ + "/two.ppd";
        std::ofstream(path) << text;
        return path;
    }

    // Waits until every job is done and returns the PDF files in "out".
    std::vector<std::string> FinishedPdfs() {
        namespace fs = std::filesystem;
        for (int i = 0; i < 600; ++i) {
            if (Shell("test -z \"$(lpstat -o 2>/dev/null)\"") == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::string> pdfs;
        for (const auto& entry : fs::directory_iterator(OutDir()))
            if (entry.path().extension() == ".pdf")
                pdfs.push_back(entry.path().string());
        std::sort(pdfs.begin(), pdfs.end());
        return pdfs;
    }

    // Removes the PDF files written so far.
    void ClearOut() {
        for (const auto& entry : std::filesystem::directory_iterator(OutDir()))
            std::filesystem::remove(entry.path());
    }

    std::string OutDir() const { return dir_ + "/out"; }
    std::string Socket() const { return dir_ + "/cups.sock"; }

private:
    std::string PdfSettings() const { return "/etc/cups/cups-pdf-" + instance_ + ".conf"; }

    std::string dir_;
    std::string instance_;
    pid_t pid_ = -1;
};

// The bounding box of the pixels darker than `threshold` on page 1 of a
// PDF rendered in gray at `dpi`; empty (width 0) when there are none.
struct InkBox {
    int pageWidth = 0, pageHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
};

inline InkBox RenderInk(const std::string& pdf, int dpi, int threshold = 160) {
    InkBox box;
    const std::string base = pdf + "-page";
    if (Shell("pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile '" + pdf + "' '" + base +
              "'") != 0)
        return box;
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> box.pageWidth >> box.pageHeight >> maxval;
    in.get();
    std::vector<unsigned char> data(std::size_t(box.pageWidth) * std::size_t(box.pageHeight));
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    int minX = box.pageWidth, minY = box.pageHeight, maxX = -1, maxY = -1;
    for (int y = 0; y < box.pageHeight; ++y)
        for (int x = 0; x < box.pageWidth; ++x)
            if (data[std::size_t(y) * std::size_t(box.pageWidth) + std::size_t(x)] < threshold) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX >= 0) {
        box.left = minX;
        box.top = minY;
        box.width = maxX - minX + 1;
        box.height = maxY - minY + 1;
    }
    std::filesystem::remove(base + ".pgm");
    return box;
}

} // namespace testutil
