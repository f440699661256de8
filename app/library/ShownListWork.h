#pragma once

// The work of the shown list's background jobs, for its own source only.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/library/ShownList.h"

namespace m2::shown {

inline bool isTextOrder(ShownList::sortOrder order) {
    return order == ShownList::sortOrder::fileName || order == ShownList::sortOrder::filePath ||
           order == ShownList::sortOrder::filesize;
}

// The field a text column sorts by, as stored (not yet lower-cased).
inline const std::string& textKey(const FileItem& entry, ShownList::sortOrder order) {
    switch (order) {
        case ShownList::sortOrder::fileName:
            return entry.fileName;
        case ShownList::sortOrder::filePath:
            return entry.filePath;
        default:
            return entry.size;
    }
}

}  // namespace m2::shown

namespace m2 {

// What the worker orders for a sort by a text column: the entries of the shown lists (the
// current view, and the search result while a search is on), whose keys it reads and orders,
// so the main thread touches no entry for them.
struct ShownList::SortWork {
    struct List {
        // Either keys kept from an earlier sort by the same column, or copies read now: one
        // text with the end of each key, so no million small strings are made one by one.
        std::shared_ptr<const ColumnKeys> kept;
        std::vector<const FileItem*> entries;
        std::string read;
        std::vector<std::size_t> ends;
        std::vector<std::string> keys;  // lower-cased, made by the worker
        std::vector<std::uint32_t> order;

        void take(const std::vector<FileItemPtr>& list) {
            entries.reserve(list.size());
            for (const auto& entry : list) {
                entries.push_back(entry.get());
            }
        }
        // The keys of `entries`, read a few hundred entries at a time under the library's
        // gate, so a change of an entry on the main thread waits for no more.
        void readKeys(sortOrder column, LibraryList::Gate& gate) {
            constexpr std::size_t kAtATime = 200;
            ends.reserve(entries.size());
            for (std::size_t begin = 0; begin < entries.size(); begin += kAtATime) {
                const std::shared_lock reading(gate);
                const std::size_t end = std::min(entries.size(), begin + kAtATime);
                for (std::size_t i = begin; i < end; ++i) {
                    read += shown::textKey(*entries[i], column);
                    ends.push_back(read.size());
                }
            }
        }
    };
    List view;
    List found;
    // The lists themselves, the worker's own: put in order here too, ownFound only while a
    // search is on (`sortsFound`).
    bool sortsFound = false;
    std::vector<FileItemPtr> ownView;
    std::vector<FileItemPtr> ownFound;
    sortOrder column = sortOrder::fileName;
    bool ascending = true;
    // A pin of the library, for its gate.
    LibraryList::Pinned pinned;
    std::atomic<bool> cancelled{false};
};

// The one background job that makes what the table shows, from the request to its last
// main-queue step: the folder's list (the shown one as it is, the folder's entries, or those
// gathered from the whole library a slice at a time), the search over it a slice at a time,
// its sort (by a mark a slice at a time, by a text on a worker), applied in one step. A newer
// request supersedes it and takes over what it still had to make; a change of what it reads
// makes it start over.
struct ShownList::Job {
    std::uint64_t generation = 0;  // of the current try
    std::uint64_t viewGeneration = 0;
    Source source = Source::shown;
    Gathering gathering = Gathering::none;
    bool onlyWhenChanged = false;
    // Over the shown lists: the search result is made again; they are sorted.
    bool search = false;
    bool sort = false;
    std::function<void()> searchDone;
    std::function<void()> sortDone;

    // What the current try started from.
    std::uint64_t revision = 0;
    std::uint64_t libraryVersion = 0;
    std::string searchText;
    std::optional<std::pair<sortOrder, bool>> sorted;
    bool wasFiltered = false;
    const FileItemPtr* viewData = nullptr;
    std::size_t viewSize = 0;
    const FileItemPtr* foundData = nullptr;
    std::size_t foundSize = 0;

    // The current try.
    std::vector<FileItemPtr> view;  // the folder's list, when not the shown one
    bool gathered = true;
    std::size_t nextInLibrary = 0;
    bool searched = true;
    std::size_t next = 0;
    std::string wanted;   // lower-cased
    std::string lowered;  // reused for each name
    // Lower-cased names in the order of the shown view, when kept from a sort by name.
    std::shared_ptr<const ColumnKeys> names;
    std::vector<FileItemPtr> hits;
    // By a mark: the rows of the view, then of the found list, split a slice at a time into
    // those that come first and those that come last (no entry is copied, so no count of its
    // holders changes); `...Split`: how many so far. The lists are put in that order at the end.
    std::vector<std::uint32_t> viewFirst;
    std::vector<std::uint32_t> viewLast;
    std::size_t viewSplit = 0;
    std::vector<std::uint32_t> foundFirst;
    std::vector<std::uint32_t> foundLast;
    std::size_t foundSplit = 0;
    // By a text: copies of the shown lists, made a slice at a time, then ordered on a worker.
    std::vector<FileItemPtr> viewCopy;
    std::vector<FileItemPtr> foundCopy;
    std::shared_ptr<SortWork> work;
    bool ordered = false;
    // Everything is read for a list gathered or built again; it is shown in the next step.
    bool ready = false;
};

}  // namespace m2
