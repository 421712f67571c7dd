#include "settings/settings.h"

namespace {

struct OptionInfo {
    const char* key;
    int defaultValue;
};

constexpr OptionInfo kOptions[] = {
#define X(name, key, def) {key, def},
#include "settings/options.def"
#undef X
};

int values[int(Opt::Count)] = {
#define X(name, key, def) def,
#include "settings/options.def"
#undef X
};

} // namespace

int GetOption(Opt option) { return values[int(option)]; }

void SetOption(Opt option, int value) { values[int(option)] = std::int16_t(value); }

const char* OptionKey(Opt option) { return kOptions[int(option)].key; }

ColorValue GetBackgroundColorSetting() {
    return MakeColor(GetOption(Opt::CBackR), GetOption(Opt::CBackG), GetOption(Opt::CBackB));
}

void SetBackgroundColorSetting(ColorValue color) {
    SetOption(Opt::CBackR, RedOf(color));
    SetOption(Opt::CBackG, GreenOf(color));
    SetOption(Opt::CBackB, BlueOf(color));
}
