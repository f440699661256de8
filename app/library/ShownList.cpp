#include "app/library/ShownList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

#include "app/library/CloudType.h"
#include "app/library/FolderManager.h"
#include "app/library/MainViewServices.h"
#include "app/library/ShownListWork.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace m2 {
namespace {

using platform::RowIndexes;
using shown::isTextOrder;
using shown::textKey;

constexpr std::array<std::pair<ShownList::sortOrder, const char*>, 5> kSortKeys{{
    {ShownList::sortOrder::favourite, "favourite"},
    {ShownList::sortOrder::fileName, "fileName"},
    {ShownList::sortOrder::encrypted, "encrypted"},
    {ShownList::sortOrder::filePath, "filePath"},
    {ShownList::sortOrder::filesize, "filesize"},
}};

using Clock = std::chrono::steady_clock;
// How long one main-queue step of a background sort or search may run.
constexpr auto kSliceTime = std::chrono::milliseconds(8);
// Entries between looks at the clock.
constexpr std::size_t kClockEvery = 256;

// The text lower-cased as platform::lowercased does, into `out`, whose room is reused: a
// search of a million ASCII names makes no string of its own for each.
const std::string& lowercasedInto(std::string& out, std::string_view text) {
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        out = platform::lowercased(text);
        return out;
    }
    out.assign(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Positions 0..n-1 in the order of their keys; stable in both directions: positions whose
// keys compare equal keep their order.
std::vector<std::uint32_t> stableOrder(const std::vector<std::string>& keys, bool ascending) {
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&keys, ascending](auto a, auto b) {
        return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    return order;
}

// The list rearranged so that position i holds what stood at order[i].
template <typename T>
void rearrange(std::vector<T>& list, const std::vector<std::uint32_t>& order) {
    std::vector<T> moved;
    moved.reserve(list.size());
    for (const auto from : order) {
        moved.push_back(std::move(list[from]));
    }
    list = std::move(moved);
}

void sortByFlag(std::vector<FileItemPtr>& list, bool ascending, bool FileItem::*flag) {
    // Unmarked before marked when ascending; equal flags keep their order.
    std::stable_partition(list.begin(), list.end(), [ascending, flag](const FileItemPtr& entry) {
        return (*entry).*flag != ascending;
    });
}

void sortList(std::vector<FileItemPtr>& list, ShownList::sortOrder order, bool ascending) {
    if (list.empty()) {
        return;
    }
    using Order = ShownList::sortOrder;
    if (order == Order::favourite || order == Order::encrypted) {
        sortByFlag(list, ascending,
                   order == Order::favourite ? &FileItem::favorite : &FileItem::encrypted);
        return;
    }
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (const auto& entry : list) {
        keys.push_back(platform::lowercased(textKey(*entry, order)));
    }
    rearrange(list, stableOrder(keys, ascending));
}

}  // namespace

std::optional<ShownList::sortOrder> ShownList::sortOrderFromRawValue(std::string_view text) {
    for (const auto& [order, key] : kSortKeys) {
        if (text == key) {
            return order;
        }
    }
    return std::nullopt;
}

std::string ShownList::rawValue(sortOrder order) {
    for (const auto& [candidate, key] : kSortKeys) {
        if (candidate == order) {
            return key;
        }
    }
    return {};
}

FileItem* ShownList::entryWithId(const std::string& id) {
    const auto& view = view_;
    const auto lookUp = [&]() -> FileItem* {
        const auto row = shownRows_.rows.find(id);
        if (row == shownRows_.rows.end() || row->second >= view.size()) {
            return nullptr;
        }
        const FileItemPtr& at = view[row->second];
        return at && at->id == id ? at.get() : nullptr;
    };
    if (shownRows_.data == view.data() && shownRows_.size == view.size()) {
        // A miss stands; a row that no longer holds the id moved in place (a sort).
        if (!shownRows_.rows.contains(id)) {
            return nullptr;
        }
        if (FileItem* hit = lookUp()) {
            return hit;
        }
    }
    shownRows_.rows.clear();
    shownRows_.held = view;
    shownRows_.data = view.data();
    shownRows_.size = view.size();
    shownRows_.rows.reserve(view.size());
    for (std::size_t row = 0; row < view.size(); ++row) {
        if (view[row]) {
            shownRows_.rows.try_emplace(view[row]->id, row);
        }
    }
    return lookUp();
}

EntryMarks ShownList::marksOfRows(const platform::RowRanges& rows) const {
    const auto& list = shownList();
    EntryMarks marks;
    platform::forEachRow(rows, list.size(), [&](std::size_t row) { marks.mark(*list[row]); });
    return marks;
}

std::vector<FileItemPtr> ShownList::takeRows(const platform::RowRanges& rows) {
    std::vector<FileItemPtr>& list = isFiltered ? filtered : view_;
    ++revision_;
    std::vector<FileItemPtr> taken;
    taken.reserve(std::min(platform::rowCountOf(rows), list.size()));
    std::size_t kept = 0;
    std::size_t at = 0;
    for (const auto& [first, last] : rows) {
        for (; at < first && at < list.size(); ++at) {
            list[kept++] = std::move(list[at]);
        }
        for (; at <= last && at < list.size(); ++at) {
            taken.push_back(std::move(list[at]));
        }
    }
    for (; at < list.size(); ++at) {
        list[kept++] = std::move(list[at]);
    }
    list.resize(kept);
    return taken;
}

ShownList::ShownList(const LibraryList& library, std::function<void()> reload)
    : library_(library), reload_(std::move(reload)) {}

ShownList::~ShownList() {
    *alive_ = false;
    cancelSort();
    cancelSearch();
    cancelRebuild();
    dropKeys();
}

void ShownList::sort(sortOrder order, bool acending) {
    cancelSort();
    shownSort_ = std::make_pair(order, acending);
    ++revision_;
    sortList(currentView(), order, acending);
    // The table shows the search result while a search is on; it sorts with the view.
    if (isFiltered) {
        sortList(filtered, order, acending);
    }
}

void ShownList::filter(const std::string& text) {
    cancelSearch();
    filtered.clear();
    searchText_ = text;
    if (text.empty()) {
        isFiltered = false;
        return;
    }
    const std::string wanted = platform::lowercased(text);
    for (const auto& entry : currentView()) {
        if (platform::lowercased(entry->fileName).find(wanted) != std::string::npos) {
            filtered.push_back(entry);
        }
    }
    isFiltered = true;
}

void ShownList::clearFilter() {
    cancelSearch();
    filtered.clear();
    searchText_.clear();
    isFiltered = false;
}

void ShownList::setView(const std::string& id) {
    showList(id, listOf(id));
}

void ShownList::showList(const std::string& id, std::vector<FileItemPtr> list) {
    shownFolder_ = id;
    shownSort_.reset();
    ++viewGeneration_;
    // What was being ordered, and the keys kept, were for the list this replaces.
    cancelSort();
    cancelSearch();
    cancelRebuild();
    dropKeys();
    setCurrentView(std::move(list));
}

ShownList::Gathering ShownList::gatheringOf(const std::string& id) {
    if (id == FolderManager::home) {
        return Gathering::home;
    }
    if (id == FolderManager::favourite) {
        return Gathering::favourite;
    }
    if (id == FolderManager::encrypted) {
        return Gathering::encrypted;
    }
    return id == CloudType(CloudType::CloudRoot).id() ? Gathering::cloud : Gathering::none;
}

bool ShownList::gathers(Gathering gathering, const FileItem& entry) {
    switch (gathering) {
        case Gathering::home:
            // Every non-cloud entry once, also one filed under Home itself.
            return !entry.cloudFile;
        case Gathering::cloud:
            return entry.cloudFile;
        case Gathering::favourite:
            return entry.favorite;
        case Gathering::encrypted:
            return entry.encrypted;
        case Gathering::none:
            break;
    }
    return false;
}

std::vector<FileItemPtr> ShownList::listOf(const std::string& id) const {
    const Gathering gathering = gatheringOf(id);
    if (gathering == Gathering::none) {
        // A user folder's entries are kept together: a small folder shows quickly in a large
        // library.
        return library_.entriesIn(id);
    }
    std::vector<FileItemPtr> view;
    if (gathering == Gathering::home) {
        view.reserve(library_.size());  // nearly everything, built without regrowing
    }
    for (const auto& entry : library_) {
        if (gathers(gathering, *entry)) {
            view.push_back(entry);
        }
    }
    return view;
}

bool ShownList::gathersInSteps(const std::string& id) const {
    return library_.size() >= backgroundFrom && gatheringOf(id) != Gathering::none;
}

void ShownList::showFolder(const std::string& id) {
    if (!gathersInSteps(id)) {
        setView(id);
        return;
    }
    // Empty until gathered, then shown in one step: never another folder's entries.
    showList(id, {});
    rebuildInBackground({}, false, true);
}

void ShownList::showAgainAndReload(bool onlyWhenChanged) {
    cancelRebuild();
    const auto sorted = shownSort_;
    if (!shownFolder_.empty() && gathersInSteps(shownFolder_)) {
        rebuildInBackground({}, onlyWhenChanged, true);
        return;
    }
    std::vector<FileItemPtr> view =
        shownFolder_.empty() ? std::vector<FileItemPtr>{} : listOf(shownFolder_);
    if (view.size() >= backgroundFrom && (isFiltered || sorted)) {
        rebuildInBackground(std::move(view), onlyWhenChanged);
        return;
    }
    const std::vector<FileItemPtr> before =
        onlyWhenChanged ? shownList() : std::vector<FileItemPtr>{};
    if (!shownFolder_.empty()) {
        showList(shownFolder_, std::move(view));
    } else {
        currentView().clear();
    }
    if (isFiltered) {
        filter(searchText_);
    }
    // In the order the user chose, not back in library order.
    if (sorted) {
        sort(sorted->first, sorted->second);
    }
    if (onlyWhenChanged && before == shownList()) {
        return;
    }
    reload_();
}

// On a worker: orders both lists of the work by their keys; false when cancelled meanwhile.
bool ShownList::orderLists(SortWork& work) {
    for (SortWork::List* list : {&work.view, &work.found}) {
        if (work.marks) {
            // Unmarked before marked when ascending; equal marks keep their order.
            const char first = work.ascending ? '0' : '1';
            list->order.reserve(list->read.size());
            for (const bool wanted : {true, false}) {
                for (std::uint32_t at = 0; at < list->read.size(); ++at) {
                    if ((list->read[at] == first) == wanted) {
                        list->order.push_back(at);
                    }
                }
            }
            std::string().swap(list->read);
            rearrange(list->entries, list->order);
            continue;
        }
        if (list->kept) {
            list->order = stableOrder(list->kept->keys, work.ascending);
            for (const auto from : list->order) {
                list->keys.push_back(list->kept->keys[from]);
                list->entries.push_back(list->kept->entries[from]);
            }
            list->kept.reset();
            continue;
        }
        list->keys.reserve(list->ends.size());
        std::size_t begin = 0;
        for (const std::size_t end : list->ends) {
            if (work.cancelled) {
                return false;
            }
            list->keys.push_back(
                platform::lowercased(std::string_view(list->read).substr(begin, end - begin)));
            begin = end;
        }
        std::string().swap(list->read);
        list->order = stableOrder(list->keys, work.ascending);
        rearrange(list->keys, list->order);
        rearrange(list->entries, list->order);
    }
    return !work.cancelled;
}

void ShownList::dropKeys() {
    if (keys_) {
        // A million strings take a while to free: a worker does it.
        platform::Dispatch::global(platform::QualityOfService::background)
            .async([keys = std::move(keys_)]() mutable { keys.reset(); });
    }
    keys_.reset();
}

std::shared_ptr<const ShownList::ColumnKeys> ShownList::keysFor(sortOrder column) {
    const auto& view = currentView();
    if (!keys_ || keys_->column != column || keys_->revision != revision_ ||
        keys_->entries.size() != view.size()) {
        return nullptr;
    }
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (keys_->entries[i] != view[i].get()) {
            return nullptr;
        }
    }
    return keys_;
}

