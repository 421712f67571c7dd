// The process-wide settings store: every option of "ornim.ini" as a typed
// value with its getter and setter.
#pragma once

#include "image/dib_image.h"

#include <string>

enum class Opt : int {
#define X(name, key, def) name,
#include "settings/options.def"
#undef X
    Count
};

// The stored value of an integer option.
int GetOption(Opt option);
// Stores a value (setters with effects are applied by their callers' code).
void SetOption(Opt option, int value);
// The option's key text in the settings file.
const char* OptionKey(Opt option);

// The background colour of true-colour images ("CBackR", "CBackG", "CBackB")
// as one colour value.
ColorValue GetBackgroundColorSetting();
void SetBackgroundColorSetting(ColorValue color);
