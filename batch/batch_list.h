// The batch list: the one list of file names that the multiple-open
// dialog and the command line hand to the batch dispatcher. While a list
// is active, "DropTo" holds its destination, so that everything reading
// "DropTo" during the run sees it; freeing the list puts the saved value
// back.
#pragma once

#include <cstddef>
#include <string>

// Longest name the list (and a list file) holds, in bytes: the longest
// path the system takes.
inline constexpr std::size_t kMaxBatchName = 4095;
// Most names a list holds (the batch index is a 16-bit number).
inline constexpr int kMaxBatchFiles = 32767;

// Frees any previous list and makes room for `count` names; false when
// there is no room (the list is then inactive).
bool BeginBatchList(int count, int destination);
// Appends a copy of `name`; when the list is full or the name too long the
// list is freed and the result is false.
bool AddBatchFile(const std::string& name);
void FreeBatchList();
bool IsBatchListActive();

int BatchListCount();
// "" past the end.
const std::string& BatchListName(int index);
