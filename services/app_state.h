// The objects that live for the whole run and that every part of the
// program reaches: the main window, its menu, and the static pictures.
#pragma once

#include "image/dib_image.h"
#include "platform/platform.h"

#include <string>

platform::WindowId MainWindow();
void SetMainWindow(platform::WindowId window);

// The menu bar the status menus replace (0 until the main window has one).
platform::MenuId MainMenu();
void SetMainMenu(platform::MenuId menu);

DIBImage& CurrentImage();  // shown and edited
DIBImage& AreaImage();     // the floating selection area
DIBImage& PreviewImage();  // the multiple-open preview
DIBImage& IconImage();     // the minimised window's thumbnail

// The name of the file being read or written, as the progress titles show
// it ("%s-%02d%%").
const std::string& IoFileTitle();
void SetIoFileTitle(const std::string& title);

// The file the current picture belongs to: its full path and its file
// title (the name part), "UNTITLED" when it has none. The title shows as
// "untitled" then.
const std::string& CurrentFilePath();
const std::string& CurrentFileTitle();
void SetCurrentFilePath(const std::string& path);
