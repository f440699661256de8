#include "app/library/FileManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <set>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

#include "app/library/CloudType.h"
#include "app/library/FileReader.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryManager.h"
#include "app/library/MainViewServices.h"
#include "app/services/Alerts.h"
#include "platform/AtomicWrite.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/OpenPanel.h"
#include "platform/PathString.h"
#include "platform/Text.h"
#include "platform/Workspace.h"

namespace m2 {
namespace {

namespace fs = std::filesystem;
using platform::RowIndexes;

// Removes from `list` the first entry of each id, keeping the order of the rest. One pass,
// so large libraries stay quick.
void removeFirstOfEachId(std::vector<FileItemPtr>& list, const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return;
    }
    std::unordered_map<std::string, int> pending;
    for (const auto& id : ids) {
        ++pending[id];
    }
    std::erase_if(list, [&](const FileItemPtr& entry) {
        const auto it = pending.find(entry->id);
        if (it == pending.end() || it->second == 0) {
            return false;
        }
        --it->second;
        return true;
    });
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string appendingComponent(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every path below `folder`, each folder before its contents, names in byte order. Links to
// folders are listed but not entered, and a folder reached twice (a bind mount loop) is not
// entered again. Unreadable sub-folders are skipped; false when `folder` itself cannot be
// listed.
bool walkFolder(const std::string& folder, std::vector<std::string>& out,
                std::set<std::pair<dev_t, ino_t>>& visited) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second) {
        return false;
    }
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) {
        return false;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, a real folder (not a link)
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        // A link is left out, like a hidden file: it is never followed, and its target is not
        // the folder's to encrypt.
        if (it->is_symlink(ec)) {
            continue;
        }
        entries.emplace_back(it->path().filename().string(), it->is_directory(ec));
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, realFolder] : entries) {
        const std::string full = appendingComponent(folder, name);
        out.push_back(full);
        if (realFolder) {
            (void)walkFolder(full, out, visited);
        }
    }
    return true;
}

FileItemPtr makeEntry(const std::string& path, const std::string& parentFolder,
                      const std::string& url, bool cloudFile) {
    const std::string name = platform::lastPathComponent(path);
    if (FileManager::isSystemName(name)) {
        return nullptr;
    }
    return std::make_shared<FileItem>(url, name, parentFolder,
                                      name.find(".m2p") != std::string::npos, false,
                                      platform::deletingLastPathComponent(path), cloudFile);
}

// The directories of the entries, each once, read a few thousand entries at a time while
// the window may rename one.
std::vector<std::string> directoriesOf(const LibraryList::Pinned& pinned) {
    constexpr std::size_t kAtATime = 5000;
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    std::string last;
    for (std::size_t begin = 0; begin < pinned.entries.size(); begin += kAtATime) {
        const std::shared_lock reading(*pinned.gate);
        const std::size_t end = std::min(pinned.entries.size(), begin + kAtATime);
        for (std::size_t i = begin; i < end; ++i) {
            const FileItem* entry = pinned.entries[i];
            // Entries of one directory mostly come together.
            if (entry != nullptr && entry->filePath != last) {
                last = entry->filePath;
                if (seen.insert(last).second) {
                    folders.push_back(last);
                }
            }
        }
    }
    return folders;
}

}  // namespace

// A deletion of rows: the entries taken from the shown list, and what tells them apart from
// the rest of the library as it stood.
struct FileManager::Deletion {
    std::vector<FileItemPtr> taken;
    LibraryList::Pinned library;
    std::uint64_t libraryVersion = 0;
    std::uint64_t viewGeneration = 0;
    bool fromSearch = false;  // taken from the search result, not the current view
    DeletionDone done;
    // Made by tellApart.
    EntryMarks marks;
    std::vector<bool> goneAt;  // by position in the pinned library
    // Without a pin (a few entries, told apart at once): their addresses, in order.
    std::vector<const FileItem*> objects;
    std::unordered_set<std::string> owners;
};

