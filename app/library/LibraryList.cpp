#include "app/library/LibraryList.h"

#include <exception>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace m2 {

LibraryList::LibraryList(std::vector<FileItemPtr> items) : items_(std::move(items)) {
    rebuild();
}

LibraryList& LibraryList::operator=(const LibraryList& other) {
    if (this != &other) {
        *this = other.items_;
    }
    return *this;
}

LibraryList::LibraryList(LibraryList&& other) noexcept
    : items_(std::move(other.items_)),
      held_(other.held_),
      spare_(other.spare_),
      gate_(other.gate_),
      byId_(std::move(other.byId_)),
      byPlace_(std::move(other.byPlace_)),
      byFolder_(std::move(other.byFolder_)) {
    ++other.version_;
}

LibraryList& LibraryList::operator=(LibraryList&& other) noexcept {
    if (this != &other) {
        keepForReaders(std::move(items_));
        items_ = std::move(other.items_);
        byId_ = std::move(other.byId_);
        byPlace_ = std::move(other.byPlace_);
        byFolder_ = std::move(other.byFolder_);
        // The entries taken over may be read by the other list's reader.
        if (held_.expired()) {
            held_ = other.held_;
            spare_ = other.spare_;
            gate_ = other.gate_;
        }
        ++version_;
        ++other.version_;
    }
    return *this;
}

LibraryList& LibraryList::operator=(std::vector<FileItemPtr> items) {
    keepForReaders(std::move(items_));
    items_ = std::move(items);
    rebuild();
    ++version_;
    return *this;
}

LibraryList::~LibraryList() {
    keepForReaders(std::move(items_));
}

// One reader's pointers, handed back to the spare when the reader lets go of them.
struct LibraryList::Snapshot {
    std::vector<const FileItem*> pointers;
    std::shared_ptr<Held> held;
    std::shared_ptr<Spare> spare;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        const std::lock_guard lock(spare->mutex);
        if (pointers.capacity() > spare->pointers.capacity()) {
            spare->pointers.swap(pointers);
        }
    }
};

LibraryList::Pinned LibraryList::pinned() const {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->held = held_.lock();
    if (!snapshot->held) {
        snapshot->held = std::make_shared<Held>();
        held_ = snapshot->held;
    }
    snapshot->spare = spare_;
    {
        const std::lock_guard lock(spare_->mutex);
        snapshot->pointers.swap(spare_->pointers);
    }
    snapshot->pointers.clear();
    snapshot->pointers.reserve(items_.size());
    for (const auto& entry : items_) {
        snapshot->pointers.push_back(entry.get());
    }
    Pinned pinned;
    pinned.entries = snapshot->pointers;
    pinned.pin = std::move(snapshot);
    pinned.gate = gate_;
    return pinned;
}

void LibraryList::Gate::lock_shared() {
    std::unique_lock lock(mutex_);
    // A change waiting goes first: readers come back for every few thousand entries.
    changed_.wait(lock, [this] { return !changing_ && changersWaiting_ == 0; });
    ++readers_;
}

void LibraryList::Gate::unlock_shared() {
    const std::lock_guard lock(mutex_);
    if (--readers_ == 0) {
        changed_.notify_all();
    }
}

void LibraryList::Gate::lock() {
    std::unique_lock lock(mutex_);
    ++changersWaiting_;
    changed_.wait(lock, [this] { return !changing_ && readers_ == 0; });
    --changersWaiting_;
    changing_ = true;
}

void LibraryList::Gate::unlock() {
    const std::lock_guard lock(mutex_);
    changing_ = false;
    changed_.notify_all();
}

// Only this thread adds to what is held, and only while it holds a pin itself, so the
// reader letting go of its pin meanwhile never frees it under our hands.
std::shared_ptr<LibraryList::Held> LibraryList::readersHolding() const {
    std::shared_ptr<Held> held = held_.lock();
    if (!held) {
        // A reader hands its pointers back under this lock once it read its last entry: taking
        // it orders those reads before the entries this thread may free now.
        const std::lock_guard lock(spare_->mutex);
    }
    return held;
}

void LibraryList::keepForReaders(std::vector<FileItemPtr>&& entries) {
    if (const std::shared_ptr<Held> held = readersHolding()) {
        held->lists.push_back(std::move(entries));
    }
    entries.clear();
}

