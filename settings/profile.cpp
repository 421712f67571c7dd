/*
 * Keeps an INI file as a vector of classified lines, with the raw text of each line, so that lines
 * the program does not touch are written back as they came. Lookups go through case-folded maps
 * that BuildIndex fills on the first lookup after Parse or LoadChecked has reset them. WriteString
 * keeps those maps current itself: ShiftIndex moves them down when a line is inserted, and
 * lastLine_ and lastSection_ place each new key right after the one written before it. Save joins
 * the lines with "\n" and renames a temporary file over the target.
 */
#include "settings/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The carriage return counts as a blank, so a CRLF line trims as its LF twin would while its raw
// text keeps the "\r".
constexpr std::string_view kBlanks = " \t\r";

// Returns a view into `s`; a line of blanks only gives an empty view.
std::string_view Trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Names match without regard to the case of A to Z.
std::string Fold(std::string_view name) {
    // Only ASCII letters fold; all other bytes stay as they are.
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

// Parsed names come from lines split at "\n", so the newline cannot occur inside them and no two
// section/key pairs fold to the same string.
std::string KeyName(std::string_view section, std::string_view key) {
    return Fold(section) + '\n' + Fold(key);
}

bool EndsWithCr(const std::string& s) { return !s.empty() && s.back() == '\r'; }

} // namespace

// Only spaces and tabs are skipped here; digits stop at the first non-digit, so "12abc" gives 12
// and "abc" gives 0.
int ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps modulo 2^32, which keeps the low 16 bits exact
    // however long the digit string is.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + std::uint32_t(text[i] - '0');
    if (negative)
        value = 0u - value;
    // The low 16 bits are taken as signed: "70000" gives 4464, "40000" gives -25536, and "-1" goes
    // through 0xFFFFFFFF to -1.
    return std::int16_t(std::uint16_t(value & 0xFFFFu));
}

// A line starting with ";" after trimming is a comment. A "[" line is a header even when it holds
// "="; with no "]" the name runs to the end of the line. A line with no "=", or with nothing
// before it ("=x"), stays a plain line.
Profile::Line Profile::Classify(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view text = Trim(line.raw);
    if (text.empty() || text.front() == ';')
        return line;
    if (text.front() == '[') {
        std::string_view inner = text.substr(1);
        std::size_t close = inner.find(']');
        line.section = true;
        line.name = std::string(Trim(inner.substr(0, close)));
        return line;
    }
    std::size_t eq = line.raw.find('=');
    if (eq == std::string::npos)
        return line;
    std::string_view key = Trim(std::string_view(line.raw).substr(0, eq));
    if (key.empty())
        return line;
    line.key = true;
    line.name = std::string(key);
    // The value begins right after "=" and keeps its blanks here; GetString and GetInt trim it
    // when they read it.
    line.valueAt = eq + 1;
    return line;
}

// A final line without a newline is still kept, and a trailing newline adds no empty line.
// "a\n\nb" gives three lines; an empty text gives none.
void Profile::Parse(std::string_view text) {
    lines_.clear();
    indexed_ = false;
    lastLine_ = std::string::npos;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines_.push_back(Classify(std::string(text.substr(start, end - start))));
        start = end + 1;
    }
}

// The profile is emptied before the open, so every failure below leaves it empty.
Profile::LoadResult Profile::LoadChecked() {
    lines_.clear();
    indexed_ = false;
    lastLine_ = std::string::npos;
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f)
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;
    std::string text;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        // The size is checked before appending, so a file of exactly kMaxFileBytes is still read.
        if (text.size() + n > kMaxFileBytes) {
            ok = false;
            break;
        }
        text.append(buffer, n);
        // A short read ends the loop. If the last chunk fills the buffer exactly, one more pass
        // reads 0 bytes and ends there.
        if (n < sizeof buffer) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok)
        return LoadResult::Unreadable;
    Parse(text);
    return LoadResult::Read;
}

// Every line gets a "\n", so a file whose last line had none gains one. The "\r" of CRLF lines
// sits in raw and is written back.
std::string Profile::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.raw;
        text += '\n';
    }
    return text;
}

namespace {

// The file a write to `path` really replaces: symbolic links followed (a
// dangling one to where it points), so that the link itself stays.
std::string WriteTarget(const std::string& path) {
    // Follows at most 40 links. readlink fails on a plain file or a missing path, which ends the
    // walk at that name.
    std::string target = path;
    char buffer[4096];
    for (int depth = 0; depth < 40; ++depth) {
        ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0)
            break;
        std::string link(buffer, std::size_t(n));
        if (link.front() == '/') {
            target = link;
        } else {
            const std::size_t slash = target.rfind('/');
            // A relative link is taken from the directory of the link that holds it; a target with
            // no "/" is replaced by the link text whole.
            target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
        }
    }
    return target;
}

} // namespace

