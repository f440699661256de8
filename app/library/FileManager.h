#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/library/CatalogueWriter.h"
#include "app/library/FileItem.h"
#include "app/library/LibraryList.h"
#include "app/library/LibraryResult.h"
#include "platform/TableView.h"

namespace m2 {

// The library list model: every library entry in library order, the entries grouped by the
// library folder they are filed under, the list shown for the selected folder and the
// result of the search. The only file it writes is the library file; it never touches a
// user's file. Main thread only, except where an operation says otherwise.
class FileManager {
  public:
    // The table columns that can sort the shown list; the texts are the sort keys.
    enum class sortOrder { favourite, fileName, encrypted, filePath, filesize };
    // Exact, case-sensitive match of one of the five keys; nothing for any other text.
    [[nodiscard]] static std::optional<sortOrder> sortOrderFromRawValue(std::string_view text);
    [[nodiscard]] static std::string rawValue(sortOrder order);

    struct AddOutcome {
        bool success = false;
        LibraryResult result = LibraryResult::ok;
    };
    // Runs at the end of an add's main-queue step, after the lists and the table changed and
    // before the status refresh and the save; gets the number of entries added.
    using AddCompletion = std::function<void(int added)>;

    LibraryList library;
    std::vector<FileItemPtr> filtered;
    // How many new entries one main-queue step of an add appends, so the window keeps
    // answering while a large folder joins.
    std::size_t addSlice = 2000;
    // Shown lists at least this long are sorted and searched a step at a time (the sort
    // itself on a worker), so the window keeps answering; shorter ones at once.
    std::size_t backgroundFrom = 50000;
    bool isFiltered = false;
    // The key in libraryFolder under which the shown list is kept.
    std::string currentFilter;
    // Not owned; set by the library operations. Operations that touch the table skip it
    // while there is none.
    platform::TableView* tableView = nullptr;
    std::unordered_map<std::string, std::vector<FileItemPtr>> libraryFolder;

    // Loads the library file and groups it; an absent or unreadable file gives an empty
    // library.
    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The list shown for the selected folder, kept in libraryFolder under currentFilter
    // (made empty there when missing).
    [[nodiscard]] std::vector<FileItemPtr>& currentView();
    void setCurrentView(std::vector<FileItemPtr> list);
    // The list the table shows: filtered while a search is on, else the current view. Table
    // rows are positions in this list.
    [[nodiscard]] const std::vector<FileItemPtr>& shownList();
    // The id that setView last showed; "" before the first.
    [[nodiscard]] const std::string& shownFolder() const { return shownFolder_; }
    // Counts setView calls: a caller can tell whether a folder was shown meanwhile.
    [[nodiscard]] std::uint64_t viewGeneration() const { return viewGeneration_; }

    // Gives the entry with the item's id the name, folder and encrypted flag of the file at
    // `filename` (a full path) after it was encrypted or decrypted; false when the entry is
    // no longer in the library. Does not save.
    bool updateItem(const FileItem& item, const std::string& filename, bool encrypted);
    // Flips the favourite mark of the entry in the table's selected row and redraws that
    // row's first column. Nothing without a selected row.
    void toggleFavourite();
    // The same for the entry in this row of the shown list, whatever is selected (a click
    // may have deselected the row it hit). Rows past the list do nothing. Does not save.
    void toggleFavourite(std::size_t row);
    // Rebuilds libraryFolder from library; this also empties the shown list.
    void sortIntoFolders();
    // Sorts the shown list (the current view, and the search result while a search is on)
    // in place, stably, by one column. Names compare lower-cased (Unicode); sizes compare as
    // their display texts; unmarked entries come before marked ones when ascending.
    void sort(sortOrder order, bool acending);
    // The same sort, then `done` on the main thread. A long list is sorted by any column
    // without holding up the window: from a later main-queue step its keys are read and
    // ordered on a worker, and the shown lists change in one step at the end. A later
    // sort, sort(), setView() or the model's end supersedes it: its `done` never runs then. A
    // change of the shown list meanwhile makes it start over.
    void sortInBackground(sortOrder order, bool acending, std::function<void()> done);
    // Writes the whole library to the library file soon, on its writer (see CatalogueWriter):
    // the list as it stands when the write begins.
    void save();
    // The library file's writer: flush() writes at once what is not saved yet.
    [[nodiscard]] CatalogueWriter& writer() { return *writer_; }

