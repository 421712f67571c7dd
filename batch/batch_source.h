// Where a batch destination (slideshow, batch compression, printing,
// contact sheet) takes its files from: the batch list, while one is
// active, or else the files of a drop on a window. Destinations read the
// names through GetBatchFileName and never care which it is.
#pragma once

#include "platform/platform.h"

#include <string>

// The destinations, as the "DropTo" setting and the interface dialog's
// radio buttons number them.
enum BatchDestination : int {
    DEST_SLIDESHOW = 111,
    DEST_BATCH_COMPRESSION = 112,
    DEST_PRINTER = 113,
    DEST_CONTACT_SHEET = 114,
};

struct BatchSource {
    platform::DropId drop = 0; // the drop a batch runs over when no list is active
};

// The name of file `index` of the source copied into `buffer` (at most
// size - 1 bytes and a terminating zero; "" past the end); returns its
// length. Index -1 returns the number of files. The batch list answers
// while one is active, otherwise the drop.
int GetBatchFileName(const BatchSource& source, int index, char* buffer, int size);

// The same without a buffer: the count, and one name ("" past the end).
int BatchFileCount(const BatchSource& source);
std::string BatchFileName(const BatchSource& source, int index);
