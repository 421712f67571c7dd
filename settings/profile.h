// An INI ("private profile") file held in memory: keys are read with a
// fallback and written in place, and everything the program does not know
// (comments, blank lines, unknown keys and sections, their order) is kept
// byte for byte when the file is written back.
//
// Sections and keys match case-insensitively; the first section and the
// first key of a name win, as the old profile service did. Values are
// trimmed of blanks on both sides.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Profile {
public:
    // The longest text one read hands out; longer values are cut.
    static constexpr std::size_t kMaxRead = 305;
    // A file larger than this is not read (treated as missing): the old
    // profile files were far smaller, and a huge file is not ours.
    static constexpr std::size_t kMaxFileBytes = 4u << 20;

    Profile() = default;
    explicit Profile(std::string path) : path_(std::move(path)) {}

    enum class LoadResult {
        Read,        // the file's text is in the profile
        Missing,     // there is no file (the profile is empty)
        Unreadable,  // something is there but could not be read whole (too
                     // large, no permission, an I/O error, a directory)
    };
    // Reads the file at `path`; anything but a file read whole leaves the
    // profile empty, and the result tells why.
    LoadResult LoadChecked();
    // Returns whether the file was read.
    bool Load() { return LoadChecked() == LoadResult::Read; }
    // Load for a change in place: false when the file is there but cannot
    // be read, so that the caller does not replace it with a few keys.
    bool LoadForUpdate() { return LoadChecked() != LoadResult::Unreadable; }
    // Replaces the contents by `text` (as if it were the file's bytes).
    void Parse(std::string_view text);
    // Writes the profile to its path through a temporary file beside it
    // that is renamed over the old file, so a failed write leaves the old
    // file as it was. When the path is a symbolic link, the file it points
    // to is replaced (with the temporary file beside that one) and the
    // link stays. The old file's permissions are kept. Returns success.
    bool Save() const;
    // The file's text as Save would write it.
    std::string Text() const;

    const std::string& path() const { return path_; }
    bool empty() const { return lines_.empty(); }

    bool HasKey(std::string_view section, std::string_view key) const;
    // The value, cut to `maxChars`; `fallback` when the key is missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback, std::size_t maxChars = kMaxRead) const;
    // The value as a signed decimal number wrapped to 16 bits (as the old
    // 16-bit service returned it); `fallback` when the key is missing or
    // its value empty; 0 when the value does not start with a number.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

    // Replaces the key's line in place, or adds the key to its section, or
    // adds the section at the end of the file. A new key goes right after
    // the key written just before it in the same section, so a writer that
    // goes through its keys in order keeps them in order; otherwise at the
    // end of the section. A value is one line: it is cut at its first line
    // break.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInt(std::string_view section, std::string_view key, int value);

private:
    struct Line {
        std::string raw;     // as in the file, without the line break
        bool section = false;
        std::string name;    // section name or key (trimmed), when any
        bool key = false;
        std::size_t valueAt = 0;  // where the value starts in raw
    };
    static Line Classify(std::string raw);
    // Index of the first header of the section, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's first line in that section, or npos.
    std::size_t FindKey(std::string_view section, std::string_view key) const;
    const Line* Lookup(std::string_view section, std::string_view key) const;
    void BuildIndex() const;
    // Lines from `at` on moved one down.
    void ShiftIndex(std::size_t at);

    std::string path_;
    std::vector<Line> lines_;
    // Where each section and key is, by case-folded name ("section\nkey"
    // for keys): a settings save looks up some seven hundred keys.
    mutable bool indexed_ = false;
    mutable std::unordered_map<std::string, std::size_t> sections_;
    mutable std::unordered_map<std::string, std::size_t> keys_;
    mutable std::vector<std::size_t> headers_; // every section line, in order
    // The line of the last key written, and its section (case-folded).
    std::string lastSection_;
    std::size_t lastLine_ = std::string::npos;
};

// Parses a 16-bit profile number: blanks, an optional sign and decimal
// digits, wrapped to a signed 16-bit value; no digits gives 0.
int ParseProfileInt(std::string_view text);