void ShownList::cancelSort() {
    ++sortGeneration_;
    if (sortRun_ && sortRun_->work) {
        sortRun_->work->cancelled = true;
        // The keys read so far are freed on a worker, as dropKeys() does.
        platform::Dispatch::global(platform::QualityOfService::background)
            .async([work = std::move(sortRun_->work)]() mutable { work.reset(); });
    }
    sortRun_.reset();
}

void ShownList::cancelSearch() {
    ++searchGeneration_;
    searchRun_.reset();
}

void ShownList::sortInBackground(sortOrder order, bool acending, std::function<void()> done) {
    const bool large =
        currentView().size() >= backgroundFrom || (isFiltered && filtered.size() >= backgroundFrom);
    if (!large) {
        // A short list at once.
        sort(order, acending);
        if (done) {
            done();
        }
        return;
    }
    cancelSort();
    shownSort_ = std::make_pair(order, acending);
    auto run = std::make_unique<SortRun>();
    run->generation = sortGeneration_;
    run->viewGeneration = viewGeneration_;
    run->order = order;
    run->ascending = acending;
    run->done = std::move(done);
    sortRun_ = std::move(run);
    continueSortLater();
}

void ShownList::readSortKeys() {
    SortRun& run = *sortRun_;
    const auto& view = currentView();
    // The lists as they are now; their keys are read on the worker.
    run.viewData = view.data();
    run.viewSize = view.size();
    run.sortsFound = isFiltered;
    run.foundData = filtered.data();
    run.foundSize = filtered.size();
    run.revision = revision_;
    platform::Dispatch::releaseLater(std::move(run.work));  // the keys of a try that came too late
    run.work = std::make_shared<SortWork>();
    SortWork& work = *run.work;
    work.ascending = run.ascending;
    work.marks = !isTextOrder(run.order);
    work.readOnWorker = run.order;
    // Pointers only: touching a million entries here would cost the window as much as
    // reading their keys.
    work.pinned = library_.pinned();
    const auto take = [](const std::vector<FileItemPtr>& list, SortWork::List& into) {
        into.entries.reserve(list.size());
        for (const auto& entry : list) {
            into.entries.push_back(entry.get());
        }
    };
    if (auto kept = keysFor(run.order)) {
        work.view.kept = std::move(kept);
    } else {
        take(view, work.view);
    }
    if (run.sortsFound) {
        take(filtered, work.found);
    }
    orderOnWorker();
}

