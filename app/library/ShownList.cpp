#include "app/library/ShownList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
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

// Does `each` for the positions from `next` up to `total`, looking at the clock every few
// hundred; true once all are done, false when the step's time ran out first.
template <typename Each>
bool inSlices(std::size_t& next, std::size_t total, Clock::time_point until, Each each) {
    while (next < total) {
        const std::size_t stop = std::min(total, next + kClockEvery);
        for (; next < stop; ++next) {
            each(next);
        }
        if (next < total && Clock::now() >= until) {
            return false;
        }
    }
    return true;
}

// Appends `each` of the list's entries to `out`, from where `out` ends, in slices as inSlices.
template <typename Out, typename Each>
bool appendInSlices(const std::vector<FileItemPtr>& list, std::vector<Out>& out,
                    Clock::time_point until, Each each) {
    out.reserve(list.size());
    std::size_t next = out.size();
    return inSlices(next, list.size(), until,
                    [&](std::size_t at) { out.push_back(each(list[at])); });
}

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

// The list put in the order of the rows `first`, then of the rows `last`, both ascending and
// together every row once. In place: only the rows that go last are held aside.
void partition(std::vector<FileItemPtr>& list, const std::vector<std::uint32_t>& first,
               const std::vector<std::uint32_t>& last) {
    std::vector<FileItemPtr> aside;
    aside.reserve(last.size());
    for (const auto at : last) {
        aside.push_back(std::move(list[at]));
    }
    // Each row moves down or stays: a place written to was moved aside or read already.
    std::size_t to = 0;
    for (const auto at : first) {
        if (to != at) {
            list[to] = std::move(list[at]);
        }
        ++to;
    }
    for (auto& entry : aside) {
        list[to++] = std::move(entry);
    }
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
    cancelJob();
    dropKeys();
}

void ShownList::sort(sortOrder order, bool acending) {
    // A sort under way is superseded: the job makes this order again if it runs on.
    if (job_) {
        job_->sortDone = nullptr;
    }
    shownSort_ = std::make_pair(order, acending);
    ++revision_;
    sortList(currentView(), order, acending);
    // The table shows the search result while a search is on; it sorts with the view.
    if (isFiltered) {
        sortList(filtered, order, acending);
    }
}

void ShownList::filter(const std::string& text) {
    if (job_) {
        job_->searchDone = nullptr;
    }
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
    if (job_) {
        job_->searchDone = nullptr;
    }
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
    // What was being made, and the keys kept, were for the list this replaces.
    cancelJob();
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
    (void)startJob(Source::gathered, false, false);
}

