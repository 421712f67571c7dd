// The menu bar, the status menus and the main accelerator table, as plain
// data. A popup's items follow it; MenuEnd marks the last entry of each
// level.
#pragma once

#include "platform/platform.h"
#include "resources/command_ids.h"

namespace resources {

using platform::MenuEnd;
using platform::MenuEntry;
using platform::MenuPopup;
using platform::MenuSeparator;

// Menu numbers are keys of one map in platform/resources.cpp, so registering a table under a
// number already used replaces the earlier table. Looking up a number that was never registered
// yields nullptr with a count of 0. That is why 1 and 7 must stay distinct.
inline constexpr int kMainMenu = 1;
inline constexpr int kShortTitleMenu = 7; // the main menu with one-letter popup titles

// Popup titles of the menu bar, full and one-letter, in bar order.
inline constexpr const char* kPopupTitles[] = {"&File", "&Edit", "&Retouch", "&Options", "&Help"};
// Position i matches kPopupTitles[i] and keeps the same mnemonic letter, so "&Retouch" becomes
// "&R". Both arrays follow the order of the top-level MenuPopup entries in kMainMenuEntries. A
// popup added to the bar needs a title in both arrays, at the same index. The nested "Captur&e"
// popup is not a bar title, so it appears in neither array.
inline constexpr const char* kShortPopupTitles[] = {"&F", "&E", "&R", "&O", "&H"};

// The levels are laid out flat and depth first. A MenuPopup entry opens a level, and the entries
// after it belong to that level until one flagged MenuEnd. Inside Edit, the Capture popup closes
// with "&Client Area"; the entries after it belong to Edit again. "&Help" carries MenuPopup |
// MenuEnd because it is the last entry of the bar itself, and "Device &Caps" closes Help's own
// level. Popups and separators carry command 0. Text after the tab only shows a shortcut; the keys
// themselves come from kMainAccel.
inline constexpr MenuEntry kMainMenuEntries[] = {
    {MenuPopup, 0, "&File"},
    {0, cmd::kNew, "&New..."},
    {0, cmd::kOpen, "&Open...\tCtrl+O"},
    {0, cmd::kReopen, "R&eopen"},
    {0, cmd::kMultipleOpen, "&Multiple open..."},
    {0, cmd::kSave, "&Save"},
    {0, cmd::kSaveAs, "Save &as..."},
    {0, cmd::kDeleteFile, "&Delete..."},
    {MenuSeparator, 0, ""},
    {0, cmd::kPrint, "&Print\tCtrl+P"},
    {0, cmd::kPrinterSetup, "P&rinter setup..."},
    {MenuSeparator, 0, ""},
    {MenuEnd, cmd::kExit, "E&xit\tCtrl+Q"},

    {MenuPopup, 0, "&Edit"},
    {0, cmd::kUndo, "&Undo\tAlt+BkSp, Ctrl+Z"},
    {MenuSeparator, 0, ""},
    {0, cmd::kCut, "Cu&t\tShift+Del"},
    {0, cmd::kCopy, "&Copy\tCtrl+Ins"},
    {0, cmd::kPaste, "&Paste\tShift+Ins, Ctrl+V"},
    {0, cmd::kDelete, "&Delete\tCtrl+Del"},
    {MenuSeparator, 0, ""},
    {MenuPopup, 0, "Captur&e"},
    {0, cmd::kCaptureDesktop, "&Desktop"},
    {0, cmd::kCaptureWindow, "&Window"},
    {MenuEnd, cmd::kCaptureClient, "&Client Area"},
    {MenuSeparator, 0, ""},
    {0, cmd::kResize, "Re&size...\tCtrl+R"},
    {0, cmd::kRedimension, "Red&imension..."},
    {0, cmd::kCrop, "Cr&op!"},
    {0, cmd::kUndefine, "Undef&ine!"},
    {0, cmd::kApply, "Appl&y!"},
    {0, cmd::kAddText, "&Add Text..."},
    {MenuSeparator, 0, ""},
    {0, cmd::kFlipHorizontal, "Flip &Horizontal!"},
    {0, cmd::kFlipVertical, "Flip &Vertical!"},
    {0, cmd::kRotateLeft, "Rotate &Left!"},
    {MenuEnd, cmd::kRotateRight, "Rotate &Right!"},

    {MenuPopup, 0, "&Retouch"},
    {0, cmd::kGamma, "&Gamma Correction..."},
    {0, cmd::kColorBalance, "Color &Balance..."},
    {0, cmd::kContrast, "Contrast &Enhance..."},
    {0, cmd::kHsvAdjust, "&HSV Adjust..."},
    {0, cmd::kYCbCrAdjust, "&YCbCr Adjust..."},
    {0, cmd::kInteractiveRgb, "Interactive &RGB..."},
    {MenuSeparator, 0, ""},
    {0, cmd::kExpEnhance, "&Exp Enhance..."},
    {0, cmd::kLogEnhance, "&Log Enhance..."},
    {0, cmd::kSineHEnhance, "S&ineH Enhance..."},
    {MenuSeparator, 0, ""},
    {0, cmd::kGrayScale, "Gray&Scale!"},
    {0, cmd::kNegative, "&Negative!"},
    {0, cmd::kPaletteEntry, "&Palette entry..."},
    {MenuSeparator, 0, ""},
    {0, cmd::kColorDepth, "Color &Depth..."},
    {MenuEnd, cmd::kImageFilters, "Image &filters..."},

    {MenuPopup, 0, "&Options"},
    {0, cmd::kFullScreen, "&Full screen!\tCtrl+F, F11"},
    {0, cmd::kZoomIn, "Zoom i&n\tCtrl++"},
    {0, cmd::kZoomOut, "Zoom &out\tCtrl+-"},
    {0, cmd::kZoomActual, "&Actual size\tCtrl+0"},
    {0, cmd::kZoomFit, "Fit to &window"},
    {0, cmd::kToggleGifInterlaced, "Save &GIFs interlaced"},
    {0, cmd::kMacroRetouch, "&Macro retouch...\tCtrl+M"},
    {MenuSeparator, 0, ""},
    {0, cmd::kInterfaceOptions, "&Interface..."},
    {0, cmd::kBackgroundColor, "Bac&kground color..."},
    {0, cmd::kQuantizingOptions, "&Quantizing..."},
    {0, cmd::kJpegOptions, "&Jpeg I/O..."},
    {0, cmd::kSlideshowOptions, "&Slideshow..."},
    {0, cmd::kPrinterOptions, "&Printer..."},
    {0, cmd::kContactSheetOptions, "&Contact Sheet..."},
    {0, cmd::kMemoryOptions, "&Memory..."},
    {MenuSeparator, 0, ""},
    {0, cmd::kLoadSettings, "&Load all!"},
    {0, cmd::kSaveSettings, "Sa&ve all!"},
    {MenuEnd, cmd::kDefaultSettings, "&Default!"},

    {MenuPopup | MenuEnd, 0, "&Help"},
    {0, cmd::kHelpContents, "&Contents"},
    {0, cmd::kAbout, "&About Ornim..."},
    {0, cmd::kDiagnosis, "&Diagnosis"},
    {MenuEnd, cmd::kDeviceCaps, "Device &Caps"},
};

// The status menus: one item, command 600, that asks to cancel.
inline constexpr MenuEntry kLoadingMenu[] = {{MenuEnd, cmd::kCancel, "&Loading (click here to cancel)..."}};
// Each status menu is a single entry flagged MenuEnd, because it is both the first and the last
// entry of its only level. All five post the same kCancel, so the command does not tell which
// operation is being cancelled.
inline constexpr MenuEntry kSavingMenu[] = {{MenuEnd, cmd::kCancel, "&Saving (click here to cancel)..."}};
inline constexpr MenuEntry kPausingMenu[] = {{MenuEnd, cmd::kCancel, "&Pausing (click here to cancel)..."}};
inline constexpr MenuEntry kCompressingMenu[] = {
    {MenuEnd, cmd::kCancel, "&Compressing (click here to cancel)..."}};
inline constexpr MenuEntry kPrintingMenu[] = {{MenuEnd, cmd::kCancel, "&Printing (click here to cancel)..."}};

// This is the key for RegisterAccelResource and FindAccelResource. It is compared as an exact,
// case-sensitive std::string, so a name that differs in any character finds nothing: nullptr and a
// count of 0.
inline constexpr const char* kMainAccelName = "OrnimMainAccel";

// Each entry is modifiers, key and command, and letters are given as uppercase characters. One
// command may have several keys; Undo has four (Alt+BkSp, Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z). The older
// keys take precedence over desktop habits. Ctrl+C places the window centred, Ctrl+S keeps its
// placement, and Ctrl+X posts kNoOperation, so none of these copy, save or cut. KeyF1 + 10 relies
// on consecutive function-key codes to give F11, the key the Full screen item names.
inline constexpr platform::AccelEntry kMainAccel[] = {
    {platform::ModAlt, platform::KeyBack, cmd::kUndo},
    {platform::ModShift, platform::KeyDelete, cmd::kCut},
    {platform::ModControl, platform::KeyInsert, cmd::kCopy},
    {platform::ModShift, platform::KeyInsert, cmd::kPaste},
    {platform::ModControl, platform::KeyDelete, cmd::kDelete},
    {platform::ModControl, 'R', cmd::kResize},
    {platform::ModControl, 'F', cmd::kFullScreen},
    {platform::ModControl, 'M', cmd::kMacroRetouch},
    {platform::ModControl, 'S', cmd::kPosSame},
    {platform::ModControl, platform::KeyHome, cmd::kPosLeftTop},
    {platform::ModControl, platform::KeyEnd, cmd::kPosLeftBottom},
    {platform::ModControl, platform::KeyPageUp, cmd::kPosRightTop},
    {platform::ModControl, platform::KeyPageDown, cmd::kPosRightBottom},
    {platform::ModControl, 'C', cmd::kPosCentre},
    {0, platform::KeyPageUp, cmd::kPageUp},
    {0, platform::KeyPageDown, cmd::kPageDown},
    {0, platform::KeyHome, cmd::kPageLeft},
    {0, platform::KeyEnd, cmd::kPageRight},
    {0, platform::KeyUp, cmd::kLineUp},
    {0, platform::KeyDown, cmd::kLineDown},
    {0, platform::KeyLeft, cmd::kLineLeft},
    {0, platform::KeyRight, cmd::kLineRight},
    {platform::ModControl, 'X', cmd::kNoOperation},
    {platform::ModControl, 'K', cmd::kRunMacro},
    {0, platform::KeyF1, cmd::kHelp},
    // The desktop's usual keys, where the keys above leave them free.
    {platform::ModControl, 'O', cmd::kOpen},
    {platform::ModControl, 'Z', cmd::kUndo},
    {platform::ModControl, 'Y', cmd::kUndo},
    {platform::ModControl | platform::ModShift, 'Z', cmd::kUndo},
    {platform::ModControl, 'V', cmd::kPaste},
    {platform::ModControl, 'P', cmd::kPrint},
    {platform::ModControl, 'Q', cmd::kExit},
    {0, platform::KeyF1 + 10, cmd::kFullScreen},
    {platform::ModControl, platform::KeyPlus, cmd::kZoomIn},
    {platform::ModControl | platform::ModShift, platform::KeyPlus, cmd::kZoomIn},
    {platform::ModControl, platform::KeyMinus, cmd::kZoomOut},
    {platform::ModControl, '0', cmd::kZoomActual},
};

} // namespace resources