void ShownList::continueSortLater() {
    // After what else the window has to do.
    platform::Dispatch::main().async(
        [alive = std::weak_ptr<bool>(alive_), this, generation = sortGeneration_] {
            if (alive.lock() && sortRun_ && sortRun_->generation == generation) {
                readSortKeys();
            }
        });
}

void ShownList::orderOnWorker() {
    SortRun& run = *sortRun_;
    // The worker owns the keys until it posts them back; the model's lists stay here.
    platform::Dispatch::global(platform::QualityOfService::userInitiated)
        .async([alive = std::weak_ptr<bool>(alive_), this, generation = run.generation,
                work = run.work] {
            if (work->readOnWorker) {
                for (SortWork::List* list : {&work->view, &work->found}) {
                    if (!list->kept) {
                        list->readKeys(*work->readOnWorker, *work->pinned.gate);
                    }
                }
                work->pinned = {};
            }
            if (!orderLists(*work)) {
                return;
            }
            platform::Dispatch::main().async([alive, this, generation] {
                if (alive.lock() && sortRun_ && sortRun_->generation == generation) {
                    applySort();
                }
            });
        });
}

void ShownList::applySort() {
    SortRun& run = *sortRun_;
    if (run.viewGeneration != viewGeneration_) {
        sortRun_.reset();  // another folder is shown; it starts unsorted
        return;
    }
    SortWork& work = *run.work;
    auto& view = currentView();
    // The order is for the lists as they were read: when they changed since, read again.
    const bool same =
        view.data() == run.viewData && view.size() == run.viewSize && revision_ == run.revision &&
        isFiltered == run.sortsFound &&
        (!run.sortsFound || (filtered.data() == run.foundData && filtered.size() == run.foundSize));
    if (!same) {
        readSortKeys();
        return;
    }
    rearrange(view, work.view.order);
    if (run.sortsFound) {
        rearrange(filtered, work.found.order);
    }
    ++revision_;
    dropKeys();
    if (!work.marks) {
        auto kept = std::make_shared<ColumnKeys>();
        kept->column = run.order;
        kept->entries = std::move(work.view.entries);
        kept->keys = std::move(work.view.keys);
        kept->revision = revision_;
        keys_ = std::move(kept);
    }
    std::function<void()> done = std::move(run.done);
    // What is left of the work is freed on a worker: a million small blocks.
    platform::Dispatch::releaseLater(std::move(run.work));
    sortRun_.reset();
    if (done) {
        done();
    }
}

