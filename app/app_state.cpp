/*
 * Keeps the application-wide state in file-local globals behind getters and setters: the main
 * window, the menu, the IO file title, and four images, each a function-local static built on
 * first use and shared by every caller.
 */
#include "app/app_state.h"

namespace {
platform::WindowId mainWindow = 0;
platform::MenuId mainMenu = 0;
std::string ioFileTitle;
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
