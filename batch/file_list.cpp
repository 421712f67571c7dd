/*
 * Reads, writes and expands list files of file names. ReadListFile pulls lines through ReadLine,
 * refuses any line that has a zero byte, is not UTF-8 or exceeds the name limit, then applies the
 * style's rules; any error discards every name read so far. WriteListFile writes a temporary file
 * beside the target and renames it over the target only after a flushed, synced and closed write.
 * ExpandFileArguments joins reading to the command line by replacing list-file tokens with their
 * names.
 */
#include "batch/file_list.h"

#include "batch/batch_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whole UTF-8 sequences only: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned min;
        // The lead byte gives the sequence length and its payload bits; a continuation byte
        // (10xxxxxx) or any byte from F8 up in lead position is refused.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
            c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
            c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
            c &= 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is refused.
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // `min` refuses overlong forms: the bytes C0 80 decode to 0, which is below 0x80.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string LastPart(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One line without its end; false at the end of the file. `tooLong` is
// set (and the rest of the line skipped) when it holds more than
// kMaxBatchName bytes.
bool ReadLine(std::FILE* f, std::string& line, bool& tooLong, bool& sawZero) {
    line.clear();
    tooLong = false;
    int c;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // sawZero is never cleared here; the caller stops at the first line where it is set.
        if (c == 0)
            sawZero = true;
        // Keeps at most one byte over the limit, enough to detect an overlong line, while still
        // consuming the rest of it, so memory stays bounded however long the line is.
        if (line.size() < kMaxBatchName + 1)
            line.push_back(char(c));
        else
            tooLong = true;
    }
    // The \r is removed before the length test, so a 4095-byte name ended by \r\n is not too long.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > kMaxBatchName)
        tooLong = true;
    // A last line without \n still counts; an empty file returns false at once.
    return any;
}

} // namespace

bool IsListFileName(const std::string& token) {
    std::string name = LastPart(token);
    // The extension runs from the final part's first dot: "a.b.txt" gives ".b.txt" and is not a
    // list, while ".txt" alone is.
    std::string::size_type dot = name.find('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    if (ext.size() != 4)
        return false;
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return ext == ".txt";
}

ListFileResult ReadListFile(const std::string& path, ListFileStyle style) {
    ListFileResult result;
    // Binary mode: lines split on \n only, and ReadLine removes a \r before it.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        result.error = ListFileError::CannotOpen;
        return result;
    }
    std::string line;
    bool tooLong = false, sawZero = false;
    int lineNumber = 0;
    while (ReadLine(f, line, tooLong, sawZero)) {
        ++lineNumber;
        if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3); // a byte-order mark some editors write
        // NotText is tested first, so a line that is both not text and too long reports NotText;
        // the line number is recorded for either.
        if (sawZero || !IsUtf8(line)) {
            result.error = ListFileError::NotText;
        } else if (tooLong) {
            result.error = ListFileError::LineTooLong;
        }
        if (result.error != ListFileError::None) {
            result.line = lineNumber;
            break;
        }
        if (style == ListFileStyle::CommandLine) {
            // A comment needs # as the very first byte; leading blanks are kept, trailing blanks
            // and tabs removed.
            if (!line.empty() && line[0] == '#')
                continue;
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                line.pop_back();
            if (line.empty())
                continue;
        }
        // Tested before adding, so exactly kMaxBatchFiles names are accepted and one more is an
        // error.
        if (result.names.size() >= std::size_t(kMaxBatchFiles)) {
            result.error = ListFileError::TooManyNames;
            break;
        }
        result.names.push_back(line);
    }
    // A read error that ended ReadLine early reports as CannotOpen, unless another error already
    // stands.
    if (result.error == ListFileError::None && std::ferror(f))
        result.error = ListFileError::CannotOpen;
    std::fclose(f);
    // Callers get either the whole list or no names at all.
    if (result.error != ListFileError::None)
        result.names.clear();
    return result;
}

std::string ListFileErrorText(const ListFileResult& result, const std::string& path) {
    char number[32];
    std::snprintf(number, sizeof number, "%d", result.line);
    switch (result.error) {
    case ListFileError::None:
        return {};
    case ListFileError::CannotOpen:
        return "Error opening: " + path + " !";
    case ListFileError::NotText:
        return "Not a list of file names (line " + std::string(number) + " is not UTF-8 text): " +
               path;
    case ListFileError::LineTooLong:
        return "Line " + std::string(number) + " is longer than " +
               std::to_string(kMaxBatchName) + " bytes: " + path;
    case ListFileError::TooManyNames:
        return "More than " + std::to_string(kMaxBatchFiles) + " file names: " + path;
    }
    return {};
}

bool WriteListFile(const std::string& path, const std::vector<std::string>& names,
                   bool& failedToCreate) {
    // Starts true so that every return before the stream exists reports a creation failure.
    failedToCreate = true;
    // mkstemp needs a writable buffer ending in XXXXXX; the temporary sits in the target's
    // directory so the final rename stays within one file system.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat st;
    mode_t mode;
    // An existing target's permission bits are carried over; a new file gets 0666 less the umask.
    // The umask can only be read by setting it, hence the second call that puts it back.
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // From here on, failures report as write errors.
    failedToCreate = false;
    bool ok = true;
    for (const std::string& name : names)
        if (std::fprintf(f, "%s\n", name.c_str()) < 0) {
            ok = false;
            break;
        }
    // Flushed and synced before the rename so the new contents are on disk before they take the
    // target's name.
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)
        ok = false;
    if (std::fclose(f) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    // On any failure the temporary is removed and the old target stays as it was.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::vector<std::string> ExpandFileArguments(const std::vector<std::string>& tokens,
                                             std::vector<std::string>* problems) {
    std::vector<std::string> names;
    for (const std::string& token : tokens) {
        if (!IsListFileName(token)) {
            names.push_back(token);
            continue;
        }
        // Each list is read in command-line style, and its names take the token's place, in order.
        ListFileResult list = ReadListFile(token, ListFileStyle::CommandLine);
        if (list.error != ListFileError::None) {
            if (problems)
                problems->push_back(ListFileErrorText(list, token));
            continue;
        }
        names.insert(names.end(), list.names.begin(), list.names.end());
    }
    return names;
}