FileManager::FileManager()
    : currentFilter(FolderManager::home),
      shown(library,
            [this] {
                if (tableView != nullptr) {
                    tableView->reloadData();
                }
            }),
      // The text is made on workers from the entries as they stand; the window goes on at
      // once, and a change of an entry meanwhile waits for a few thousand entries.
      writer_(std::make_unique<CatalogueWriter>(
          &FileReader::location, "your library",
          CatalogueWriter::Snapshot([this] { return FileReader::text(library.pinned()); }))) {
    if (auto loaded = FileReader::loadList()) {
        library = std::move(*loaded);
        sortIntoFolders();
    }
    // What a killed save or re-keying of an earlier run left beside the documents goes. The
    // directories are found on the worker too: a million entries would hold up the log-on.
    platform::Dispatch::global(platform::QualityOfService::background)
        .async([pinned = std::make_shared<LibraryList::Pinned>(library.pinned())]() mutable {
            std::vector<std::string> folders = directoriesOf(*pinned);
            pinned.reset();
            for (const std::string& folder : folders) {
                (void)platform::removeLeftoverTemporaries(folder);
            }
        });
}

FileManager::~FileManager() {
    *alive_ = false;
    applyPendingDeletions();
}

bool FileManager::updateItem(const FileItem& item, const std::string& filename, bool encrypted) {
    FileItem* const found = library.findId(item.id);
    if (found == nullptr) {
        return false;
    }
    const auto changing = library.changingEntries();
    FileItem& entry = *found;
    std::string name = platform::lastPathComponent(filename);
    std::string directory = platform::deletingLastPathComponent(filename);
    // The shown list holds the same objects unless it was rebuilt from another load.
    FileItem* const inView = shown.entryWithId(item.id);
    if (inView != nullptr && inView != &entry) {
        inView->fileName = name;
        inView->filePath = directory;
        inView->absolutePath = filename;
    }
    library.rename(entry, std::move(name), std::move(directory));
    shown.changed();
    entry.absolutePath = filename;
    entry.encrypted = encrypted;
    return true;
}

void FileManager::sortIntoFolders() {
    shown.changed();
    // The library keeps the same groups as its index: copied, not sorted out again.
    libraryFolder.clear();
    libraryFolder.reserve(library.groups().size());
    shown.currentView().clear();
    for (const auto& [folder, entries] : library.groups()) {
        if (folder == currentFilter) {
            shown.setCurrentView(entries);
        } else {
            libraryFolder.emplace(folder, entries);
        }
    }
}

void FileManager::save() {
    writer_->request();
}

bool FileManager::isInLibrary(const FileItem& item) const {
    return library.containsFile(item.filePath, item.fileName);
}

FileManager::AddOutcome FileManager::addFile(FileItemPtr item) {
    if (isInLibrary(*item)) {
        return {false, LibraryResult::fileAlreadyExists};
    }
    library.push_back(item);
    shown.currentView().push_back(std::move(item));
    shown.changed();
    return {true, LibraryResult::ok};
}

void FileManager::folderDelete(const std::string& id) {
    std::vector<std::string> ids;
    for (const auto& entry : library) {
        if (entry->folder == id) {
            ids.push_back(entry->id);
        }
    }
    library.removeFirstOfEachId(ids);
    removeFirstOfEachId(shown.filtered, ids);
    shown.changed();
    // The table still has the old rows: show the selected folder again from what is left.
    shown.showAgainAndReload();
}

bool FileManager::isSystemName(std::string_view name) {
    return (!name.empty() && name.front() == '.') || name == "Icon\r";
}

void FileManager::addCloudFileToLibrary(const std::string& path, const std::string& parentFolder,
                                        const std::string& url, bool cloudFile) {
    FileItemPtr entry = makeEntry(path, parentFolder, url, cloudFile);
    if (!entry) {
        return;
    }
    library.push_back(entry);
    if (const auto group = libraryFolder.find(parentFolder); group != libraryFolder.end()) {
        group->second.push_back(std::move(entry));
        shown.changed();
    }
}

FileManager::AddOutcome FileManager::addFileToLibrary(const std::string& path,
                                                      const std::string& parentFolder,
                                                      const std::string& url, bool cloudFile) {
    FileItemPtr entry = makeEntry(path, parentFolder, url, cloudFile);
    if (!entry) {
        return {false, LibraryResult::systemFile};
    }
    const AddOutcome outcome = addFile(std::move(entry));
    if (!outcome.success) {
        return outcome;
    }
    const auto insert = [alive = std::weak_ptr<bool>(alive_), this,
                         row = shown.currentView().size() - 1] {
        // While a search is on the table shows its result, which has no row for the entry.
        if (alive.lock() && tableView != nullptr && !shown.isFiltered) {
            tableView->insertRows({row}, platform::TableAnimation::slideDown);
        }
    };
    if (platform::Dispatch::isMainThread()) {
        insert();
    } else {
        platform::Dispatch::main().async(insert);
    }
    return outcome;
}