    // Adds the entry unless one with the same name in the same directory is already in the
    // library; appends it to the library and the current view. Does not touch the table.
    AddOutcome addFile(FileItemPtr item);
    // Removes every entry filed under the folder id from the library and the search result,
    // then shows the selected folder again and reloads the table. Does not save.
    void folderDelete(const std::string& id);
    // Removes the entries at the given positions of the shown list from the library, the
    // current view and the search result. Positions past the list are ignored. Does not touch
    // the table and does not save; always true.
    bool deleteItems(const platform::RowIndexes& positions);
    // The same for runs of positions.
    bool deleteRowRanges(const platform::RowRanges& positions);
    // Keeps the entries of the current view whose name contains the text, ignoring case; an
    // empty text ends the search.
    void filter(const std::string& text);
    // The same search, then `done` on the main thread; a long list is searched a slice at a
    // time in later main-queue steps, and the result replaces the shown one in one step. A later
    // search, filter(), clearFilter(), setView() or the model's end supersedes it: only the
    // latest search's `done` runs.
    void filterInBackground(const std::string& text, std::function<void()> done);
    void clearFilter();
    // The rows among the first `count` of the shown list holding an entry with one of these
    // ids, in one pass over the list.
    [[nodiscard]] platform::RowIndexes shownRowsWithIds(const platform::RowIdentifiers& ids,
                                                        std::size_t count);
    // The shown folder's entries are still being gathered (see showFolder): its list is empty
    // meanwhile, not because the folder is.
    [[nodiscard]] bool isGathering() const;
    // A sort, search or deletion started in the background has not been applied yet.
    [[nodiscard]] bool isOrdering() const {
        return sortRun_ != nullptr || searchRun_ != nullptr || rebuildRun_ != nullptr ||
               !deletions_.empty();
    }
    // Shows the entries of the folder with that id: Home every non-cloud entry, the cloud
    // root every cloud entry, Favourite and Encrypted the marked ones, any other folder the
    // entries filed under it. The search stays as it is.
    void setView(const std::string& id);
    // The same for the folder the user chose. In a large library, Home, the cloud root,
    // Favourite and Encrypted show an empty list at once and their entries are gathered a
    // slice at a time in later main-queue steps, then shown in one step (the table reloaded,
    // the main view's status refreshed), as showAgainAndReload does.
    void showFolder(const std::string& id);
    // Removes the entries in the table's selected rows and their rows, then saves. The rows
    // leave the shown list and the table at once. The entries leave the library, the other
    // shown list and their folders' groups once told apart: for a long selection on a worker,
    // then in one later main-queue step, so the window keeps answering. `done` runs then,
    // before the save, with the library folders whose groups lost entries (cloud entries stay
    // in their cloud folders' groups, which their rescans read).
    using DeletionDone = std::function<void(const std::unordered_set<std::string>& owners)>;
    void deleteFiles(DeletionDone done = {});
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

    // The cloud manager's add: appends to the library and to the folder's group when it has
    // one; no duplicate test, no view or table change, no save. System names are skipped.
    void addCloudFileToLibrary(const std::string& path, const std::string& parentFolder,
                               const std::string& url, bool cloudFile);
    // Adds one file and inserts its table row; does not save.
    AddOutcome addFileToLibrary(const std::string& path, const std::string& parentFolder,
                                const std::string& url, bool cloudFile);
    // Runs the open panel for files (or, with `includeFolders`, folders) and adds what was
    // chosen with addFilesInBackground.
    void addFilesFromFinder(bool includeFolders, const std::string& parentFolder,
                            AddCompletion completion = {});
    // Adds the given files and the files below the given folders (always walked): the file
    // system is read on a worker queue, and the entries join the library on the main queue,
    // addSlice at a time, each step appending to the lists and the table. The last step runs
    // `completion`, refreshes the main view's status, stops its progress, saves and reports
    // what could not be added.
    void addFilesInBackground(const std::vector<std::string>& paths,
                              const std::string& parentFolder, AddCompletion completion = {});
    // The same, at once on this thread (the main thread), the entries joining in one step.
    void addFilesByUrl(const std::vector<std::string>& paths, bool includeFolders,
                       const std::string& parentFolder, AddCompletion completion = {});

    // A file or folder name the library never records: hidden names and "Icon\r".
    [[nodiscard]] static bool isSystemName(std::string_view name);
    // The entries for the given paths, folders walked to their files (directory links are
    // not followed); reads the file system only, so any thread may call it.
    [[nodiscard]] static std::vector<FileItemPtr> collectEntries(
        const std::vector<std::string>& paths, const std::string& parentFolder);

  private:
    struct AddRun;
    struct SortWork;
    struct SortRun;
    struct SearchRun;
    struct RebuildRun;
    struct Deletion;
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
    // Rows of the shown list by id, kept for the list they were read from and read again
    // when that list changed.
    struct ShownRows {
        const std::vector<FileItemPtr>* list = nullptr;
        const FileItemPtr* data = nullptr;
        std::size_t size = 0;
        std::vector<FileItemPtr> held;  // keeps the ids the keys point into alive
        std::unordered_map<std::string_view, std::size_t> rows;
    };

