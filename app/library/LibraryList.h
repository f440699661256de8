#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/library/FileItem.h"

namespace m2 {

// A set of entries by their numbers, a bit each: marking a million selected entries costs
// no hashing, and an entry is known by the object itself, not by an id another may share.
class EntryMarks {
  public:
    void mark(const FileItem& entry) {
        const std::size_t at = entry.number.value();
        if (at >= bits_.size()) {
            bits_.resize(std::max(at + 1, bits_.size() * 2));
        }
        if (!bits_[at]) {
            bits_[at] = true;
            ++count_;
        }
    }
    [[nodiscard]] bool marked(const FileItem& entry) const {
        const std::size_t at = entry.number.value();
        return at < bits_.size() && bits_[at];
    }
    [[nodiscard]] std::size_t count() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }

  private:
    std::vector<bool> bits_;
    std::size_t count_ = 0;
};

// Every library entry in library order, with indexes beside the list: entries by id, by
// directory and name, and by library folder. Every change goes through this type so the
// indexes stay true, and "the entry with this id", "this file is already listed" or "the
// entries of this folder" cost the same at any library size. Reading is as for a vector. An
// entry's id, folder, name and directory change only through rename() while it is listed, and
// any field of a listed entry changes only under changingEntries().
class LibraryList {
  public:
    using const_iterator = std::vector<FileItemPtr>::const_iterator;

    LibraryList() = default;
    LibraryList(std::vector<FileItemPtr> items);  // NOLINT(google-explicit-constructor)
    LibraryList(const LibraryList& other) : LibraryList(other.items_) {}
    LibraryList& operator=(const LibraryList& other);
    LibraryList(LibraryList&& other) noexcept;
    LibraryList& operator=(LibraryList&& other) noexcept;
    LibraryList& operator=(std::vector<FileItemPtr> items);
    ~LibraryList();

    // A list made one entry at a time on one thread, while other threads index the entries
    // already made: a large library read from its file is listed and indexed at nearly the
    // cost of reading it.
    class Filling;

    // The entries as plain pointers, for a reader on another thread (the library file's
    // writer) that only reads them: while `pin` lives, an entry this list lets go of is held
    // by the pin, not freed. Changing an entry itself meanwhile is the owner's to prevent.
    // Readers take the gate shared for a few hundred entries at a time; a change of an
    // entry in place takes it whole (changingEntries), waiting at most for those few hundred.
    class Gate {
      public:
        void lock_shared();
        void unlock_shared();
        void lock();
        void unlock();

      private:
        std::mutex mutex_;
        std::condition_variable changed_;
        int readers_ = 0;
        int changersWaiting_ = 0;
        bool changing_ = false;
    };
    struct Pinned {
        std::span<const FileItem* const> entries;  // valid while `pin` lives
        std::shared_ptr<const void> pin;
        std::shared_ptr<Gate> gate;
    };
    [[nodiscard]] Pinned pinned() const;
    // Held while a listed entry is changed in place, so that no reader reads it meanwhile.
    [[nodiscard]] std::unique_lock<Gate> changingEntries() {
        ++version_;
        return std::unique_lock(*gate_);
    }
    // Counts every change of the list (an entry added, removed, renamed or changed in place
    // under changingEntries), so work spread
    // over several steps can tell the list changed meanwhile.
    [[nodiscard]] std::uint64_t version() const { return version_; }

    [[nodiscard]] const std::vector<FileItemPtr>& items() const { return items_; }
    operator const std::vector<FileItemPtr>&() const { return items_; }  // NOLINT
    [[nodiscard]] const_iterator begin() const { return items_.begin(); }
    [[nodiscard]] const_iterator end() const { return items_.end(); }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    [[nodiscard]] const FileItemPtr& operator[](std::size_t i) const { return items_[i]; }
    [[nodiscard]] const FileItemPtr& front() const { return items_.front(); }
    [[nodiscard]] const FileItemPtr& back() const { return items_.back(); }
    [[nodiscard]] const FileItemPtr* data() const { return items_.data(); }

    void reserve(std::size_t count);
    void clear();
    void push_back(FileItemPtr entry);  // NOLINT(readability-identifier-naming)
    // Removes the first entry of each id, keeping the order of the rest; one pass.
    void removeFirstOfEachId(const std::vector<std::string>& ids);
    // What a removal let go of: the entries (none when a reader's pin holds them, which then
    // frees them), and the indexes it replaced. Freeing a million of them takes a while, so
    // the caller chooses the thread that does it.
    struct Released {
        std::vector<FileItemPtr> entries;
        std::shared_ptr<void> indexes;
    };
    // Removes every marked entry, keeping the order of the rest. When most of the list goes,
    // the indexes are made again from what is left rather than taken apart entry by entry.
    [[nodiscard]] Released removeMarked(const EntryMarks& marks);
    // The same for the entries at these positions of the list (`gone[i]` for position i),
    // read from a pin of the list as it stands now: no entry is read.
    [[nodiscard]] Released removeAt(const std::vector<bool>& gone);
    // The same for these objects, their addresses in ascending order: no entry is read.
    [[nodiscard]] Released removeObjects(const std::vector<const FileItem*>& objects);
    // Removes every entry the predicate holds for; answers how many went.
    template <typename Predicate>
    std::size_t eraseIf(Predicate gone) {
        Removal removal;
        const std::shared_ptr<Held> held = readersHolding();
        std::erase_if(items_, [&](const FileItemPtr& entry) {
            if (!gone(entry)) {
                return false;
            }
            unindex(entry.get(), removal);
            if (held) {
                held->entries.push_back(entry);
            }
            return true;
        });
        return finish(removal);
    }

