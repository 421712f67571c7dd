// The toolbar: a narrow window of 32 picture buttons in two columns, docked
// at the left or right outer edge of the main window below its menu bar.
// Each button posts a command of the main window; a click on the strip at
// its top moves it to the other side, a click on the strip's small box
// collapses it into one button at the right end of the menu bar, and a
// click on that button expands it again. Resting the pointer on a button
// shows its name in a yellow legend. While the program is busy the toolbar
// shows only the collapsed button with the busy picture.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

inline constexpr int kToolbarButtons = 32;
inline constexpr int kToolbarCaptionButton = 32; // the collapsed toolbar's one button
inline constexpr int kToolbarWidth = 54, kToolbarHeight = 365;
inline constexpr int kToolbarButtonWidth = 24, kToolbarButtonHeight = 23;
inline constexpr int kToolbarStripHeight = 9;

inline constexpr const char* kToolbarClassName = "OrnimTools";
inline constexpr const char* kLegendClassName = "OrnimToolBarLegend";

// The button's legend and the command a left click posts.
struct ToolbarButton {
    const char* legend;
    int command;
};
const ToolbarButton& ToolbarButtonAt(int index);

// Made after the main window; false (nothing kept) when a window, the
// pictures or the classes cannot be had.
bool CreateToolbar(bool collapsed, bool left);
void DestroyToolbar();

// Lays the toolbar out beside the main window and shows it, expanded or
// collapsed; nothing before the main window was first shown or while it is
// minimised.
void ShowToolbar();
void HideToolbar();
void HideLegend();
// Set once the main window is shown for the first time.
void MarkToolbarStarted();

// Greys every button whose command's menu item is greyed; run after every
// message of the main loop while the toolbar is expanded.
void RefreshToolbarButtons();

// Busy: the toolbar collapses into its busy button (and expands again
// when busy ends, if busy collapsed it). The counted forms nest.
void SetToolbarBusy(bool busy);
void BeginToolbarBusy();
void EndToolbarBusy();
void ResetToolbarBusy();
bool IsToolbarBusy();

// Button 29 shows the picture of the JPEG decompression set in use
// (0 Normal, 1 Preview).
void SetJpegSetPicture(int set);
int ToolbarJpegSetPicture();

bool IsToolbarCollapsed();
bool IsToolbarLeft();
bool IsToolbarShown();
bool IsToolbarTimerAvailable();

// What a person sees, for the tests and the help.
platform::WindowId ToolbarWindow();
platform::WindowId LegendWindow();
bool IsLegendShown();
std::string LegendText();
bool IsToolbarButtonDisabled(int index);
bool IsToolbarButtonPressed(int index);
// The top-left corner of button `index` in the toolbar window.
void ToolbarButtonOrigin(int index, int& x, int& y);

std::intptr_t TOOLBARWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                             std::intptr_t lParam);
std::intptr_t LEGENDWNDPROC(platform::WindowId window, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam);
