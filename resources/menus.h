// The menu bar, the status menus and the main accelerator table, as plain
// data. A popup's items follow it; MenuEnd marks the last entry of each
// level.
#pragma once

#include "platform/platform.h"

namespace resources {

using platform::MenuEnd;
using platform::MenuEntry;
using platform::MenuPopup;
using platform::MenuSeparator;

inline constexpr int kMainMenu = 1;
inline constexpr int kShortTitleMenu = 7; // the main menu with one-letter popup titles

// Popup titles of the menu bar, full and one-letter, in bar order.
inline constexpr const char* kPopupTitles[] = {"&File", "&Edit", "&Retouch", "&Options", "&Help"};
inline constexpr const char* kShortPopupTitles[] = {"&F", "&E", "&R", "&O", "&H"};

inline constexpr MenuEntry kMainMenuEntries[] = {
    {MenuPopup, 0, "&File"},
    {0, 151, "&New..."},
    {0, 152, "&Open..."},
    {0, 195, "R&eopen"},
    {0, 190, "&Multiple open..."},
    {0, 153, "&Save"},
    {0, 154, "Save &as..."},
    {0, 155, "&Delete..."},
    {MenuSeparator, 0, ""},
    {0, 156, "&Print"},
    {0, 157, "P&rinter setup..."},
    {MenuSeparator, 0, ""},
    {MenuEnd, 158, "E&xit"},

    {MenuPopup, 0, "&Edit"},
    {0, 159, "&Undo\tAlt+BkSp"},
    {MenuSeparator, 0, ""},
    {0, 160, "Cu&t\tShift+Del"},
    {0, 161, "&Copy\tCtrl+Ins"},
    {0, 162, "&Paste\tShift+Ins"},
    {0, 163, "&Delete\tCtrl+Del"},
    {MenuSeparator, 0, ""},
    {MenuPopup, 0, "Captur&e"},
    {0, 148, "&Desktop"},
    {0, 145, "&Window"},
    {MenuEnd, 146, "&Client Area"},
    {MenuSeparator, 0, ""},
    {0, 164, "Re&size...\tCtrl+R"},
    {0, 165, "Red&imension..."},
    {0, 166, "Cr&op!"},
    {0, 167, "Undef&ine!"},
    {0, 168, "Appl&y!"},
    {0, 169, "&Add Text..."},
    {MenuSeparator, 0, ""},
    {0, 170, "Flip &Horizontal!"},
    {0, 171, "Flip &Vertical!"},
    {0, 172, "Rotate &Left!"},
    {MenuEnd, 173, "Rotate &Right!"},

    {MenuPopup, 0, "&Retouch"},
    {0, 174, "&Gamma Correction..."},
    {0, 181, "Color &Balance..."},
    {0, 182, "Contrast &Enhance..."},
    {0, 179, "&HSV Adjust..."},
    {0, 180, "&YCbCr Adjust..."},
    {0, 175, "Interactive &RGB..."},
    {MenuSeparator, 0, ""},
    {0, 177, "&Exp Enhance..."},
    {0, 176, "&Log Enhance..."},
    {0, 178, "S&ineH Enhance..."},
    {MenuSeparator, 0, ""},
    {0, 183, "Gray&Scale!"},
    {0, 184, "&Negative!"},
    {0, 185, "&Palette entry..."},
    {MenuSeparator, 0, ""},
    {0, 141, "Color &Depth..."},
    {MenuEnd, 186, "Image &filters..."},

    {MenuPopup, 0, "&Options"},
    {0, 144, "&Full screen!\tCtrl+F"},
    {0, 206, "Save &GIFs interlaced"},
    {0, 200, "&Macro retouch...\tCtrl+M"},
    {MenuSeparator, 0, ""},
    {0, 194, "&Interface..."},
    {0, 115, "Bac&kground color..."},
    {0, 149, "&Quantizing..."},
    {0, 116, "&Jpeg I/O..."},
    {0, 117, "&Slideshow..."},
    {0, 118, "&Printer..."},
    {0, 119, "&Contact Sheet..."},
    {0, 120, "&Memory..."},
    {MenuSeparator, 0, ""},
    {0, 124, "&Load all!"},
    {0, 125, "Sa&ve all!"},
    {MenuEnd, 126, "&Default!"},

    {MenuPopup | MenuEnd, 0, "&Help"},
    {0, 127, "&Contents"},
    {0, 128, "&About Ornim..."},
    {0, 129, "&Diagnosis"},
    {MenuEnd, 130, "Device &Caps"},
};

// The status menus: one item, command 600, that asks to cancel.
inline constexpr MenuEntry kLoadingMenu[] = {{MenuEnd, 600, "&Loading (click here to cancel)..."}};
inline constexpr MenuEntry kSavingMenu[] = {{MenuEnd, 600, "&Saving (click here to cancel)..."}};
inline constexpr MenuEntry kPausingMenu[] = {{MenuEnd, 600, "&Pausing (click here to cancel)..."}};
inline constexpr MenuEntry kCompressingMenu[] = {
    {MenuEnd, 600, "&Compressing (click here to cancel)..."}};
inline constexpr MenuEntry kPrintingMenu[] = {{MenuEnd, 600, "&Printing (click here to cancel)..."}};

inline constexpr const char* kMainAccelName = "OrnimMainAccel";

inline constexpr platform::AccelEntry kMainAccel[] = {
    {platform::ModAlt, platform::KeyBack, 159},
    {platform::ModShift, platform::KeyDelete, 160},
    {platform::ModControl, platform::KeyInsert, 161},
    {platform::ModShift, platform::KeyInsert, 162},
    {platform::ModControl, platform::KeyDelete, 163},
    {platform::ModControl, 'R', 164},
    {platform::ModControl, 'F', 144},
    {platform::ModControl, 'M', 200},
    {platform::ModControl, 'S', 105},
    {platform::ModControl, platform::KeyHome, 106},
    {platform::ModControl, platform::KeyEnd, 107},
    {platform::ModControl, platform::KeyPageUp, 108},
    {platform::ModControl, platform::KeyPageDown, 109},
    {platform::ModControl, 'C', 110},
    {0, platform::KeyPageUp, 131},
    {0, platform::KeyPageDown, 205},
    {0, platform::KeyHome, 133},
    {0, platform::KeyEnd, 134},
    {0, platform::KeyUp, 135},
    {0, platform::KeyDown, 136},
    {0, platform::KeyLeft, 137},
    {0, platform::KeyRight, 138},
    {platform::ModControl, 'X', 199},
    {platform::ModControl, 'K', 201},
    {0, platform::KeyF1, 998},
};

} // namespace resources
