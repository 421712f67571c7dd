/*
 * Keeps program-wide state in file-local variables that are reached only through accessors: the
 * main window id, the main menu, the I/O title, and the current file's path and title. The window
 * id is atomic because message boxes, which a reading thread may call, read it. Each of the four
 * pictures is a function-local static, built on its first call and shared by every caller after
 * that.
 */
#include "services/app_state.h"

#include <atomic>

namespace {
// Read by the message boxes, which a reading thread may call.
std::atomic<platform::WindowId> mainWindow = 0;
platform::MenuId mainMenu = 0;
std::string ioFileTitle;
std::string currentFilePath = "UNTITLED";
std::string currentFileTitle = "untitled";
} // namespace

platform::WindowId MainWindow() { return mainWindow; }
void SetMainWindow(platform::WindowId window) { mainWindow = window; }
platform::MenuId MainMenu() { return mainMenu; }
void SetMainMenu(platform::MenuId menu) { mainMenu = menu; }

DIBImage& CurrentImage() {
    static DIBImage image;
    return image;
}
DIBImage& AreaImage() {
    static DIBImage image;
    return image;
}
DIBImage& PreviewImage() {
    static DIBImage image;
    return image;
}
DIBImage& IconImage() {
    static DIBImage image;
    return image;
}

const std::string& IoFileTitle() { return ioFileTitle; }
void SetIoFileTitle(const std::string& title) { ioFileTitle = title; }

const std::string& CurrentFilePath() { return currentFilePath; }
const std::string& CurrentFileTitle() { return currentFileTitle; }

// The "untitled" test ignores the case of ASCII letters only, so "" and "Untitled" both reset the
// pair to "UNTITLED" and "untitled". Any other path keeps everything after its last '/' as the
// title: "/a/b/pic.bmp" gives "pic.bmp", and a path with no slash is its own title.
void SetCurrentFilePath(const std::string& path) {
    currentFilePath = path;
    std::string lower;
    for (char c : path)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (path.empty() || lower == "untitled") {
        currentFilePath = "UNTITLED";
        currentFileTitle = "untitled";
        return;
    }
    std::size_t slash = path.find_last_of('/');
    currentFileTitle = slash == std::string::npos ? path : path.substr(slash + 1);
}