std::vector<FileItemPtr> FileManager::collectEntries(const std::vector<std::string>& paths,
                                                     const std::string& parentFolder) {
    std::vector<FileItemPtr> entries;
    const auto add = [&](const std::string& path) {
        if (FileItemPtr entry = makeEntry(path, parentFolder, platform::fileUrlText(path), false)) {
            entries.push_back(std::move(entry));
        }
    };
    for (const auto& given : paths) {
        // Entries keep absolute locations; a relative one would not survive the next save.
        std::error_code ec;
        const std::string path = given.empty() || given.front() == '/'
                                     ? given
                                     : fs::absolute(fs::path(given), ec).string();
        if (!isDirectory(path)) {
            add(path);
            continue;
        }
        std::vector<std::string> below;
        std::set<std::pair<dev_t, ino_t>> visited;
        if (!walkFolder(path, below, visited)) {
            continue;  // a folder that cannot be listed is skipped
        }
        for (const auto& full : below) {
            if (!isDirectory(full)) {
                add(full);
            }
        }
    }
    return entries;
}

void FileManager::addFilesFromFinder(bool includeFolders, const std::string& parentFolder,
                                     AddCompletion completion) {
    platform::OpenPanelOptions options;
    options.prompt = includeFolders ? "Add folder" : "Add file(s)";
    options.showsResizeIndicator = true;
    options.showsHiddenFiles = true;
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = includeFolders;
    options.canChooseFiles = !includeFolders;
    platform::OpenPanelResult chosen = platform::openPanel().runModal(options);
    if (chosen.response != platform::PanelResponse::ok) {
        platform::Dispatch::main().async([alive = std::weak_ptr<bool>(alive_), this] {
            if (alive.lock() && tableView != nullptr) {
                tableView->endUpdates();
            }
            if (MainViewServices* view = mainView()) {
                view->stopProgress();
            }
        });
        return;
    }
    addFilesInBackground(chosen.paths, parentFolder, std::move(completion));
}

// One add's state across its main-queue steps.
struct FileManager::AddRun {
    std::vector<FileItemPtr> entries;
    std::size_t next = 0;
    std::uint64_t generation = 0;
    AddCompletion completion;
    int added = 0;
    int failures = 0;
    std::vector<LibraryResult> reasons;
    // Some new entries did not join the shown list: it is built again at the end.
    bool viewLeft = false;
};

void FileManager::addFilesInBackground(const std::vector<std::string>& paths,
                                       const std::string& parentFolder, AddCompletion completion) {
    auto run = std::make_shared<AddRun>();
    run->generation = shown.viewGeneration();
    run->completion = std::move(completion);
    // The worker reads only the file system; every list, table and file change happens on
    // the main queue, so the table never sees a list that grows under it.
    // The last step runs even when the walk throws: the add then ends with what it has (none),
    // the progress stops and the user is told why.
    (void)platform::BackgroundJob::start(
        "Adding files", platform::Dispatch::global(platform::QualityOfService::userInitiated),
        [run, paths, parentFolder](const platform::CancelToken&) {
            run->entries = collectEntries(paths, parentFolder);
        },
        [alive = std::weak_ptr<bool>(alive_), this, run](const platform::JobEnd& end) {
            if (!alive.lock()) {
                return;
            }
            if (!end.failed()) {
                applyAddedLater(run);
                return;
            }
            run->entries.clear();
            applyAddedLater(run);  // ends at once: the progress stops
            warningAlert("Could not add the files to your library",
                         "Adding stopped because of an error" +
                             (end.failure.empty() ? std::string() : " (" + end.failure + ")") +
                             ". Nothing was added; please try again.");
        });
}

void FileManager::applyAddedLater(std::shared_ptr<AddRun> run) {
    if (!applyAdded(*run, addSlice)) {
        // The rest in a later step, after what else the window has to do.
        platform::Dispatch::main().async(
            [alive = std::weak_ptr<bool>(alive_), this, run = std::move(run)]() mutable {
                if (alive.lock()) {
                    applyAddedLater(std::move(run));
                }
            });
        return;
    }
    finishAdd(*run);
}

void FileManager::addFilesByUrl(const std::vector<std::string>& paths, bool /*includeFolders*/,
                                const std::string& parentFolder, AddCompletion completion) {
    AddRun run;
    run.entries = collectEntries(paths, parentFolder);
    run.generation = shown.viewGeneration();
    run.completion = std::move(completion);
    (void)applyAdded(run, run.entries.size());
    finishAdd(run);
}