void ShownList::continueSearchLater() {
    platform::Dispatch::main().async(
        [alive = std::weak_ptr<bool>(alive_), this, generation = searchGeneration_] {
            if (alive.lock() && searchRun_ && searchRun_->generation == generation) {
                searchSlice();
            }
        });
}

void ShownList::filterInBackground(const std::string& text, std::function<void()> done) {
    if (text.empty() || currentView().size() < backgroundFrom) {
        filter(text);
        if (done) {
            done();
        }
        return;
    }
    cancelSearch();
    // The text asked for now is the search a rebuilt view runs again.
    searchText_ = text;
    auto run = std::make_unique<SearchRun>();
    run->generation = searchGeneration_;
    run->viewGeneration = viewGeneration_;
    run->wanted = platform::lowercased(text);
    run->done = std::move(done);
    searchRun_ = std::move(run);
    continueSearchLater();
}

void ShownList::searchSlice() {
    SearchRun& run = *searchRun_;
    if (run.viewGeneration != viewGeneration_) {
        searchRun_.reset();
        return;
    }
    const auto& view = currentView();
    if (!run.started || view.data() != run.data || view.size() != run.size ||
        revision_ != run.revision) {
        // From the start, over the list as it is now.
        run.started = true;
        run.next = 0;
        run.hits.clear();
        run.data = view.data();
        run.size = view.size();
        run.revision = revision_;
        run.names = keysFor(sortOrder::fileName);
    }
    const auto until = Clock::now() + kSliceTime;
    while (run.next < run.size) {
        const std::size_t stop = std::min(run.size, run.next + kClockEvery);
        for (; run.next < stop; ++run.next) {
            const FileItemPtr& entry = view[run.next];
            const bool match =
                run.names != nullptr
                    ? run.names->keys[run.next].find(run.wanted) != std::string::npos
                    : lowercasedInto(run.lowered, entry->fileName).find(run.wanted) !=
                          std::string::npos;
            if (match) {
                run.hits.push_back(entry);
            }
        }
        if (Clock::now() >= until) {
            break;
        }
    }
    if (run.next < run.size) {
        continueSearchLater();
        return;
    }
    filtered = std::move(run.hits);
    isFiltered = true;
    std::function<void()> done = std::move(run.done);
    searchRun_.reset();
    if (done) {
        done();
    }
}

