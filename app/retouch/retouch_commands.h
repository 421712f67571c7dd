// The Retouch menu's colour commands: the slider dialogs run inside a
// retouch context on the shown picture (OK keeps the result with undo,
// Cancel restores it), GrayScale and Negative act at once.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Commands 174, 176..182: opens the context and the dialog of the command.
void RetouchDialogCommand(int command);
// Commands 183 and 184.
void GrayScaleCommand();
void NegativeCommand();

// Shows what an application did: a palette picture's new colours reach the
// display, and the picture is repainted.
void ShowRetouchResult();

// The help topic of a retouch kind.
int RetouchHelpTopic(int kind);

std::intptr_t CBALDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                          std::intptr_t lParam);
std::intptr_t CONTRASTDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam);
// The templates, for whoever lists the dialogs: colour balance, HSV and
// YCbCr (31), gamma (43), and the one-slider dialog (44).
const platform::DialogTemplate& ColorBalanceDialogTemplate();
const platform::DialogTemplate& GammaDialogTemplate();
const platform::DialogTemplate& ContrastDialogTemplate();