bool FileManager::applyAdded(AddRun& run, std::size_t limit) {
    // New entries join the shown list only while the folder the add started in is still
    // shown without a search; otherwise the view is built again at the end.
    const bool sameView = run.generation == shown.viewGeneration() && !shown.isFiltered;
    const std::size_t firstNew = shown.currentView().size();
    const std::size_t last =
        std::min(run.entries.size(), run.next + std::max<std::size_t>(limit, 1));
    int added = 0;
    for (; run.next < last; ++run.next) {
        FileItemPtr& entry = run.entries[run.next];
        if (isInLibrary(*entry)) {
            ++run.failures;
            run.reasons.push_back(LibraryResult::fileAlreadyExists);
            continue;
        }
        library.push_back(entry);
        if (sameView) {
            shown.currentView().push_back(std::move(entry));
        }
        ++added;
    }
    run.added += added;
    shown.changed();
    if (!sameView) {
        run.viewLeft = run.viewLeft || added > 0;
    } else if (tableView != nullptr && added > 0) {
        RowIndexes rows;
        for (std::size_t row = firstNew; row < shown.currentView().size(); ++row) {
            rows.insert(row);
        }
        tableView->beginUpdates();
        tableView->insertRows(rows, platform::TableAnimation::slideDown);
        tableView->endUpdates();
    }
    return run.next >= run.entries.size();
}

void FileManager::finishAdd(AddRun& run) {
    if (run.viewLeft) {
        shown.showAgainAndReload();
    }
    if (run.completion) {
        run.completion(run.added);
    }
    if (MainViewServices* view = mainView()) {
        view->updateStatus();
        view->stopProgress();
    }
    if (run.added > 0) {
        save();
    }
    if (run.failures > 0) {
        LibraryManager::createAndShowFailureMessage(LibraryProcess::addLibraryFiles, run.reasons,
                                                    run.failures);
    }
}

void FileManager::toggleFavourite() {
    if (tableView == nullptr) {
        return;
    }
    // No selected row, nothing to flip.
    const int row = tableView->selectedRow();
    if (row >= 0) {
        toggleFavourite(static_cast<std::size_t>(row));
    }
}

void FileManager::toggleFavourite(std::size_t row) {
    // Rows are positions in the list the table shows.
    const auto& rows = shown.shownList();
    if (row >= rows.size()) {
        return;
    }
    const FileItemPtr entry = rows[row];
    {
        const auto changing = library.changingEntries();
        entry->favorite = !entry->favorite;
        if (FileItem* inLibrary = library.findId(entry->id)) {
            inLibrary->favorite = entry->favorite;
        }
    }
    if (tableView != nullptr) {
        tableView->reloadRows({row}, {0});
    }
}

bool FileManager::deleteItems(const RowIndexes& positions) {
    return deleteRowRanges(platform::rangesOf(positions));
}

bool FileManager::deleteRowRanges(const platform::RowRanges& positions) {
    platform::Dispatch::releaseLater(
        std::make_shared<LibraryList::Released>(removeMarked(shown.marksOfRows(positions))));
    return true;
}

LibraryList::Released FileManager::removeMarked(const EntryMarks& marks) {
    LibraryList::Released released = library.removeMarked(marks);
    const auto gone = [&marks](const FileItemPtr& entry) { return marks.marked(*entry); };
    std::erase_if(shown.currentView(), gone);
    if (shown.isFiltered) {
        std::erase_if(shown.filtered, gone);
    }
    shown.changed();
    return released;
}

void FileManager::applyPendingDeletions() {
    // Deletions still being told apart leave the library now, so that the last save keeps
    // them.
    for (const auto& pending : deletions_) {
        EntryMarks marks;
        for (const auto& entry : pending->taken) {
            marks.mark(*entry);
        }
        (void)library.removeMarked(marks);
    }
    if (!deletions_.empty()) {
        save();
    }
}

