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

// What the worker orders: copies of the keys of the shown list (and of the search result
// while a search is on) with the entries they were read from, so it touches no entry.
struct ShownList::SortWork {
    struct List {
        // Either keys kept from an earlier sort by the same column, or copies read now: one
        // text with the end of each key, so the main thread makes no million small strings
        // (freed later, they would cost it a long pause in the allocator).
        std::shared_ptr<const ColumnKeys> kept;
        std::vector<const FileItem*> entries;
        std::string read;
        std::vector<std::size_t> ends;
        std::vector<std::string> keys;  // lower-cased, made by the worker
        std::vector<std::uint32_t> order;

        void add(const FileItem& entry, sortOrder column) {
            entries.push_back(&entry);
            appendKey(entry, column);
        }
        void appendKey(const FileItem& entry, sortOrder column) {
            if (shown::isTextOrder(column)) {
                read += shown::textKey(entry, column);
            } else {
                const bool marked =
                    column == sortOrder::favourite ? entry.favorite : entry.encrypted;
                read += marked ? '1' : '0';
            }
            ends.push_back(read.size());
        }
        // On a worker: the keys of `entries`, read a few hundred entries at a time under the
        // library's gate, so a change of an entry on the main thread waits for no more.
        void readKeys(sortOrder column, LibraryList::Gate& gate) {
            constexpr std::size_t kAtATime = 200;
            ends.reserve(entries.size());
            for (std::size_t begin = 0; begin < entries.size(); begin += kAtATime) {
                const std::shared_lock reading(gate);
                const std::size_t end = std::min(entries.size(), begin + kAtATime);
                for (std::size_t i = begin; i < end; ++i) {
                    appendKey(*entries[i], column);
                }
            }
        }
    };
    List view;
    List found;
    bool ascending = true;
    // By a mark (favourite or encrypted): `read` holds a '0' or '1' per entry, no keys are made.
    bool marks = false;
    // Set when the worker reads the keys itself: the column, and a pin of the library, whose
    // entries the shown lists hold, so that none is freed while it reads (and its gate).
    std::optional<sortOrder> readOnWorker;
    LibraryList::Pinned pinned;
    std::atomic<bool> cancelled{false};
};

// One background sort, from the request to its last main-queue step.
struct ShownList::SortRun {
    std::uint64_t generation = 0;
    std::uint64_t viewGeneration = 0;
    sortOrder order = sortOrder::fileName;
    bool ascending = true;
    std::function<void()> done;
    std::shared_ptr<SortWork> work;
    // The lists whose keys were read, to notice a change before the order is applied.
    const FileItemPtr* viewData = nullptr;
    std::size_t viewSize = 0;
    const FileItemPtr* foundData = nullptr;
    std::size_t foundSize = 0;
    bool sortsFound = false;
    std::uint64_t revision = 0;
};

// One background search.
struct ShownList::SearchRun {
    std::uint64_t generation = 0;
    std::uint64_t viewGeneration = 0;
    std::string wanted;  // lower-cased
    std::function<void()> done;
    bool started = false;
    std::size_t next = 0;
    const FileItemPtr* data = nullptr;
    std::size_t size = 0;
    std::uint64_t revision = 0;
    // Lower-cased names in the order of the list, when kept from a sort by name.
    std::shared_ptr<const ColumnKeys> names;
    std::vector<FileItemPtr> hits;
    std::string lowered;  // reused for each name
};

// One rebuild of the shown list for a search, a text sort or a large folder gathered from the
// whole library: the folder's list is gathered, searched and its keys read a slice at a time,
// ordered on a worker, and shown in one step.
struct ShownList::RebuildRun {
    std::uint64_t generation = 0;
    std::uint64_t viewGeneration = 0;
    std::uint64_t revision = 0;
    std::uint64_t libraryVersion = 0;
    bool onlyWhenChanged = false;
    // The folder's list is gathered from the library a slice at a time first.
    Gathering gathering = Gathering::none;
    bool gathered = true;
    std::size_t nextInLibrary = 0;
    // What the user had asked for when it started; a change of it starts over.
    bool searching = false;
    std::string searchText;
    std::optional<std::pair<sortOrder, bool>> sorted;
    std::string wanted;  // lower-cased
    std::vector<FileItemPtr> view;
    std::vector<FileItemPtr> hits;
    bool searched = false;
    std::size_t next = 0;
    std::string lowered;  // reused for each name
    std::shared_ptr<SortWork> work;
    std::size_t read = 0;
};

}  // namespace m2
