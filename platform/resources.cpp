// The program's resource tables (menus, accelerators), registered at
// start-up and looked up by number or name by whichever backend runs.
#include "platform/platform.h"

#include <map>
#include <utility>

namespace platform {

namespace {

template <class Entry> struct Table {
    const Entry* entries = nullptr;
    int count = 0;
};

std::map<int, Table<MenuEntry>>& Menus() {
    static std::map<int, Table<MenuEntry>> menus;
    return menus;
}

std::map<std::string, Table<AccelEntry>>& Accels() {
    static std::map<std::string, Table<AccelEntry>> accels;
    return accels;
}

} // namespace

void RegisterMenuResource(int id, const MenuEntry* entries, int count) {
    Menus()[id] = {entries, count};
}

const MenuEntry* FindMenuResource(int id, int& count) {
    auto it = Menus().find(id);
    count = it == Menus().end() ? 0 : it->second.count;
    return count ? it->second.entries : nullptr;
}

void RegisterAccelResource(const std::string& name, const AccelEntry* entries, int count) {
    Accels()[name] = {entries, count};
}

const AccelEntry* FindAccelResource(const std::string& name, int& count) {
    auto it = Accels().find(name);
    count = it == Accels().end() ? 0 : it->second.count;
    return count ? it->second.entries : nullptr;
}

} // namespace platform
