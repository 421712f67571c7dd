/*
 * Answers a destination's questions about its files from the active batch list first, and only
 * otherwise from the source's drop; with neither, there are no files. GetBatchFileName puts the C
 * buffer contract on top of BatchFileName and BatchFileCount.
 */
#include "batch/batch_source.h"

#include "batch/batch_list.h"

#include <algorithm>
#include <cstring>

int BatchFileCount(const BatchSource& source) {
    if (IsBatchListActive())
        return BatchListCount();
    if (!source.drop)
        return 0;
    std::string unused;
    // Index -1 asks the platform for the drop's file count; a negative answer counts as zero.
    return std::max(0, platform::Current().DragQueryFile(source.drop, -1, unused));
}

std::string BatchFileName(const BatchSource& source, int index) {
    if (index < 0)
        return {};
    if (IsBatchListActive())
        return BatchListName(index);
    std::string name;
    if (source.drop)
        platform::Current().DragQueryFile(source.drop, index, name);
    return name;
}

int GetBatchFileName(const BatchSource& source, int index, char* buffer, int size) {
    if (index < 0)
        return BatchFileCount(source);
    std::string name = BatchFileName(source, index);
    if (!buffer || size <= 0)
        return int(name.size());
    std::size_t n = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return int(n);
}