void ShownList::showAgainAndReload(bool onlyWhenChanged) {
    if (!shownFolder_.empty() && gathersInSteps(shownFolder_)) {
        (void)startJob(Source::gathered, false, false, onlyWhenChanged);
        return;
    }
    const auto sorted = shownSort_;
    // A search asked for is on, also while its result is still being made.
    const std::string searched = searchText_;
    std::vector<FileItemPtr> view =
        shownFolder_.empty() ? std::vector<FileItemPtr>{} : listOf(shownFolder_);
    if (view.size() >= backgroundFrom && (!searched.empty() || sorted)) {
        (void)startJob(Source::folder, false, false, onlyWhenChanged, std::move(view));
        return;
    }
    const std::vector<FileItemPtr> before =
        onlyWhenChanged ? shownList() : std::vector<FileItemPtr>{};
    if (!shownFolder_.empty()) {
        showList(shownFolder_, std::move(view));
    } else {
        cancelJob();
        currentView().clear();
    }
    if (!searched.empty()) {
        filter(searched);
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

void ShownList::sortInBackground(sortOrder order, bool acending, std::function<void()> done) {
    const bool large =
        view_.size() >= backgroundFrom || (isFiltered && filtered.size() >= backgroundFrom);
    if (!large) {
        // A short list at once.
        sort(order, acending);
        if (done) {
            done();
        }
        return;
    }
    shownSort_ = std::make_pair(order, acending);
    startJob(Source::shown, false, true).sortDone = std::move(done);
}

void ShownList::filterInBackground(const std::string& text, std::function<void()> done) {
    if (text.empty() || view_.size() < backgroundFrom) {
        filter(text);
        if (done) {
            done();
        }
        return;
    }
    // The text asked for now is the search a rebuilt view runs again.
    searchText_ = text;
    startJob(Source::shown, true, false).searchDone = std::move(done);
}

bool ShownList::isGathering() const {
    return job_ != nullptr && job_->source == Source::gathered;
}

// On a worker: orders both lists of the work by their keys; false when cancelled meanwhile.
bool ShownList::orderLists(SortWork& work) {
    for (SortWork::List* list : {&work.view, &work.found}) {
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
    platform::Dispatch::releaseLater(std::move(keys_));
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

ShownList::Job& ShownList::startJob(Source source, bool search, bool sort, bool onlyWhenChanged,
                                    std::optional<std::vector<FileItemPtr>> view) {
    auto job = std::make_unique<Job>();
    job->source = source;
    job->search = search;
    job->sort = sort;
    job->onlyWhenChanged = onlyWhenChanged;
    if (job_) {
        // What the job under way was still to make, this one makes; its result is dropped.
        Job& superseded = *job_;
        if (source == Source::shown && superseded.source != Source::shown) {
            job->source = superseded.source;
            job->onlyWhenChanged = superseded.onlyWhenChanged;
            view.reset();
        }
        job->search = job->search || superseded.search;
        job->sort = job->sort || superseded.sort;
        job->searchDone = std::move(superseded.searchDone);
        job->sortDone = std::move(superseded.sortDone);
    }
    cancelJob();
    job->viewGeneration = viewGeneration_;
    if (job->source == Source::gathered) {
        job->gathering = gatheringOf(shownFolder_);
    }
    job_ = std::move(job);
    restartJob(std::move(view));
    continueLater();
    return *job_;
}

void ShownList::cancelJob() {
    ++jobGeneration_;
    if (!job_) {
        return;
    }
    if (job_->work) {
        job_->work->cancelled = true;
    }
    // Its callers are not told; what it holds (a million entries, maybe) is freed on a worker.
    job_->searchDone = nullptr;
    job_->sortDone = nullptr;
    platform::Dispatch::releaseLater(std::shared_ptr<Job>(std::move(job_)));
}

void ShownList::restartJob(std::optional<std::vector<FileItemPtr>> view) {
    Job& job = *job_;
    job.generation = ++jobGeneration_;
    if (job.work) {
        job.work->cancelled = true;
        platform::Dispatch::releaseLater(std::move(job.work));
    }
    job.ordered = false;
    job.ready = false;
    job.revision = revision_;
    job.libraryVersion = library_.version();
    job.searchText = searchText_;
    job.sorted = shownSort_;
    job.wasFiltered = isFiltered;
    job.viewData = view_.data();
    job.viewSize = view_.size();
    job.foundData = filtered.data();
    job.foundSize = filtered.size();
    // What an earlier try made is freed on a worker.
    platform::Dispatch::releaseLater(std::make_shared<std::vector<FileItemPtr>>(
        std::exchange(job.view, view ? std::move(*view) : std::vector<FileItemPtr>{})));
    for (auto* made : {&job.hits, &job.viewCopy, &job.foundCopy}) {
        if (!made->empty()) {
            platform::Dispatch::releaseLater(
                std::make_shared<std::vector<FileItemPtr>>(std::exchange(*made, {})));
        }
    }
    for (auto* rows : {&job.viewFirst, &job.viewLast, &job.foundFirst, &job.foundLast}) {
        rows->clear();
    }
    if (job.source == Source::folder && !view) {
        job.view = listOf(shownFolder_);
    }
    job.gathered = job.source != Source::gathered;
    job.nextInLibrary = 0;
    if (job.gathering == Gathering::home) {
        job.view.reserve(library_.size());
    }
    job.searched = (job.source == Source::shown && !job.search) || job.searchText.empty();
    job.next = 0;
    job.wanted = platform::lowercased(job.searchText);
    job.names =
        job.source == Source::shown && !job.searched ? keysFor(sortOrder::fileName) : nullptr;
    job.viewSplit = 0;
    job.foundSplit = 0;
}

bool ShownList::jobStillFits() const {
    const Job& job = *job_;
    if (job.revision != revision_ || job.searchText != searchText_ || job.sorted != shownSort_) {
        return false;
    }
    if (job.source != Source::shown) {
        return job.libraryVersion == library_.version();
    }
    return view_.data() == job.viewData && view_.size() == job.viewSize &&
           isFiltered == job.wasFiltered && filtered.data() == job.foundData &&
           filtered.size() == job.foundSize;
}

void ShownList::continueLater() {
    // After what else the window has to do.
    platform::Dispatch::main().async(
        [alive = std::weak_ptr<bool>(alive_), this, generation = job_->generation] {
            if (alive.lock() && job_ && job_->generation == generation) {
                step();
            }
        });
}

std::vector<FileItemPtr>& ShownList::viewOf(Job& job) {
    return job.source == Source::shown ? view_ : job.view;
}

std::vector<FileItemPtr>* ShownList::foundOf(Job& job) {
    if (job.source != Source::shown || job.search) {
        return job.searchText.empty() ? nullptr : &job.hits;
    }
    return isFiltered ? &filtered : nullptr;
}

void ShownList::step() {
    Job& job = *job_;
    if (!jobStillFits()) {
        // The lists, the library or what is asked changed meanwhile: from the start.
        restartJob();
    }
    const auto until = Clock::now() + kSliceTime;
    if (!gatherSlice(job, until) || !searchSlice(job, until)) {
        continueLater();
        return;
    }
    const bool sorts = (job.source != Source::shown || job.sort) && job.sorted;
    if (sorts && isTextOrder(job.sorted->first)) {
        if (job.source == Source::shown && !job.work && !copySlice(job, until)) {
            continueLater();
            return;
        }
        if (!job.work) {
            orderOnWorker();
        }
        // The worker's order comes back in a later step.
        if (job.ordered) {
            apply();
        }
        return;
    }
    if (sorts && !splitSlice(job, until)) {
        continueLater();
        return;
    }
    // A list gathered or built again is shown in a step of its own, after what else the
    // window has to do; the shown lists, read in this step, are ordered at once.
    if (!job.ready && job.source != Source::shown) {
        job.ready = true;
        continueLater();
        return;
    }
    apply();
}

bool ShownList::gatherSlice(Job& job, Clock::time_point until) {
    if (!job.gathered) {
        job.gathered = inSlices(job.nextInLibrary, library_.size(), until, [&](std::size_t at) {
            const FileItemPtr& entry = library_[at];
            if (entry && gathers(job.gathering, *entry)) {
                job.view.push_back(entry);
            }
        });
    }
    return job.gathered;
}

bool ShownList::searchSlice(Job& job, Clock::time_point until) {
    const auto& view = viewOf(job);
    if (!job.searched) {
        job.searched = inSlices(job.next, view.size(), until, [&](std::size_t at) {
            const bool match =
                job.names != nullptr
                    ? job.names->keys[at].find(job.wanted) != std::string::npos
                    : lowercasedInto(job.lowered, view[at]->fileName).find(job.wanted) !=
                          std::string::npos;
            if (match) {
                job.hits.push_back(view[at]);
            }
        });
    }
    return job.searched;
}

bool ShownList::splitSlice(Job& job, Clock::time_point until) {
    // A mark is one field of an entry, so the entries are split here, with no hop to a
    // worker and back; unmarked ones come first when ascending, and each part keeps its
    // order.
    const bool FileItem::*const mark =
        job.sorted->first == sortOrder::favourite ? &FileItem::favorite : &FileItem::encrypted;
    const bool firstMarked = !job.sorted->second;
    const auto split = [&](const std::vector<FileItemPtr>& list, std::size_t& next,
                           std::vector<std::uint32_t>& first, std::vector<std::uint32_t>& last) {
        if (next == 0) {
            first.reserve(list.size());  // the whole list joins it at the end
        }
        return inSlices(next, list.size(), until, [&](std::size_t at) {
            ((*list[at]).*mark == firstMarked ? first : last)
                .push_back(static_cast<std::uint32_t>(at));
        });
    };
    const std::vector<FileItemPtr>* found = foundOf(job);
    return split(viewOf(job), job.viewSplit, job.viewFirst, job.viewLast) &&
           (found == nullptr || split(*found, job.foundSplit, job.foundFirst, job.foundLast));
}

bool ShownList::copySlice(Job& job, Clock::time_point until) {
    // The search result the job makes is its own already.
    const std::vector<FileItemPtr>* found = job.search ? nullptr : foundOf(job);
    const auto same = [](const FileItemPtr& entry) { return entry; };
    return appendInSlices(view_, job.viewCopy, until, same) &&
           (found == nullptr || appendInSlices(*found, job.foundCopy, until, same));
}

void ShownList::orderOnWorker() {
    Job& job = *job_;
    auto work = std::make_shared<SortWork>();
    work->column = job.sorted->first;
    work->ascending = job.sorted->second;
    // The keys are read under the library's gate, as the window changes entries in place.
    work->pinned = library_.pinned();
    // The lists are the worker's own: copies of the shown ones, or a list built again, which
    // the job made. It puts them in order itself; the main thread then only swaps them in.
    if (job.source == Source::shown) {
        work->view.kept = keysFor(work->column);
        work->ownView = std::move(job.viewCopy);
        work->sortsFound = foundOf(job) != nullptr;
        work->ownFound = job.search ? std::move(job.hits) : std::move(job.foundCopy);
    } else {
        work->ownView = std::move(job.view);
        work->ownFound = std::move(job.hits);
        work->sortsFound = !job.searchText.empty();
    }
    job.work = work;
    // The worker owns the keys until it posts them back; the shown lists stay here.
    platform::Dispatch::global(platform::QualityOfService::userInitiated)
        .async([alive = std::weak_ptr<bool>(alive_), this, generation = job.generation,
                work = std::move(work)] {
            if (!work->view.kept) {
                work->view.take(work->ownView);
            }
            if (work->sortsFound) {
                work->found.take(work->ownFound);
            }
            for (SortWork::List* list : {&work->view, &work->found}) {
                if (!list->kept) {
                    list->readKeys(work->column, *work->pinned.gate);
                }
            }
            work->pinned = {};
            if (!orderLists(*work)) {
                return;
            }
            rearrange(work->ownView, work->view.order);
            if (work->sortsFound) {
                rearrange(work->ownFound, work->found.order);
            }
            platform::Dispatch::main().async([alive, this, generation] {
                if (alive.lock() && job_ && job_->generation == generation) {
                    job_->ordered = true;
                    step();
                }
            });
        });
}

bool ShownList::onlyReorders(const Job& job) {
    return job.source == Source::shown && !job.search && job.sort && job.sorted;
}

void ShownList::apply() {
    std::shared_ptr<Job> finished(std::move(job_));
    Job& job = *finished;
    auto& view = viewOf(job);
    auto* found = foundOf(job);
    const bool sorts = (job.source != Source::shown || job.sort) && job.sorted;
    std::shared_ptr<ColumnKeys> kept;
    // For each row of the shown list, the row it came from.
    std::optional<std::vector<std::uint32_t>> reordered;
    if (sorts && job.work) {
        SortWork& work = *job.work;
        if (onlyReorders(job)) {
            reordered = std::move(work.sortsFound ? work.found.order : work.view.order);
        }
        if (job.source != Source::shown) {
            job.view = std::move(work.ownView);
            job.hits = std::move(work.ownFound);
        } else {
            // The lists replaced go with the job, freed on a worker.
            std::swap(view_, work.ownView);
            if (job.search) {
                job.hits = std::move(work.ownFound);
            } else if (work.sortsFound) {
                std::swap(filtered, work.ownFound);
            }
        }
        kept = std::make_shared<ColumnKeys>();
        kept->column = work.column;
        kept->entries = std::move(work.view.entries);
        kept->keys = std::move(work.view.keys);
    } else if (sorts) {
        partition(view, job.viewFirst, job.viewLast);
        if (found != nullptr) {
            partition(*found, job.foundFirst, job.foundLast);
        }
        if (onlyReorders(job)) {
            // The rows of the two parts joined: where each shown row came from.
            auto& first = found != nullptr ? job.foundFirst : job.viewFirst;
            const auto& last = found != nullptr ? job.foundLast : job.viewLast;
            first.insert(first.end(), last.begin(), last.end());
            reordered = std::move(first);
        }
    }
    // A sort or search started later reads the new lists from the start.
    dropKeys();
    ++revision_;
    bool same = false;
    if (job.source == Source::shown) {
        if (job.search) {
            std::swap(filtered, job.hits);
            isFiltered = !job.searchText.empty();
        }
    } else {
        const bool searching = !job.searchText.empty();
        same = job.onlyWhenChanged && (searching ? job.hits == filtered : job.view == view_);
        std::swap(view_, job.view);
        std::swap(filtered, job.hits);
        isFiltered = searching;
    }
    if (kept) {
        kept->revision = revision_;
        keys_ = std::move(kept);
    }
    std::function<void()> searchDone = std::move(job.searchDone);
    std::function<void()> sortDone = std::move(job.sortDone);
    const Source source = job.source;
    const Gathering gathering = job.gathering;
    // What the job still holds (the lists replaced, the keys) is freed on a worker: the last
    // hold on it goes with it, or the window would free a million rows itself.
    platform::Dispatch::releaseLater(std::move(finished));
    if (source != Source::shown) {
        if (!same) {
            reload_();
        }
        if (gathering != Gathering::none) {
            // The folder's count was told while its list was still being gathered.
            if (MainViewServices* main = mainView()) {
                main->updateStatus();
            }
        }
    }
    if (searchDone) {
        searchDone();
    }
    if (sortDone) {
        reordered_ = std::move(reordered);
        sortDone();
        reordered_.reset();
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