bool Profile::Save() const {
    if (path_.empty())
        return false;
    const std::string target = WriteTarget(path_);
    // The temporary file is made beside the target, so the rename stays on one file system.
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // Keep the old file's permissions (mkstemp makes the file private).
    struct stat old {};
    // stat follows links, so the mode is taken from the file being replaced; a new file gets 0644.
    if (::stat(target.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    std::string text = Text();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The fclose result counts too, because buffered data may fail to reach the file only when it
    // is closed.
    ok = (std::fclose(f) == 0) && ok;
    if (ok)
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

void Profile::BuildIndex() const {
    sections_.clear();
    keys_.clear();
    headers_.clear();
    std::string section;
    // emplace fails for a later section of a name already seen, so that section's keys stay out of
    // keys_. Keys before any header are never indexed either, because `first` starts false.
    bool first = false; // inside the first section of its name
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.section) {
            // headers_ fills in line order, which the upper_bound in WriteString needs.
            headers_.push_back(i);
            section = Fold(line.name);
            first = sections_.emplace(section, i).second;
        } else if (line.key && first) {
            keys_.emplace(section + '\n' + Fold(line.name), i);
        }
    }
    indexed_ = true;
}

// Must run before a line is inserted at `at`, so every stored index from `at` on still names the
// same line afterwards.
void Profile::ShiftIndex(std::size_t at) {
    for (auto& entry : sections_)
        if (entry.second >= at)
            ++entry.second;
    for (auto& entry : keys_)
        if (entry.second >= at)
            ++entry.second;
    for (std::size_t& line : headers_)
        if (line >= at)
            ++line;
    if (lastLine_ != std::string::npos && lastLine_ >= at)
        ++lastLine_;
}

std::size_t Profile::FindSection(std::string_view section) const {
    if (!indexed_)
        BuildIndex();
    auto it = sections_.find(Fold(section));
    return it == sections_.end() ? std::string::npos : it->second;
}

std::size_t Profile::FindKey(std::string_view section, std::string_view key) const {
    if (!indexed_)
        BuildIndex();
    auto it = keys_.find(KeyName(section, key));
    return it == keys_.end() ? std::string::npos : it->second;
}

const Profile::Line* Profile::Lookup(std::string_view section, std::string_view key) const {
    std::size_t at = FindKey(section, key);
    return at == std::string::npos ? nullptr : &lines_[at];
}

bool Profile::HasKey(std::string_view section, std::string_view key) const {
    return Lookup(section, key) != nullptr;
}

// The fallback is not trimmed, but it is cut to maxChars (counted in bytes) just as a found value
// is.
std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback, std::size_t maxChars) const {
    const Line* line = Lookup(section, key);
    std::string_view value =
        line ? Trim(std::string_view(line->raw).substr(line->valueAt)) : fallback;
    return std::string(value.substr(0, std::min(value.size(), maxChars)));
}

// An empty value falls back, while a value that is not a number reads as 0 through
// ParseProfileInt.
int Profile::GetInt(std::string_view section, std::string_view key, int fallback) const {
    const Line* line = Lookup(section, key);
    if (!line)
        return fallback;
    std::string_view value = Trim(std::string_view(line->raw).substr(line->valueAt));
    if (value.empty())
        return fallback;
    return ParseProfileInt(value);
}

void Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    value = value.substr(0, value.find('\n'));
    // New lines follow the file's own line ends.
    const bool crlf = !lines_.empty() && EndsWithCr(lines_.front().raw);
    const std::string text = std::string(key) + "=" + std::string(value) + (crlf ? "\r" : "");
    const std::string folded = Fold(section);
    const std::size_t header = FindSection(section);
    std::size_t at;
    if (header == std::string::npos) {
        // A blank line separates the new section from the text before it, unless the file is empty
        // or already ends in a blank line.
        if (!lines_.empty() && !Trim(lines_.back().raw).empty())
            lines_.push_back(Classify(crlf ? "\r" : ""));
        // The header's index is recorded before the push, while lines_.size() is still the index
        // it will take.
        sections_.emplace(folded, lines_.size());
        headers_.push_back(lines_.size());
        std::string headerLine = "[";
        headerLine.append(section).append("]").append(crlf ? "\r" : "");
        lines_.push_back(Classify(headerLine));
        at = lines_.size();
        lines_.push_back(Classify(text));
    } else if ((at = FindKey(section, key)) != std::string::npos) {
        // The key keeps its place, but its line now uses the caller's spelling of the key. The new
        // text's "\r" is dropped (crlf counts 1 or 0) and the old line's own ending is kept.
        lines_[at] = Classify(text.substr(0, text.size() - crlf) +
                              (EndsWithCr(lines_[at].raw) ? "\r" : ""));
    } else {
        if (lastLine_ != std::string::npos && lastSection_ == folded) {
            at = lastLine_ + 1;
        } else {
            // After the section's last non-blank line, before the blank
            // lines that separate it from the next section.
            auto next = std::upper_bound(headers_.begin(), headers_.end(), header);
            at = next == headers_.end() ? lines_.size() : *next;
            while (at > header + 1 && Trim(lines_[at - 1].raw).empty())
                --at;
        }
        // Inserting at the end moves no stored line, so no shift is needed.
        if (at < lines_.size())
            ShiftIndex(at);
        lines_.insert(lines_.begin() + std::ptrdiff_t(at), Classify(text));
    }
    // For a replaced key, emplace leaves the existing entry, which holds the same line.
    keys_.emplace(folded + '\n' + Fold(key), at);
    lastSection_ = folded;
    lastLine_ = at;
}

void Profile::WriteInt(std::string_view section, std::string_view key, int value) {
    // Writes the full decimal value; no 16-bit wrap is applied on the way out.
    WriteString(section, key, std::to_string(value));
}
