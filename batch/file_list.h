// File-list files: plain UTF-8 text, one file name a line, each line ended
// by "\n" (a "\r\n" end reads the same). The multiple-open dialog writes
// and reads them; the command line and the converter read them too, with
// comments. Reading is bounded: a line longer than kMaxBatchName bytes, a
// file that is not text and a file of more than kMaxBatchFiles names are
// refused with a message naming the fault, and nothing of them is used.
#pragma once

#include <string>
#include <vector>

enum class ListFileStyle {
    Dialog,      // every line is a name, an empty one too, kept as it stands
    CommandLine, // "#" lines are comments; trailing blanks go; empty lines are skipped
};

enum class ListFileError {
    None,
    CannotOpen,   // opening or reading failed
    NotText,      // a zero byte or bytes that are not UTF-8
    LineTooLong,  // a line over kMaxBatchName bytes
    TooManyNames, // more than kMaxBatchFiles names
};

struct ListFileResult {
    ListFileError error = ListFileError::None;
    int line = 0; // the line (from 1) where a LineTooLong or NotText was found
    std::vector<std::string> names;
};

ListFileResult ReadListFile(const std::string& path, ListFileStyle style);

// The message for a failed read of `path`: "Error opening: %s !" when it
// could not be opened, a plain description of the fault otherwise.
std::string ListFileErrorText(const ListFileResult& result, const std::string& path);

// Writes every name followed by "\n". The file is written beside the
// target and replaces it only when complete, so a failed write leaves the
// old file. `failedToCreate` tells which message applies on failure:
// "Error creating: %s !" (true) or "Error writing: %s !" (false).
bool WriteListFile(const std::string& path, const std::vector<std::string>& names,
                   bool& failedToCreate);

// True when the token names a list file: the extension of its file-name
// part (from that part's first ".") is ".txt", in any case.
bool IsListFileName(const std::string& token);

// Names on a command line as the batch takes them: every ".txt" token is
// replaced by the names of its list (comments and empty lines skipped; an
// unreadable list gives none, and its message is added to `problems`),
// any other token stays as it is.
std::vector<std::string> ExpandFileArguments(const std::vector<std::string>& tokens,
                                             std::vector<std::string>* problems = nullptr);
