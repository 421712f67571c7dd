// The Color Depth dialog in its two roles (converting the current picture,
// and editing the quantizing options that the readers follow), the display
// diagnosis, and the check of the quantizing options against the display.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Command 141: asks for a colour depth and converts the current picture,
// keeping the old picture as the undo step.
void ColorDepthCommand();
// Command 149: edits NeedQuantizeRead, UseSysPalette, NColorsCreatePal and
// UseDithering (in memory only).
void QuantizingOptionsCommand();
// Command 129: one message about the display mode and the quantizing
// option that suits it.
void DiagnosisCommand();

// Asks whether to change quantizing options that do not suit the display
// class, and changes them (in memory) on Yes; true when they were changed.
bool CheckQuantizingSetup();
// At start-up: when AutoQuantize is on, the check; an accepted change is
// written to the settings file at once.
void StartupQuantizingCheck();

// The selection area plugs in the offer to apply a detached area before the
// conversion (false: the user refused, the command stops).
void SetColorDepthAreaHook(bool (*applyDetachedArea)());

std::intptr_t COLORDEPTHDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t lParam);
