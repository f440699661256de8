#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/library/FileItem.h"
#include "app/library/LibraryList.h"
#include "platform/TableView.h"

namespace m2 {

// What the library table shows: the entries of the selected folder (the current view), the
// search result over them, the order the user sorted them in, and which entries the table's
// rows hold. Long lists are gathered, searched and sorted in the background, so the window
// keeps answering. Reads the library it is made with and never changes it. Main thread only.
class ShownList {
  public:
    // The table columns that can sort the shown list; the texts are the sort keys.
    enum class sortOrder { favourite, fileName, encrypted, filePath, filesize };
    // Exact, case-sensitive match of one of the five keys; nothing for any other text.
    [[nodiscard]] static std::optional<sortOrder> sortOrderFromRawValue(std::string_view text);
    [[nodiscard]] static std::string rawValue(sortOrder order);

    // `reload` runs whenever a list made in the background replaced the shown one, and when
    // showAgainAndReload built it again at once: the table shows its rows anew.
    ShownList(const LibraryList& library, std::function<void()> reload);
    ~ShownList();
    ShownList(const ShownList&) = delete;
    ShownList& operator=(const ShownList&) = delete;

    // The search result, while a search is on.
    std::vector<FileItemPtr> filtered;
    bool isFiltered = false;
    // Shown lists at least this long are sorted and searched a step at a time (the sort
    // itself on a worker), so the window keeps answering; shorter ones at once.
    std::size_t backgroundFrom = 50000;

    // The list shown for the selected folder.
    [[nodiscard]] std::vector<FileItemPtr>& currentView() { return view_; }
    void setCurrentView(std::vector<FileItemPtr> list) { view_ = std::move(list); }
    // The list the table shows: filtered while a search is on, else the current view. Table
    // rows are positions in this list.
    [[nodiscard]] const std::vector<FileItemPtr>& shownList() const {
        return isFiltered ? filtered : view_;
    }
    // The id that setView last showed; "" before the first.
    [[nodiscard]] const std::string& shownFolder() const { return shownFolder_; }
    // Counts setView calls: a caller can tell whether a folder was shown meanwhile.
    [[nodiscard]] std::uint64_t viewGeneration() const { return viewGeneration_; }
    // The entries of the shown lists, or their names or directories, changed behind them:
    // work spread over several steps starts over.
    void changed() { ++revision_; }

    // Sorts the shown list (the current view, and the search result while a search is on)
    // in place, stably, by one column. Names compare lower-cased (Unicode); sizes compare as
    // their display texts; unmarked entries come before marked ones when ascending.
    void sort(sortOrder order, bool acending);
    // The same sort, then `done` on the main thread. A long list is sorted by any column
    // without holding up the window: from a later main-queue step its keys are read and
    // ordered on a worker, and the shown lists change in one step at the end. A later
    // sort, sort(), setView() or the list's end supersedes it: its `done` never runs then. A
    // change of the shown list meanwhile makes it start over.
    void sortInBackground(sortOrder order, bool acending, std::function<void()> done);
    // Keeps the entries of the current view whose name contains the text, ignoring case; an
    // empty text ends the search.
    void filter(const std::string& text);
    // The same search, then `done` on the main thread; a long list is searched a slice at a
    // time in later main-queue steps, and the result replaces the shown one in one step. A later
    // search, filter(), clearFilter(), setView() or the list's end supersedes it: only the
    // latest search's `done` runs.
    void filterInBackground(const std::string& text, std::function<void()> done);
    void clearFilter();

    // Shows the entries of the folder with that id: Home every non-cloud entry, the cloud
    // root every cloud entry, Favourite and Encrypted the marked ones, any other folder the
    // entries filed under it. The search stays as it is.
    void setView(const std::string& id);
    // The same for the folder the user chose. In a large library, Home, the cloud root,
    // Favourite and Encrypted show an empty list at once and their entries are gathered a
    // slice at a time in later main-queue steps, then shown in one step (the table reloaded,
    // the main view's status refreshed), as showAgainAndReload does.
    void showFolder(const std::string& id);
    // Builds the shown folder's list again from the library (the search, if on, again over
    // it, in the user's sort) and reloads the table, which keeps the selected entries that
    // are still shown. With `onlyWhenChanged` the table is left alone when the list holds
    // the same entries as before. A long list under a search or a sort is searched and
    // its keys read a slice at a time in later main-queue steps and ordered on a worker; it
    // then replaces the shown lists in one step. A later call, or setView(), supersedes it; a
    // change of the library, search or sort meanwhile makes it start over.
    // In a large library, a folder that gathers from the whole library (see showFolder) is
    // gathered a slice at a time as well.
    void showAgainAndReload(bool onlyWhenChanged = false);

    // The shown folder's entries are still being gathered (see showFolder): its list is empty
    // meanwhile, not because the folder is.
    [[nodiscard]] bool isGathering() const;
    // A sort, search or rebuild started in the background has not been applied yet.
    [[nodiscard]] bool isOrdering() const { return job_ != nullptr; }
    // While the `done` of a background sort that only put the shown rows in a new order runs
    // (no search or rebuild joined it): for each row of the list the table shows, the row it
    // held before. nullptr otherwise.
    [[nodiscard]] const std::vector<std::uint32_t>* reorderedFrom() const {
        return reordered_ && reordered_->size() == shownList().size() ? &*reordered_ : nullptr;
    }