    // The first entry with this id in library order; nullptr when none.
    [[nodiscard]] FileItem* findId(std::string_view id) const;
    // An entry of this name in this directory is listed (exact, case-sensitive).
    [[nodiscard]] bool containsFile(std::string_view directory, std::string_view name) const;
    // Gives a listed entry a new name and directory, keeping the indexes true.
    void rename(FileItem& entry, std::string name, std::string directory);
    // The entries filed under this library folder, in library order.
    [[nodiscard]] const std::vector<FileItemPtr>& entriesIn(const std::string& folder) const;
    // Every library folder that holds entries, with its entries in library order.
    [[nodiscard]] const std::unordered_map<std::string, std::vector<FileItemPtr>>& groups() const {
        return byFolder_;
    }

  private:
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(const FileItem* e) const { return (*this)(std::string_view(e->id)); }
        std::size_t operator()(std::string_view id) const {
            return std::hash<std::string_view>{}(id);
        }
    };
    struct IdEqual {
        using is_transparent = void;
        bool operator()(const FileItem* a, const FileItem* b) const { return a->id == b->id; }
        bool operator()(std::string_view id, const FileItem* e) const { return id == e->id; }
        bool operator()(const FileItem* e, std::string_view id) const { return id == e->id; }
    };
    using Place = std::pair<std::string_view, std::string_view>;  // directory, name
    struct PlaceHash {
        using is_transparent = void;
        std::size_t operator()(const FileItem* e) const {
            return (*this)(Place(e->filePath, e->fileName));
        }
        std::size_t operator()(Place place) const {
            const std::size_t first = std::hash<std::string_view>{}(place.first);
            return first ^ (std::hash<std::string_view>{}(place.second) + 0x9e3779b97f4a7c15ULL +
                            (first << 6) + (first >> 2));
        }
    };
    struct PlaceEqual {
        using is_transparent = void;
        static bool same(Place place, const FileItem* e) {
            return place.first == e->filePath && place.second == e->fileName;
        }
        bool operator()(const FileItem* a, const FileItem* b) const {
            return same(Place(a->filePath, a->fileName), b);
        }
        bool operator()(Place place, const FileItem* e) const { return same(place, e); }
        bool operator()(const FileItem* e, Place place) const { return same(place, e); }
    };

    // Entries taken out of the id and place indexes, to leave their folders' lists in one
    // pass each.
    struct Removal {
        std::unordered_map<const FileItem*, std::size_t> entries;
        std::size_t count = 0;
    };

    // From this many entries on, rebuild() makes the indexes on several threads.
    static constexpr std::size_t kTogetherFrom = 100000;

    // Entries let go of while a reader holds a pin.
    struct Held {
        std::vector<FileItemPtr> entries;
        std::vector<std::vector<FileItemPtr>> lists;
    };
    // The last reader's list of pointers, kept for the next: a fresh one of a million entries
    // costs the window its pages' first touch.
    struct Spare {
        std::mutex mutex;
        std::vector<const FileItem*> pointers;
    };
    struct Snapshot;

    void rebuild();
    template <typename Gone>
    [[nodiscard]] Released removeWhere(Gone gone);
    // What the readers still running hold on to; none once every reader let go, and then the
    // entries this thread frees next are ordered after their last reads.
    [[nodiscard]] std::shared_ptr<Held> readersHolding() const;
    // Hands the entries to the pin's holder when a reader runs; the list then drops them.
    void keepForReaders(std::vector<FileItemPtr>&& entries);
    void index(const FileItemPtr& entry);
    void unindex(FileItem* entry, Removal& removal);
    std::size_t finish(Removal& removal);

    std::vector<FileItemPtr> items_;
    std::uint64_t version_ = 0;
    mutable std::weak_ptr<Held> held_;
    std::shared_ptr<Spare> spare_ = std::make_shared<Spare>();
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::unordered_multiset<FileItem*, IdHash, IdEqual> byId_;
    std::unordered_multiset<FileItem*, PlaceHash, PlaceEqual> byPlace_;
    std::unordered_map<std::string, std::vector<FileItemPtr>> byFolder_;
};

class LibraryList::Filling {
  public:
    // No more than `most` entries will come.
    explicit Filling(std::size_t most);
    ~Filling();
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;
    void push_back(FileItemPtr entry);  // NOLINT(readability-identifier-naming)
    // The list, once every entry is indexed.
    [[nodiscard]] LibraryList finish();

  private:
    void publish(bool last);
    void index(bool byId);

    LibraryList list_;
    std::size_t most_;
    std::mutex mutex_;
    std::condition_variable more_;
    std::size_t ready_ = 0;  // entries the indexing threads may read
    bool last_ = false;
    std::vector<std::thread> helpers_;
    std::exception_ptr failures_[2];
};

}  // namespace m2