void LibraryList::rebuild() {
    byId_.clear();
    byPlace_.clear();
    byFolder_.clear();
    // Room for half as many again: otherwise the first file added to a loaded library
    // rehashes both indexes whole in one step, a stall of a fifth of a second at a million.
    const std::size_t room = items_.size() + items_.size() / 2;
    byId_.reserve(room);
    byPlace_.reserve(room);
    if (items_.size() < kTogetherFrom) {
        for (const auto& entry : items_) {
            index(entry);
        }
        return;
    }
    // A loaded library of many entries: the three indexes are built side by side, each by
    // one thread that only reads the list, so the log-on waits for the slowest of them.
    const auto byId = [this] {
        for (const auto& entry : items_) {
            if (entry) {
                byId_.insert(entry.get());
            }
        }
    };
    const auto byPlace = [this] {
        for (const auto& entry : items_) {
            if (entry) {
                byPlace_.insert(entry.get());
            }
        }
    };
    const std::function<void()> builds[] = {byId, byPlace};
    std::exception_ptr failures[std::size(builds)];
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 0; i < std::size(builds); ++i) {
            try {
                helpers.emplace_back([&build = builds[i], &failed = failures[i]] {
                    try {
                        build();
                    } catch (...) {
                        failed = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                builds[i]();  // no thread to be had: built here
            }
        }
        for (const auto& entry : items_) {
            if (entry) {
                byFolder_[entry->folder].push_back(entry);
            }
        }
    }  // the helpers are joined here
    for (const auto& failed : failures) {
        if (failed) {
            std::rethrow_exception(failed);
        }
    }
}

LibraryList::Filling::Filling(std::size_t most) : most_(most) {
    list_.items_.reserve(most);  // never moved while the helpers read it
    if (most < kTogetherFrom) {
        return;  // indexed at the end, at once
    }
    const std::size_t room = most + most / 2;
    list_.byId_.reserve(room);
    list_.byPlace_.reserve(room);
    for (const bool byId : {true, false}) {
        try {
            helpers_.emplace_back([this, byId] { index(byId); });
        } catch (const std::system_error&) {
            break;  // what no thread indexes is indexed at the end
        }
    }
}

LibraryList::Filling::~Filling() {
    publish(true);
    for (auto& helper : helpers_) {
        helper.join();
    }
}

void LibraryList::Filling::push_back(FileItemPtr entry) {
    if (list_.items_.size() == most_) {
        throw std::length_error("more library entries than announced");
    }
    list_.items_.push_back(std::move(entry));
    if (list_.items_.size() % 4096 == 0) {
        publish(false);
    }
}

void LibraryList::Filling::publish(bool last) {
    {
        const std::lock_guard lock(mutex_);
        ready_ = list_.items_.size();
        last_ = last_ || last;
    }
    more_.notify_all();
}

void LibraryList::Filling::index(bool byId) {
    try {
        std::size_t done = 0;
        for (;;) {
            std::size_t ready = 0;
            bool last = false;
            {
                std::unique_lock lock(mutex_);
                more_.wait(lock, [&] { return ready_ > done || last_; });
                ready = ready_;
                last = last_;
            }
            for (; done < ready; ++done) {
                if (const FileItemPtr& entry = list_.items_[done]; !entry) {
                    continue;
                } else if (byId) {
                    list_.byId_.insert(entry.get());
                } else {
                    list_.byPlace_.insert(entry.get());
                }
            }
            if (last && done == ready) {
                return;
            }
        }
    } catch (...) {
        failures_[byId ? 0 : 1] = std::current_exception();
    }
}

LibraryList LibraryList::Filling::finish() {
    publish(true);
    const bool indexed = helpers_.size() == 2;
    if (indexed) {
        // While the helpers index the last entries.
        for (const auto& entry : list_.items_) {
            if (entry) {
                list_.byFolder_[entry->folder].push_back(entry);
            }
        }
    }
    for (auto& helper : helpers_) {
        helper.join();
    }
    helpers_.clear();
    for (const auto& failed : failures_) {
        if (failed) {
            std::rethrow_exception(failed);
        }
    }
    if (!indexed) {
        list_.rebuild();
    }
    ++list_.version_;
    return std::move(list_);
}

void LibraryList::index(const FileItemPtr& entry) {
    if (entry) {
        byId_.insert(entry.get());
        byPlace_.insert(entry.get());
        byFolder_[entry->folder].push_back(entry);
    }
}

void LibraryList::unindex(FileItem* entry, Removal& removal) {
    if (entry == nullptr) {
        return;
    }
    ++removal.entries[entry];
    ++removal.count;
    // One occurrence of this very object, not just one of the same key.
    const auto dropOne = [entry](auto& set) {
        auto [it, last] = set.equal_range(entry);
        for (; it != last; ++it) {
            if (*it == entry) {
                set.erase(it);
                return;
            }
        }
    };
    dropOne(byId_);
    dropOne(byPlace_);
}

std::size_t LibraryList::finish(Removal& removal) {
    ++version_;
    std::unordered_set<std::string_view> folders;
    for (const auto& [entry, times] : removal.entries) {
        folders.insert(entry->folder);
    }
    for (const auto folder : folders) {
        const auto group = byFolder_.find(std::string(folder));
        if (group == byFolder_.end()) {
            continue;
        }
        // The first occurrences go, as in the list.
        std::erase_if(group->second, [&](const FileItemPtr& entry) {
            const auto it = removal.entries.find(entry.get());
            if (it == removal.entries.end() || it->second == 0) {
                return false;
            }
            --it->second;
            return true;
        });
        if (group->second.empty()) {
            byFolder_.erase(group);
        }
    }
    return removal.count;
}

void LibraryList::reserve(std::size_t count) {
    items_.reserve(count);
    byId_.reserve(count);
    byPlace_.reserve(count);
}

void LibraryList::clear() {
    keepForReaders(std::move(items_));
    ++version_;
    byId_.clear();
    byPlace_.clear();
    byFolder_.clear();
}

void LibraryList::push_back(FileItemPtr entry) {
    ++version_;
    index(entry);
    items_.push_back(std::move(entry));
}

const std::vector<FileItemPtr>& LibraryList::entriesIn(const std::string& folder) const {
    static const std::vector<FileItemPtr> none;
    const auto group = byFolder_.find(folder);
    return group == byFolder_.end() ? none : group->second;
}

void LibraryList::removeFirstOfEachId(const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return;
    }
    std::unordered_map<std::string_view, int> pending;
    for (const auto& id : ids) {
        ++pending[id];
    }
    (void)eraseIf([&](const FileItemPtr& entry) {
        if (!entry) {
            return false;
        }
        const auto it = pending.find(entry->id);
        if (it == pending.end() || it->second == 0) {
            return false;
        }
        --it->second;
        return true;
    });
}