    // Removes the marked entries from the library, the current view and the search result;
    // answers what went, for the caller to free.
    [[nodiscard]] LibraryList::Released removeMarked(const EntryMarks& marks);
    // Tells the deletion's entries apart from the rest of the library; reads entries only, so
    // a worker may do it.
    static void tellApart(Deletion& deletion);
    // At the model's end: what deletions still pending take leaves the library at once.
    void applyPendingDeletions();
    void applyDeletion(Deletion& deletion);
    // An entry with the same name in the same directory is in the library.
    [[nodiscard]] bool isInLibrary(const FileItem& item) const;
    // The first entry with this id in the shown folder's list; nullptr when none.
    [[nodiscard]] FileItem* shownEntryWithId(const std::string& id);
    // Appends up to `limit` of the run's entries; true when the run is done.
    bool applyAdded(AddRun& run, std::size_t limit);
    void finishAdd(AddRun& run);
    void applyAddedLater(std::shared_ptr<AddRun> run);
    // The kept keys when they belong to the shown list as it is and sort by `column`.
    [[nodiscard]] std::shared_ptr<const ColumnKeys> keysFor(sortOrder column);
    // Lets go of the kept keys, freeing them on a worker.
    void dropKeys();
    void cancelSort();
    void cancelSearch();
    // Hands the shown lists' entries to the worker, which reads their keys and orders them.
    void readSortKeys();
    void continueSortLater();
    void continueSearchLater();
    void orderOnWorker();
    void applySort();
    // One slice of the search; applies the result once every entry was looked at.
    void searchSlice();
    // setView with the folder's list already built.
    void showList(const std::string& id, std::vector<FileItemPtr> list);
    // The entries the folder with that id shows, in library order.
    [[nodiscard]] std::vector<FileItemPtr> listOf(const std::string& id);
    [[nodiscard]] static bool orderLists(SortWork& work);
    // Which of the folders that gather their entries from the whole library a folder is.
    enum class Gathering { none, home, cloud, favourite, encrypted };
    [[nodiscard]] static Gathering gatheringOf(const std::string& id);
    [[nodiscard]] static bool gathers(Gathering gathering, const FileItem& entry);
    // The folder's list is too long to gather in one step.
    [[nodiscard]] bool gathersInSteps(const std::string& id) const;
    void cancelRebuild();
    // `gather`: the shown folder's list is gathered from the library first, `view` unused.
    void rebuildInBackground(std::vector<FileItemPtr> view, bool onlyWhenChanged,
                             bool gather = false);
    void continueRebuildLater();
    // The library, search and sort are still what the rebuild started from.
    [[nodiscard]] bool rebuildStillFits() const;
    void rebuildSlice();
    void orderRebuildOnWorker();
    void applyRebuild();

    std::string shownFolder_;
    std::string searchText_;
    // The last sort of the shown folder's list; none until the user sorts it.
    std::optional<std::pair<sortOrder, bool>> shownSort_;
    // Counts setView calls, so an add that finishes later can tell the shown folder changed.
    std::uint64_t viewGeneration_ = 0;
    // Work posted to the main queue checks this before touching the model.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ShownRows shownRows_;
    // Counts changes of the shown list's order and length and of entries' names and
    // directories, so work spread over several steps notices them.
    std::uint64_t revision_ = 0;
    std::shared_ptr<const ColumnKeys> keys_;
    std::uint64_t sortGeneration_ = 0;
    std::unique_ptr<SortRun> sortRun_;
    std::uint64_t searchGeneration_ = 0;
    std::unique_ptr<SearchRun> searchRun_;
    std::uint64_t rebuildGeneration_ = 0;
    std::unique_ptr<RebuildRun> rebuildRun_;
    // Deletions whose entries a worker is telling apart, oldest first.
    std::vector<std::shared_ptr<Deletion>> deletions_;
    // Last: it goes first, writing what is unsaved while the library is still there.
    std::unique_ptr<CatalogueWriter> writer_;
};

// The library table's cells: the columns "favorite", "fileName", "encrypted", "path" and
// "size" of the list the table shows, and sorting by a column's key.
class LibraryTableSource final : public platform::TableDataSource {
  public:
    explicit LibraryTableSource(FileManager& manager) : manager_(manager) {}
    // The five columns with their titles and sort keys.
    [[nodiscard]] static std::vector<platform::TableColumn> columns();

    [[nodiscard]] std::size_t numberOfRows() const override;
    [[nodiscard]] platform::TableCell cell(std::size_t row,
                                           const std::string& columnIdentifier) const override;
    // Sorts by the key's order and reloads the table; a key of no order is ignored.
    void sortDescriptorsDidChange(const std::string& sortKey, bool ascending) override;
    // The entry's number.
    [[nodiscard]] platform::RowKey rowKey(std::size_t row) const override;
    void appendRowKeys(std::size_t first, std::size_t last,
                       std::vector<platform::RowKey>& keys) const override;
    // The entry's id.
    [[nodiscard]] std::string rowIdentifier(std::size_t row) const override;
    [[nodiscard]] platform::RowIndexes rowsWithIdentifiers(
        const platform::RowIdentifiers& identifiers, std::size_t count) const override;

  private:
    FileManager& manager_;
};

}  // namespace m2