    // The rows among the first `count` of the shown list holding an entry with one of these
    // ids, in one pass over the list.
    [[nodiscard]] platform::RowIndexes shownRowsWithIds(const platform::RowIdentifiers& ids,
                                                        std::size_t count) const;
    // The first entry with this id in the current view; nullptr when none.
    [[nodiscard]] FileItem* entryWithId(const std::string& id);
    // The entries in these rows of the list the table shows; rows past it are left out.
    [[nodiscard]] EntryMarks marksOfRows(const platform::RowRanges& rows) const;
    // Moves the entries in these rows out of the list the table shows, keeping the order of
    // the rest; reads no entry. Rows past the list are left out.
    [[nodiscard]] std::vector<FileItemPtr> takeRows(const platform::RowRanges& rows);

  private:
    struct SortWork;
    struct Job;
    // Which of the folders that gather their entries from the whole library a folder is.
    enum class Gathering { none, home, cloud, favourite, encrypted };
    // Where a job's list comes from: the current view as it is, the folder's entries
    // (listOf), or the folder's entries gathered from the whole library a slice at a time.
    enum class Source { shown, folder, gathered };
    // Lower-cased keys of one text column, in the order of the shown list they were read
    // from, kept so that the next sort by that column (or a search, for names) reads no
    // entry again while that list and its entries stay as they were. Never changed once
    // kept, so a worker may read it while the main thread does.
    struct ColumnKeys {
        sortOrder column = sortOrder::fileName;
        std::vector<const FileItem*> entries;
        std::vector<std::string> keys;
        std::uint64_t revision = 0;
    };
    // Rows of the current view by id, kept for the list they were read from and read again
    // when that list changed.
    struct ShownRows {
        const FileItemPtr* data = nullptr;
        std::size_t size = 0;
        std::vector<FileItemPtr> held;  // keeps the ids the keys point into alive
        std::unordered_map<std::string_view, std::size_t> rows;
    };

    // The kept keys when they belong to the shown list as it is and sort by `column`.
    [[nodiscard]] std::shared_ptr<const ColumnKeys> keysFor(sortOrder column);
    // Lets go of the kept keys, freeing them on a worker.
    void dropKeys();
    // setView with the folder's list already built.
    void showList(const std::string& id, std::vector<FileItemPtr> list);
    // The entries the folder with that id shows, in library order.
    [[nodiscard]] std::vector<FileItemPtr> listOf(const std::string& id) const;
    [[nodiscard]] static Gathering gatheringOf(const std::string& id);
    [[nodiscard]] static bool gathers(Gathering gathering, const FileItem& entry);
    // The folder's list is too long to gather in one step.
    [[nodiscard]] bool gathersInSteps(const std::string& id) const;

    // Starts the job for a request, from a later main-queue step. A job under way is
    // superseded: its result is dropped, and the new one also makes what it still had to
    // (its search, its sort, its list) and runs its callers' `done`s. `view`: the folder's
    // list, when the source is the folder and it was built already.
    Job& startJob(Source source, bool search, bool sort, bool onlyWhenChanged = false,
                  std::optional<std::vector<FileItemPtr>> view = std::nullopt);
    void cancelJob();
    // The job's try from the start, over the lists and what is asked as they are now.
    void restartJob(std::optional<std::vector<FileItemPtr>> view = std::nullopt);
    // Nothing the job's try read changed since it started.
    [[nodiscard]] bool jobStillFits() const;
    void continueLater();
    // One main-queue step of the job.
    void step();
    // The job's lists: the view it makes and orders, and the search result it makes or
    // orders (none when no search is on).
    [[nodiscard]] std::vector<FileItemPtr>& viewOf(Job& job);
    [[nodiscard]] std::vector<FileItemPtr>* foundOf(Job& job);
    // A slice of each stage of a try; true once that stage is done.
    bool gatherSlice(Job& job, std::chrono::steady_clock::time_point until);
    bool searchSlice(Job& job, std::chrono::steady_clock::time_point until);
    bool splitSlice(Job& job, std::chrono::steady_clock::time_point until);
    bool copySlice(Job& job, std::chrono::steady_clock::time_point until);
    // Hands the lists' entries to a worker, which reads their keys and orders them.
    void orderOnWorker();
    [[nodiscard]] static bool orderLists(SortWork& work);
    void apply();
    // The job only puts the shown rows in a new order: no search or list made with it.
    [[nodiscard]] static bool onlyReorders(const Job& job);

    const LibraryList& library_;
    std::function<void()> reload_;
    std::vector<FileItemPtr> view_;
    std::string shownFolder_;
    std::string searchText_;
    // The last sort of the shown folder's list; none until the user sorts it.
    std::optional<std::pair<sortOrder, bool>> shownSort_;
    // Counts setView calls, so an add that finishes later can tell the shown folder changed.
    std::uint64_t viewGeneration_ = 0;
    // Work posted to the main queue checks this before touching the lists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ShownRows shownRows_;
    // Counts changes of the shown list's order and length and of entries' names and
    // directories, so work spread over several steps notices them.
    std::uint64_t revision_ = 0;
    std::shared_ptr<const ColumnKeys> keys_;
    std::uint64_t jobGeneration_ = 0;
    std::unique_ptr<Job> job_;
    // See reorderedFrom(); set only while a finished sort's `done` runs.
    std::optional<std::vector<std::uint32_t>> reordered_;
};

}  // namespace m2
