/*
 * Maps Save-dialog positions to format-table entries: a position is the saveIndex of an entry with
 * a nonzero code, found by scanning every row. SaveTypeCode and SaveTypeExtension treat an
 * out-of-range position as 1. TypeFromExtension keeps the chosen position unless the name's
 * lower-case extension is missing from its list.
 */
#include "formats/save_types.h"

#include "formats/format_table.h"

#include <string_view>

namespace {

// The table's entry at Save position `index` (1..SaveTypeCount()).
const FormatType* SaveEntry(int index) {
    // The first entry with this position wins; entries with code 0 are never matched.
    for (const FormatRow& row : Formats())
        for (const FormatType& t : row.types)
            if (t.code != 0 && t.saveIndex == index)
                return &t;
    return nullptr;
}

bool Selects(const FormatType& t, std::string_view ext) {
    std::string_view list = t.selectExtensions;
    while (!list.empty()) {
        // The list is ';'-separated and each piece is compared whole, dot included: with
        // ".gif;.giff", the name extension ".giff" fails ".gif" and then matches the last piece,
        // which substr takes up to npos.
        std::size_t semi = list.find(';');
        if (list.substr(0, semi) == ext)
            return true;
        if (semi == std::string_view::npos)
            break;
        list.remove_prefix(semi + 1);
    }
    return false;
}

} // namespace

int SaveTypeCount() { return int(SaveFilters().size()); }

int SaveTypeCode(int index) {
    if (index < 1 || index > SaveTypeCount())
        index = 1;
    return SaveEntry(index)->code;
}

int SaveIndexForCode(int fileType) {
    const FormatType* t = FormatTypeForCode(fileType);
    // An unknown code also gives position 1.
    return t && t->saveIndex ? t->saveIndex : 1; // read-only formats: the first
}

const char* SaveTypeExtension(int index) {
    if (index < 1 || index > SaveTypeCount())
        index = 1;
    return SaveEntry(index)->saveExtension;
}

std::string LowerExtension(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    // A leading dot alone (".profile") is no extension; "dir/Photo.TIF" gives ".tif".
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

// The chosen position stays when its extensions include the name's (GIF
// 89a, compressed TIFF); otherwise the first position they select.
int TypeFromExtension(const std::string& path, int chosenIndex) {
    std::string ext = LowerExtension(path);
    if (ext.empty())
        return chosenIndex;
    // An out-of-range chosen position finds no entry and goes straight to the scan.
    if (const FormatType* chosen = SaveEntry(chosenIndex); chosen && Selects(*chosen, ext))
        return chosenIndex;
    for (int index = 1; index <= SaveTypeCount(); ++index)
        if (Selects(*SaveEntry(index), ext))
            return index;
    return chosenIndex;
}
