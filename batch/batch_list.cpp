/*
 * Keeps one process-wide list of file names for a batch, sized when the batch begins. While the
 * list is active, the DropTo option holds the batch's destination instead of its saved value.
 * BeginBatchList must come first, then AddBatchFile fills the list up to the declared count.
 * FreeBatchList empties the list and puts the saved DropTo back.
 */
#include "batch/batch_list.h"

#include "settings/settings.h"

#include <new>
#include <vector>

namespace {

struct BatchList {
    std::vector<std::string> names;
    std::size_t capacity = 0;
    bool active = false;
    int savedDropTo = 0;
};

BatchList& List() {
    static BatchList list;
    return list;
}

} // namespace

bool BeginBatchList(int count, int destination) {
    BatchList& list = List();
    // A list left over (the command came while a batch ran) goes first,
    // putting its saved "DropTo" back before this one saves it.
    FreeBatchList();
    // A rejected count leaves no list active, since the earlier one has just been freed.
    if (count <= 0 || count > kMaxBatchFiles)
        return false;
    try {
        list.names.reserve(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    list.capacity = std::size_t(count);
    list.savedDropTo = GetOption(Opt::DropTo);
    list.active = true;
    SetOption(Opt::DropTo, destination);
    return true;
}

bool AddBatchFile(const std::string& name) {
    BatchList& list = List();
    if (!list.active)
        return false;
    // An extra name, or one longer than kMaxBatchName, abandons the whole list rather than only
    // that name, and restores DropTo.
    if (list.names.size() >= list.capacity || name.size() > kMaxBatchName) {
        FreeBatchList();
        return false;
    }
    list.names.push_back(name);
    return true;
}

void FreeBatchList() {
    BatchList& list = List();
    if (!list.active)
        return;
    // Swapping with an empty vector releases the reserved storage, which clear alone would keep.
    std::vector<std::string>().swap(list.names);
    list.capacity = 0;
    list.active = false;
    SetOption(Opt::DropTo, list.savedDropTo);
}

bool IsBatchListActive() { return List().active; }

int BatchListCount() { return List().active ? int(List().names.size()) : 0; }

const std::string& BatchListName(int index) {
    // When no list is active or the index is out of range, the caller gets a reference to this
    // empty string.
    static const std::string empty;
    const BatchList& list = List();
    if (!list.active || index < 0 || std::size_t(index) >= list.names.size())
        return empty;
    return list.names[std::size_t(index)];
}