bool ShownList::isGathering() const {
    return rebuildRun_ != nullptr && rebuildRun_->gathering != Gathering::none;
}

void ShownList::cancelRebuild() {
    ++rebuildGeneration_;
    if (rebuildRun_ && rebuildRun_->work) {
        rebuildRun_->work->cancelled = true;
        platform::Dispatch::global(platform::QualityOfService::background)
            .async([work = std::move(rebuildRun_->work)]() mutable { work.reset(); });
    }
    if (rebuildRun_) {
        // A million entries take a while to let go of: a worker does it.
        platform::Dispatch::global(platform::QualityOfService::background)
            .async([run = std::shared_ptr<RebuildRun>(std::move(rebuildRun_))]() mutable {
                run.reset();
            });
    }
}

void ShownList::rebuildInBackground(std::vector<FileItemPtr> view, bool onlyWhenChanged,
                                    bool gather) {
    auto run = std::make_unique<RebuildRun>();
    run->generation = rebuildGeneration_;
    run->viewGeneration = viewGeneration_;
    run->revision = revision_;
    run->libraryVersion = library_.version();
    if (gather) {
        run->gathering = gatheringOf(shownFolder_);
        run->gathered = false;
        if (run->gathering == Gathering::home) {
            view.reserve(library_.size());
        }
    }
    run->onlyWhenChanged = onlyWhenChanged;
    run->searching = isFiltered;
    run->searchText = searchText_;
    run->sorted = shownSort_;
    run->wanted = platform::lowercased(searchText_);
    run->view = std::move(view);
    run->searched = !isFiltered;
    rebuildRun_ = std::move(run);
    continueRebuildLater();
}

void ShownList::continueRebuildLater() {
    platform::Dispatch::main().async(
        [alive = std::weak_ptr<bool>(alive_), this, generation = rebuildGeneration_] {
            if (alive.lock() && rebuildRun_ && rebuildRun_->generation == generation) {
                rebuildSlice();
            }
        });
}

bool ShownList::rebuildStillFits() const {
    const RebuildRun& run = *rebuildRun_;
    return run.viewGeneration == viewGeneration_ && run.revision == revision_ &&
           run.libraryVersion == library_.version() && run.searching == isFiltered &&
           run.searchText == searchText_ && run.sorted == shownSort_;
}

