// The command numbers: menu items, accelerators, toolbar buttons and the
// requests the program posts to itself all carry one of these in the word
// parameter of a command message. Radio-button options store the same
// numbers (placement modes, resize on load, drop destinations, clipboard
// format).
#pragma once

namespace cmd {

// Placement of the window (Ctrl+S, Ctrl+Home ...; also the PosMode values).
inline constexpr int kPosSame = 105;
inline constexpr int kPosLeftTop = 106;
inline constexpr int kPosLeftBottom = 107;
inline constexpr int kPosRightTop = 108;
inline constexpr int kPosRightBottom = 109;
inline constexpr int kPosCentre = 110;

// Drop destinations (DropTo).
inline constexpr int kDropSlideshow = 111;
inline constexpr int kDropBatch = 112;
inline constexpr int kDropPrinter = 113;
inline constexpr int kDropContactSheet = 114;

// Options menu.
inline constexpr int kBackgroundColor = 115;
inline constexpr int kJpegOptions = 116;
inline constexpr int kSlideshowOptions = 117;
inline constexpr int kPrinterOptions = 118;
inline constexpr int kContactSheetOptions = 119;
inline constexpr int kMemoryOptions = 120;
inline constexpr int kLoadSettings = 124;
inline constexpr int kSaveSettings = 125;
inline constexpr int kDefaultSettings = 126;
inline constexpr int kQuantizingOptions = 149;
inline constexpr int kFullScreen = 144;
inline constexpr int kInterfaceOptions = 194;
inline constexpr int kMacroRetouch = 200;
inline constexpr int kRunMacro = 201;
inline constexpr int kToggleGifInterlaced = 206;

// Help menu.
inline constexpr int kHelpContents = 127;
inline constexpr int kAbout = 128;
inline constexpr int kDiagnosis = 129;
inline constexpr int kDeviceCaps = 130;
inline constexpr int kHelp = 998; // F1 and the dialogs' Help buttons

// Scrolling keys.
inline constexpr int kPageUp = 131;
inline constexpr int kPageDown = 205;
inline constexpr int kPageLeft = 133;
inline constexpr int kPageRight = 134;
inline constexpr int kLineUp = 135;
inline constexpr int kLineDown = 136;
inline constexpr int kLineLeft = 137;
inline constexpr int kLineRight = 138;

// Clipboard copy format (CopyClipbdFmt).
inline constexpr int kClipboardDdb = 139;
inline constexpr int kClipboardDib = 140;

// File menu.
inline constexpr int kNew = 151;
inline constexpr int kOpen = 152;
inline constexpr int kSave = 153;
inline constexpr int kSaveAs = 154;
inline constexpr int kDeleteFile = 155;
inline constexpr int kPrint = 156;
inline constexpr int kPrinterSetup = 157;
inline constexpr int kExit = 158;
inline constexpr int kMultipleOpen = 190;
inline constexpr int kReopen = 195;

// Edit menu.
inline constexpr int kCaptureWindow = 145;
inline constexpr int kCaptureClient = 146;
inline constexpr int kCaptureDesktop = 148;
inline constexpr int kUndo = 159;
inline constexpr int kCut = 160;
inline constexpr int kCopy = 161;
inline constexpr int kPaste = 162;
inline constexpr int kDelete = 163;
inline constexpr int kResize = 164;
inline constexpr int kRedimension = 165;
inline constexpr int kCrop = 166;
inline constexpr int kUndefine = 167;
inline constexpr int kApply = 168;
inline constexpr int kAddText = 169;
inline constexpr int kFlipHorizontal = 170;
inline constexpr int kFlipVertical = 171;
inline constexpr int kRotateLeft = 172;
inline constexpr int kRotateRight = 173;

// Retouch menu.
inline constexpr int kColorDepth = 141;
inline constexpr int kGamma = 174;
inline constexpr int kInteractiveRgb = 175;
inline constexpr int kLogEnhance = 176;
inline constexpr int kExpEnhance = 177;
inline constexpr int kSineHEnhance = 178;
inline constexpr int kHsvAdjust = 179;
inline constexpr int kYCbCrAdjust = 180;
inline constexpr int kColorBalance = 181;
inline constexpr int kContrast = 182;
inline constexpr int kGrayScale = 183;
inline constexpr int kNegative = 184;
inline constexpr int kPaletteEntry = 185;
inline constexpr int kImageFilters = 186;

// Requests without a menu item.
inline constexpr int kOpenCommandLine = 143;
inline constexpr int kRepaintQuarters = 197;
inline constexpr int kNoOperation = 199;
inline constexpr int kPickBackground = 207;
inline constexpr int kReplaceAfterFullScreen = 209;
inline constexpr int kCancel = 600;
inline constexpr int kImageSize = 800;
inline constexpr int kSendFileList = 801;
inline constexpr int kShowToolbar = 802;

// The display's zoom (Options menu, Ctrl+plus, Ctrl+minus, Ctrl+0).
inline constexpr int kZoomIn = 211;
inline constexpr int kZoomOut = 212;
inline constexpr int kZoomActual = 213;
inline constexpr int kZoomFit = 214;

} // namespace cmd
