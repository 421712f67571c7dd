#include "formats/save_types.h"

#include <cctype>

namespace {

struct SaveType {
    int code;
    const char* extension;       // put on the name by the dialog
    const char* selectExtension; // the extension that selects this position
};

constexpr SaveType kSaveTypes[kSaveTypeCount] = {
    {5, ".jpg", ".jpg"}, {1, ".bmp", ".bmp"}, {2, ".bmp", ".dib"}, {3, ".gif", ".gif"},
    {4, ".gif", ".gif"}, {6, ".tga", ".tga"}, {7, ".pcx", ".pcx"}, {8, ".pbm", ".pbm"},
    {9, ".tif", ".tif"}, {10, ".tif", ".tif"},
};

// The value the k-th extension entry gives (".dib" selects Windows BMP too).
constexpr int kSelected[kSaveTypeCount] = {1, 2, 2, 4, 5, 6, 7, 8, 9, 10};

} // namespace

int SaveTypeCode(int index) {
    if (index < 1 || index > kSaveTypeCount)
        index = 1;
    return kSaveTypes[index - 1].code;
}

int SaveIndexForCode(int fileType) {
    for (int i = 0; i < kSaveTypeCount; ++i)
        if (kSaveTypes[i].code == fileType)
            return i + 1;
    return 1;
}

const char* SaveTypeExtension(int index) {
    if (index < 1 || index > kSaveTypeCount)
        index = 1;
    return kSaveTypes[index - 1].extension;
}

std::string LowerExtension(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

int TypeFromExtension(const std::string& path, int chosenIndex) {
    std::string ext = LowerExtension(path);
    if (ext.empty())
        return chosenIndex;
    for (int k = 0; k < kSaveTypeCount; ++k) {
        if (ext != kSaveTypes[k].selectExtension)
            continue;
        if (k == 3 && chosenIndex == 5)
            return 5;
        if (k == 8 && chosenIndex == 10)
            return 10;
        return kSelected[k];
    }
    return chosenIndex;
}
