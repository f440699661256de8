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
#include "app/library/ShownList.h"
#include "platform/TableView.h"

namespace m2 {

// The library list model: every library entry in library order, the entries grouped by the
// library folder they are filed under, and what the table shows of them (`shown`). The only
// file it writes is the library file; it never touches a user's file. Main thread only,
// except where an operation says otherwise.
class FileManager {
  public:
    using sortOrder = ShownList::sortOrder;

    struct AddOutcome {
        bool success = false;
        LibraryResult result = LibraryResult::ok;
    };
    // Runs at the end of an add's main-queue step, after the lists and the table changed and
    // before the status refresh and the save; gets the number of entries added.
    using AddCompletion = std::function<void(int added)>;

    LibraryList library;
    // How many new entries one main-queue step of an add appends, so the window keeps
    // answering while a large folder joins.
    std::size_t addSlice = 2000;
    // The folder whose entries the shown list keeps in place of a group in libraryFolder.
    std::string currentFilter;
    // Not owned; set by the library operations. Operations that touch the table skip it
    // while there is none.
    platform::TableView* tableView = nullptr;
    // The entries filed under each library folder but currentFilter, in library order.
    std::unordered_map<std::string, std::vector<FileItemPtr>> libraryFolder;
    // The list the table shows, made from `library`.
    ShownList shown;

    // Loads the library file and groups it; an absent or unreadable file gives an empty
    // library.
    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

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
    // Rebuilds libraryFolder from library; the shown list becomes currentFilter's group.
    void sortIntoFolders();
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
    // Removes the entries in the table's selected rows and their rows, then saves. The rows
    // leave the shown list and the table at once. The entries leave the library, the other
    // shown list and their folders' groups once told apart: for a long selection on a worker,
    // then in one later main-queue step, so the window keeps answering. `done` runs then,
    // before the save, with the library folders whose groups lost entries (cloud entries stay
    // in their cloud folders' groups, which their rescans read).
    using DeletionDone = std::function<void(const std::unordered_set<std::string>& owners)>;
    void deleteFiles(DeletionDone done = {});
    // A sort, search or deletion started in the background has not been applied yet.
    [[nodiscard]] bool isOrdering() const { return shown.isOrdering() || !deletions_.empty(); }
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
    struct Deletion;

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
    // Appends up to `limit` of the run's entries; true when the run is done.
    bool applyAdded(AddRun& run, std::size_t limit);
    void finishAdd(AddRun& run);
    void applyAddedLater(std::shared_ptr<AddRun> run);

    // Work posted to the main queue checks this before touching the model.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Deletions whose entries a worker is telling apart, oldest first.
    std::vector<std::shared_ptr<Deletion>> deletions_;
    // Last: it goes first, writing what is unsaved while the library is still there.
    std::unique_ptr<CatalogueWriter> writer_;
};

}  // namespace m2

#include "app/library/LibraryTableSource.h"