void FileManager::tellApart(Deletion& deletion) {
    const auto owners = [&deletion](std::size_t begin, std::size_t end) {
        const std::string* last = nullptr;
        for (std::size_t at = begin; at < end; ++at) {
            const FileItem& entry = *deletion.taken[at];
            if (!entry.cloudFile && (last == nullptr || *last != entry.folder)) {
                last = &entry.folder;
                deletion.owners.insert(entry.folder);
            }
        }
    };
    if (!deletion.library.gate) {
        // A few entries, on the main thread: known by their addresses, no other entry is read.
        for (const auto& entry : deletion.taken) {
            deletion.objects.push_back(entry.get());
        }
        std::sort(deletion.objects.begin(), deletion.objects.end());
        owners(0, deletion.taken.size());
        return;
    }
    for (const auto& entry : deletion.taken) {
        deletion.marks.mark(*entry);
    }
    const auto entries = deletion.library.entries;
    deletion.goneAt.assign(entries.size(), false);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        deletion.goneAt[at] = entries[at] != nullptr && deletion.marks.marked(*entries[at]);
    }
    // Folders and flags change in place under the gate: read a few thousand at a time.
    constexpr std::size_t kAtATime = 5000;
    for (std::size_t begin = 0; begin < deletion.taken.size(); begin += kAtATime) {
        const std::shared_lock reading(*deletion.library.gate);
        owners(begin, std::min(deletion.taken.size(), begin + kAtATime));
    }
}

void FileManager::deleteFiles(DeletionDone done) {
    if (tableView == nullptr) {
        return;
    }
    // Read and removed as runs: a whole folder selected is one.
    const platform::RowRanges selected = tableView->selectedRowRanges();
    auto deletion = std::make_shared<Deletion>();
    deletion->fromSearch = shown.isFiltered;
    deletion->taken = shown.takeRows(selected);
    deletion->viewGeneration = shown.viewGeneration();
    deletion->done = std::move(done);
    tableView->beginUpdates();
    tableView->removeRowRanges(selected, platform::TableAnimation::fade);
    tableView->endUpdates();
    if (deletion->taken.size() < shown.backgroundFrom) {
        tellApart(*deletion);
        applyDeletion(*deletion);
        return;
    }
    deletion->library = library.pinned();
    deletion->libraryVersion = library.version();
    deletions_.push_back(deletion);
    platform::Dispatch::global(platform::QualityOfService::userInitiated)
        .async([this, deletion, alive = alive_] {
            tellApart(*deletion);
            platform::Dispatch::main().async([this, deletion, alive] {
                if (*alive) {
                    std::erase(deletions_, deletion);
                    applyDeletion(*deletion);
                    // The count was told before the other shown list lost its entries.
                    if (MainViewServices* view = mainView()) {
                        view->updateStatus();
                    }
                }
            });
        });
}

void FileManager::applyDeletion(Deletion& deletion) {
    const bool few = !deletion.library.gate;
    // The worker is done with the pin: held any longer, it would keep what goes now.
    deletion.library = {};
    const auto gone = [&deletion, few](const FileItemPtr& entry) {
        return few ? std::binary_search(deletion.objects.begin(), deletion.objects.end(),
                                        entry.get())
                   : deletion.marks.marked(*entry);
    };
    auto released = std::make_shared<LibraryList::Released>(
        few                                            ? library.removeObjects(deletion.objects)
        : library.version() == deletion.libraryVersion ? library.removeAt(deletion.goneAt)
                                                       : library.removeMarked(deletion.marks));
    // A folder shown meanwhile was made from the library as it was.
    const bool shownAgain = shown.viewGeneration() != deletion.viewGeneration;
    if (shownAgain || deletion.fromSearch) {
        std::erase_if(shown.currentView(), gone);
    }
    if (shownAgain && shown.isFiltered) {
        std::erase_if(shown.filtered, gone);
    }
    // A few leave their groups by address; many make the groups the library's again, which
    // reads no entry.
    std::vector<std::vector<FileItemPtr>> oldGroups;
    for (const auto& owner : deletion.owners) {
        const auto group = libraryFolder.find(owner);
        if (owner == currentFilter || group == libraryFolder.end()) {
            continue;
        }
        if (few) {
            std::erase_if(group->second, gone);
        } else {
            oldGroups.push_back(std::exchange(group->second, library.entriesIn(owner)));
        }
    }
    shown.changed();
    platform::Dispatch::releaseLater(std::move(released));
    platform::Dispatch::releaseLater(
        std::make_shared<std::vector<std::vector<FileItemPtr>>>(std::move(oldGroups)));
    platform::Dispatch::releaseLater(
        std::make_shared<std::vector<FileItemPtr>>(std::move(deletion.taken)));
    if (shownAgain && tableView != nullptr) {
        tableView->reloadData();
    }
    if (deletion.done) {
        deletion.done(deletion.owners);
    }
    save();
}

}  // namespace m2