void ShownList::rebuildSlice() {
    RebuildRun& run = *rebuildRun_;
    if (run.viewGeneration != viewGeneration_) {
        cancelRebuild();  // another folder is shown
        return;
    }
    if (!rebuildStillFits()) {
        // The library, the search or the sort changed meanwhile: from the start.
        showAgainAndReload(run.onlyWhenChanged);
        return;
    }
    const auto until = Clock::now() + kSliceTime;
    while (!run.gathered) {
        const std::size_t stop = std::min(library_.size(), run.nextInLibrary + kClockEvery);
        for (; run.nextInLibrary < stop; ++run.nextInLibrary) {
            const FileItemPtr& entry = library_[run.nextInLibrary];
            if (entry && gathers(run.gathering, *entry)) {
                run.view.push_back(entry);
            }
        }
        run.gathered = run.nextInLibrary >= library_.size();
        if (!run.gathered && Clock::now() >= until) {
            continueRebuildLater();
            return;
        }
    }
    while (!run.searched) {
        const std::size_t stop = std::min(run.view.size(), run.next + kClockEvery);
        for (; run.next < stop; ++run.next) {
            const FileItemPtr& entry = run.view[run.next];
            if (lowercasedInto(run.lowered, entry->fileName).find(run.wanted) !=
                std::string::npos) {
                run.hits.push_back(entry);
            }
        }
        run.searched = run.next >= run.view.size();
        if (!run.searched && Clock::now() >= until) {
            continueRebuildLater();
            return;
        }
    }
    if (!run.sorted) {
        orderRebuildOnWorker();
        return;
    }
    if (!run.work) {
        run.work = std::make_shared<SortWork>();
        run.work->ascending = run.sorted->second;
        run.work->marks = !isTextOrder(run.sorted->first);
    }
    SortWork& work = *run.work;
    const std::size_t total = run.view.size() + (run.searching ? run.hits.size() : 0);
    while (run.read < total) {
        const std::size_t stop = std::min(total, run.read + kClockEvery);
        for (; run.read < stop; ++run.read) {
            const bool inView = run.read < run.view.size();
            const FileItem& entry =
                inView ? *run.view[run.read] : *run.hits[run.read - run.view.size()];
            (inView ? work.view : work.found).add(entry, run.sorted->first);
        }
        if (run.read < total && Clock::now() >= until) {
            continueRebuildLater();
            return;
        }
    }
    orderRebuildOnWorker();
}

void ShownList::orderRebuildOnWorker() {
    RebuildRun& run = *rebuildRun_;
    platform::Dispatch::global(platform::QualityOfService::userInitiated)
        .async([alive = std::weak_ptr<bool>(alive_), this, generation = run.generation,
                work = run.work] {
            if (work && !orderLists(*work)) {
                return;
            }
            platform::Dispatch::main().async([alive, this, generation] {
                if (alive.lock() && rebuildRun_ && rebuildRun_->generation == generation) {
                    applyRebuild();
                }
            });
        });
}

void ShownList::applyRebuild() {
    if (rebuildRun_->viewGeneration != viewGeneration_) {
        cancelRebuild();
        return;
    }
    if (!rebuildStillFits()) {
        showAgainAndReload(rebuildRun_->onlyWhenChanged);
        return;
    }
    const std::unique_ptr<RebuildRun> run = std::move(rebuildRun_);
    if (run->work) {
        rearrange(run->view, run->work->view.order);
        rearrange(run->hits, run->work->found.order);
        // The keys are freed on a worker.
        platform::Dispatch::global(platform::QualityOfService::background)
            .async([work = std::move(run->work)]() mutable { work.reset(); });
    } else if (run->sorted) {
        sortList(run->view, run->sorted->first, run->sorted->second);
        sortList(run->hits, run->sorted->first, run->sorted->second);
    }
    const bool same = run->onlyWhenChanged &&
                      (run->searching ? run->hits == filtered : run->view == currentView());
    // A background sort or search still running reads the new list from the start.
    dropKeys();
    ++revision_;
    std::swap(currentView(), run->view);
    if (run->searching) {
        std::swap(filtered, run->hits);
    }
    // The lists replaced are let go of on a worker.
    platform::Dispatch::global(platform::QualityOfService::background)
        .async([view = std::move(run->view), hits = std::move(run->hits)]() mutable {
            view.clear();
            hits.clear();
        });
    if (!same) {
        reload_();
    }
    if (run->gathering != Gathering::none) {
        // The folder's count was told while its list was still being gathered.
        if (MainViewServices* view = mainView()) {
            view->updateStatus();
        }
    }
}

RowIndexes ShownList::shownRowsWithIds(const platform::RowIdentifiers& ids,
                                       std::size_t count) const {
    const auto& shown = shownList();
    count = std::min(count, shown.size());
    RowIndexes rows;
    for (std::size_t row = 0; row < count; ++row) {
        if (ids.contains(shown[row]->id)) {
            rows.insert(rows.end(), row);
        }
    }
    return rows;
}

}  // namespace m2
