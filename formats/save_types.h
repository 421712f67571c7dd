// The Save dialog's list of types: what each position writes and which
// file-name extension selects it.
#pragma once

#include <string>

// The number of positions in the Save list (from the format table).
int SaveTypeCount();

// The file type code written by save-list position `index` (1..10); an
// index out of range counts as 1.
int SaveTypeCode(int index);
// The position whose code is `fileType` (the first one), 1 when none.
int SaveIndexForCode(int fileType);
// The extension the Save dialog puts on a name for position `index`.
const char* SaveTypeExtension(int index);
// The position a name's extension selects, given the chosen position.
int TypeFromExtension(const std::string& path, int chosenIndex);
// The extension of the last path component, from its last '.', lower case.
std::string LowerExtension(const std::string& path);