namespace {
// The indexes a removal replaced, freed wherever the caller lets go of them.
template <typename ById, typename ByPlace, typename ByFolder>
struct OldIndexes {
    ById byId;
    ByPlace byPlace;
    ByFolder byFolder;
};
}  // namespace

template <typename Gone>
LibraryList::Released LibraryList::removeWhere(Gone gone) {
    Released released;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < items_.size(); ++at) {
        if (gone(at, items_[at])) {
            released.entries.push_back(std::move(items_[at]));
        } else {
            items_[kept++] = std::move(items_[at]);
        }
    }
    items_.resize(kept);
    if (released.entries.empty()) {
        return released;
    }
    ++version_;
    if (released.entries.size() >= kept) {
        using Old = OldIndexes<decltype(byId_), decltype(byPlace_), decltype(byFolder_)>;
        auto old = std::make_shared<Old>();
        old->byId.swap(byId_);
        old->byPlace.swap(byPlace_);
        old->byFolder.swap(byFolder_);
        released.indexes = std::move(old);
        rebuild();
    } else {
        Removal removal;
        for (const auto& entry : released.entries) {
            unindex(entry.get(), removal);
        }
        (void)finish(removal);
    }
    if (const std::shared_ptr<Held> held = readersHolding()) {
        // The reader's pin frees them when it lets go; a million copies would touch each.
        held->lists.push_back(std::move(released.entries));
        released.entries.clear();
    }
    return released;
}

LibraryList::Released LibraryList::removeMarked(const EntryMarks& marks) {
    if (marks.empty()) {
        return {};
    }
    return removeWhere([&marks](std::size_t /*at*/, const FileItemPtr& entry) {
        return entry && marks.marked(*entry);
    });
}

LibraryList::Released LibraryList::removeAt(const std::vector<bool>& gone) {
    return removeWhere([&gone](std::size_t at, const FileItemPtr& /*entry*/) {
        return at < gone.size() && gone[at];
    });
}

LibraryList::Released LibraryList::removeObjects(const std::vector<const FileItem*>& objects) {
    if (objects.empty()) {
        return {};
    }
    return removeWhere([&objects](std::size_t /*at*/, const FileItemPtr& entry) {
        return entry && std::binary_search(objects.begin(), objects.end(), entry.get());
    });
}

FileItem* LibraryList::findId(std::string_view id) const {
    const auto [first, last] = byId_.equal_range(id);
    if (first == last) {
        return nullptr;
    }
    if (std::next(first) == last) {
        return *first;
    }
    // Only a hand-edited library file repeats an id: the first in library order wins.
    for (const auto& entry : items_) {
        if (entry && entry->id == id) {
            return entry.get();
        }
    }
    return nullptr;
}

bool LibraryList::containsFile(std::string_view directory, std::string_view name) const {
    return byPlace_.find(Place(directory, name)) != byPlace_.end();
}

void LibraryList::rename(FileItem& entry, std::string name, std::string directory) {
    // The same object may be listed more than once; each occurrence moves.
    std::size_t listed = 0;
    auto [it, last] = byPlace_.equal_range(&entry);
    while (it != last) {
        if (*it == &entry) {
            it = byPlace_.erase(it);
            ++listed;
        } else {
            ++it;
        }
    }
    ++version_;
    entry.fileName = std::move(name);
    entry.filePath = std::move(directory);
    for (; listed > 0; --listed) {
        byPlace_.insert(&entry);
    }
}

}  // namespace m2
