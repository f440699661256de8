/*
 * Mirrors the cloud providers' folders into the library's folder tree and keeps that mirror
 * current. Adding a provider walks its folder on disk at once, making folder nodes and file
 * entries and registering an observer; observer events are reduced to their parent folders and
 * kept as a list with no repeats. A repeating main-thread timer checks the watches and, when the
 * program is idle and changes are pending, starts a rescan. The main thread takes a snapshot, a
 * background job plans and makes the entries, and the main thread applies the plan in steps:
 * folders, file slices, then deletions, sizes, reload and save. Each deferred step first checks a
 * weak pointer to `alive_`, and `refreshing_` keeps two rescans from overlapping.
 */
#include "app/library/CloudManager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/services/Alerts.h"
#include "app/services/Settings.h"
#include "platform/Dispatch.h"
#include "platform/Environment.h"
#include "platform/PathString.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

namespace m2 {

// A plan being applied over several main-queue steps.
struct CloudManager::Applying {
    // Filled by the background job and only read here; finishApplying moves it out so a worker
    // frees it.
    std::shared_ptr<const CloudPlan> plan;
    // Index in `plan->newFiles` of the first file not yet handled; it carries over from one slice
    // to the next.
    std::size_t nextFile = 0;
    // Set only when a folder or file was really added, so a rescan that added nothing neither
    // shows the folder again nor saves.
    bool changed = false;
    // Planned folders that turned out to be in the tree already.
    std::unordered_map<std::string, std::string> sameAs;
    // Names filed under each node, as far as they were needed.
    std::unordered_map<std::string, std::unordered_set<std::string>> known;
    // Parent ids whose outline rows are reloaded once at the end; each push is preceded by a
    // std::find so an id appears once.
    std::vector<std::string> toReload;  // node ids, no repeats
};

namespace {

// The providers initObservers makes observers for, in this order, each only when it is included.
constexpr CloudType::Value kProviders[] = {CloudType::DropBox, CloudType::DropBoxBusiness,
                                           CloudType::iCloud, CloudType::GoogleDrive};

// A leading dot marks a hidden name; an empty name is not hidden.
bool isHidden(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

// The names in a folder in the order the system lists them; none when it cannot be read.
std::optional<std::vector<std::string>> listNames(const std::string& path) {
    // Only a folder that cannot be opened gives nullopt; a readable empty folder gives an empty
    // vector, which callers treat differently.
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // The names come unsorted, and the "." and ".." entries that readdir also returns are dropped.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Avoids a double slash at the filesystem root: ("/", "a") gives "/a", ("/x", "a") gives "/x/a".
std::string joinedPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// Saves of our own catalogue files would otherwise look like changes to a cloud folder
// that holds the Documents folder, and rescan it forever. Our folder is resolved once, and
// each changed folder once, however many changes a batch holds.
class OwnFolderFilter {
  public:
    // `base_` is the base folder as text; `realBase_` is its resolved form and stays empty when
    // resolution fails, which turns off the second test in contains().
    OwnFolderFilter() : base_(withoutTrailingSlashes(platform::baseFolderText())) {
        std::error_code error;
        const auto real = std::filesystem::weakly_canonical(base_, error);
        if (!error) {
            realBase_ = real.string();
        }
    }

    // First a plain text test; then the event's parent folder is resolved (once per folder, cached
    // in `realFolders_`), its last component appended, and the result tested against `realBase_`,
    // so a path reached through a link into our folder still counts.
    [[nodiscard]] bool contains(const std::string& path) {
        if (isAtOrBelow(path, base_)) {
            return true;
        }
        if (realBase_.empty()) {
            return false;
        }
        const auto [slot, made] =
            realFolders_.try_emplace(platform::deletingLastPathComponent(path));
        if (made) {
            std::error_code error;
            const auto real = std::filesystem::weakly_canonical(slot->first, error);
            // A failed resolution is cached as empty, so later events in the same folder count as
            // outside without resolving again.
            slot->second = error ? std::string() : real.string();
        }
        return !slot->second.empty() &&
               isAtOrBelow(joinedPath(slot->second, platform::lastPathComponent(path)), realBase_);
    }

  private:
    std::string base_;
    std::string realBase_;
    // Parent folder text to its resolved form, or empty when it could not be resolved; it lives as
    // long as one filter, that is one batch.
    std::unordered_map<std::string, std::string> realFolders_;
};

// Joins with commas and a final "and": {"a"} gives "a", {"a","b"} gives "a and b", {"a","b","c"}
// gives "a, b and c"; empty gives "".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// Tests of the whole program shorten the check through the environment; nothing else
// sets it.
std::chrono::milliseconds checkIntervalInUse() {
    if (const auto value = platform::environmentValue("M2_TEST_CLOUD_CHECK_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(value->c_str(), &end, 10);
        // Only a whole positive decimal is taken: "250" gives 250 ms, while "250x", "0", "-5" or
        // "" fall back to checkInterval.
        if (end != value->c_str() && *end == '\0' && milliseconds > 0) {
            return std::chrono::milliseconds(milliseconds);
        }
    }
    return CloudManager::checkInterval;
}

std::string folderCount(std::size_t count) {
    // Singular only for exactly one: 1 gives "1 folder", 0 gives "0 folders".
    return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

FolderItemPtr makeCloudRoot() {
    const CloudType root = CloudType::CloudRoot;
    // Built from CloudType::CloudRoot's label, image and id, with an empty parent.
    return std::make_shared<FolderItem>(root.label(), "", root.image(), root.id(), true, "-");
}

// Maps every id in the subtree to its node, depth first; should an id repeat, the last node
// visited wins.
void indexTree(const FolderItemPtr& node, std::unordered_map<std::string, FolderItemPtr>& nodes) {
    nodes[node->id] = node;
    for (const auto& child : node->children) {
        indexTree(child, nodes);
    }
}

// Copies each node's id, trimmed cloud path and filed entries, recursively, so the worker reads
// this copy and never the live tree.
CloudScanNode snapshotNode(
    const FolderItem& node,
    const std::unordered_map<std::string, std::vector<FileItemPtr>>& groups) {
    CloudScanNode scan;
    scan.id = node.id;
    scan.path = withoutTrailingSlashes(node.cloudPath);
    if (const auto group = groups.find(node.id); group != groups.end()) {
        scan.filed.assign(group->second.begin(), group->second.end());
    }
    scan.children.reserve(node.children.size());
    for (const auto& child : node.children) {
        scan.children.push_back(snapshotNode(*child, groups));
    }
    return scan;
}

}  // namespace

// Observers for the included providers exist from the start; each watches only when the monitoring
// setting is on.
CloudManager::CloudManager(LibraryManager& manager) : libraryManager(manager) {
    initObservers();
}

CloudManager::~CloudManager() {
    if (rescanJob_) {
        // `rescanJob_` is reset by its end handler, so only a job still running is cancelled here.
        rescanJob_->cancel();  // its findings would go nowhere
    }
}

// Builds the provider's node under the cloud root, fills it from disk, registers its observer,
// saves, regroups the files and shows the selection; in every path shown it answers true.
bool CloudManager::addCloudProvider(CloudType type, const std::string& rootPath) {
    const std::string root = withoutTrailingSlashes(rootPath);
    FolderManager& folders = libraryManager.folderManager;
    FileManager& files = libraryManager.fileManager;
    platform::OutlineView* outline = libraryManager.folderView;
    platform::TableView* table = libraryManager.tableView;

    // The provider node's parent is the cloud root's id and its cloud path is the trimmed root,
    // which the rescans compare against.
    auto provider = std::make_shared<FolderItem>(type.label(), CloudType(CloudType::CloudRoot).id(),
                                                 type.image(), type.id(), true, root);
    // Each beginUpdates here is matched by an endUpdates further down, both only when the view
    // exists.
    if (outline != nullptr) {
        outline->beginUpdates();
    }
    if (table != nullptr) {
        table->beginUpdates();
    }
    folders.createCloudRoot(makeCloudRoot());
    if (const FolderItemPtr cloudRoot = folders.getCloudRoot()) {
        cloudRoot->children.push_back(provider);
        // An unreadable root leaves the provider node empty, but the observer below is still
        // added.
        if (const auto names = listNames(root)) {
            // Seeded with the root's identity, so a link inside the provider back to its root is
            // not followed.
            std::vector<FolderIdentity> chain;
            if (const auto self = folderIdentity(root)) {
                chain.push_back(*self);
            }
            for (const auto& name : *names) {
                if (isHidden(name)) {
                    continue;
                }
                const std::string full = root + "/" + name;
                // A path with a folder identity is walked as a folder; anything else becomes a
                // file filed directly under the provider.
                if (const auto folder = folderIdentity(full)) {
                    if (std::find(chain.begin(), chain.end(), *folder) == chain.end()) {
                        addFolderTree(*provider, full, name, chain);
                    }
                } else {
                    addRootFile(*provider, full);
                }
            }
        }
        // Also for a folder that is not there yet: it is watched once it exists.
        addCloudObserver(type, root);
    } else {
        std::cout << "No folder tree to add the cloud folder to" << std::endl;
    }
    // Saved before the files are sorted into folders and the views reloaded.
    libraryManager.save();
    files.sortIntoFolders();
    if (outline != nullptr) {
        outline->reloadData();
        outline->endUpdates();
    }
    if (table != nullptr) {
        table->endUpdates();
    }
    if (outline != nullptr) {
        // Row 0 is selected and then shown by showSelectedFolder.
        outline->selectRowIndexes({0}, false);
    }
    showSelectedFolder();
    return true;
}

void CloudManager::addRootFile(const FolderItem& provider, const std::string& path) {
    // Added without a table row: the view is regrouped and shown again once the provider
    // is in, and a posted row would arrive after that.
    if (FileItemPtr entry = makeCloudEntry(path, provider.id)) {
        (void)libraryManager.fileManager.addFile(std::move(entry));
    }
}

// Starts with an empty chain, so only links back into this subtree itself are caught.
void CloudManager::addCloudFolderAndContents(FolderItem& parent, const std::string& path,
                                             const std::string& folderName) {
    std::vector<FolderIdentity> chain;
    addFolderTree(parent, path, folderName, chain);
}

// The node is added to its parent before its folder is listed, so an unreadable folder still
// shows, just empty.
void CloudManager::addFolderTree(FolderItem& parent, const std::string& path,
                                 const std::string& name, std::vector<FolderIdentity>& chain) {
    auto node = std::make_shared<FolderItem>(name, parent.id, "folder-16");
    node->isCloudFolder = true;
    node->cloudPath = path;
    parent.children.push_back(node);
    const auto names = listNames(path);
    const auto self = folderIdentity(path);
    if (!names || !self) {
        return;
    }
    // The chain holds the identities from the walk's top down to this folder; the pop_back at the
    // end restores it for the siblings.
    chain.push_back(*self);
    for (const auto& child : *names) {
        // Hidden folders and files are left out at every depth, as the rescans do.
        if (isHidden(child)) {
            continue;
        }
        const std::string full = path + "/" + child;
        if (const auto folder = folderIdentity(full)) {
            // A link back to a folder on the way down would never end.
            if (std::find(chain.begin(), chain.end(), *folder) == chain.end()) {
                addFolderTree(*node, full, child, chain);
            }
        } else {
            // Files are filed under this node's id, with the file URL text made from the full
            // path.
            libraryManager.fileManager.addCloudFileToLibrary(full, node->id,
                                                             platform::fileUrlText(full), true);
        }
    }
    chain.pop_back();
}

// When the provider is not in the tree, or its removal fails, nothing is added and false is
// returned.
bool CloudManager::updateCloudProvider(CloudType type, const std::string& rootPath) {
    if (!removeCloudProvider(type)) {
        return false;
    }
    return addCloudProvider(type, rootPath);
}

// Removes the provider's node and row, saves, moves the selection to the parent and drops the
// observer once the node is really gone.
bool CloudManager::removeCloudProvider(CloudType type) {
    FolderManager& folders = libraryManager.folderManager;
    platform::OutlineView* outline = libraryManager.folderView;
    const FolderItemPtr node = folders.find(type.id());
    if (!node) {
        return false;
    }
    if (outline != nullptr) {
        outline->beginUpdates();
    }
    const FolderItemPtr parent = folders.find(node->parent);
    // The position among the siblings is taken before deletion, because the node is no longer
    // among them afterwards and removeItems needs that index.
    std::optional<std::size_t> index;
    if (parent) {
        const auto& siblings = parent->children;
        const auto match = std::find_if(siblings.begin(), siblings.end(),
                                        [&](const FolderItemPtr& c) { return c->id == node->id; });
        if (match != siblings.end()) {
            index = static_cast<std::size_t>(match - siblings.begin());
        }
    }
    // The model first: the row goes only when the folder really went.
    const bool removed = libraryManager.deleteFolder(*node);
    if (!removed) {
        warningAlert("Could not delete folder");
    } else {
        if (outline != nullptr && parent) {
            if (index) {
                outline->removeItems({*index}, parent.get(), platform::OutlineAnimation::slideLeft);
            }
            outline->reloadItem(parent.get(), false);
        }
        // Saved only when the folder was really deleted.
        libraryManager.save();
    }
    // The parent is selected whether or not the deletion worked; a negative row becomes row 0.
    if (outline != nullptr && parent) {
        const int row = folders.currentIndexOf(*parent, true);
        outline->selectRowIndexes({static_cast<std::size_t>(std::max(row, 0))}, false);
    }
    if (outline != nullptr) {
        outline->endUpdates();
    }
    libraryManager.fileManager.sortIntoFolders();
    if (removed) {
        // The observer stays while the node stays, so a failed removal keeps watching that folder.
        removeCloudObserver(type);
    }
    showSelectedFolder();
    return removed;
}

// Makes the selected folder current, builds the shown list for it, reloads the table and refreshes
// the status; with no selection nothing changes.
void CloudManager::showSelectedFolder() {
    FolderManager& folders = libraryManager.folderManager;
    const FolderItemPtr folder = folders.getSelectedFolder(true);
    if (!folder) {
        return;
    }
    folders.setCurrent(folder);
    libraryManager.fileManager.shown.setView(folder->id);
    if (libraryManager.tableView != nullptr) {
        libraryManager.tableView->reloadData();
    }
    if (parentView != nullptr) {
        parentView->updateStatus();
    }
}

// The parent view's state wins; without one, only a rescan in progress makes the state anything
// but idle.
CurrentProcess CloudManager::currentState() const {
    if (parentView != nullptr) {
        return parentView->currentState();
    }
    return refreshing_ ? CurrentProcess::refreshingCloud : CurrentProcess::idel;
}

// Copies the cloud tree with each node's filed entries, and the library's entry list, for the
// background planner.
CloudSnapshot CloudManager::takeSnapshot() const {
    CloudSnapshot snapshot;
    const FileManager& files = libraryManager.fileManager;
    if (const FolderItemPtr cloudRoot = libraryManager.folderManager.getCloudRoot()) {
        for (const auto& provider : cloudRoot->children) {
            snapshot.providers.push_back(snapshotNode(*provider, files.libraryFolder));
        }
    }
    // Plain pointers: a million shared ones would cost the window a tenth of a second.
    LibraryList::Pinned pinned = files.library.pinned();
    // The pin is moved into the snapshot next to the plain entry pointers, so it lasts as long as
    // the snapshot that reads them.
    snapshot.entries = pinned.entries;
    snapshot.pin = std::move(pinned.pin);
    return snapshot;
}

// Starts one rescan: a second call while `refreshing_` is set does nothing.
void CloudManager::refreshCloudFolderAndContents() {
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    if (parentView != nullptr) {
        parentView->setCurrentState(CurrentProcess::refreshingCloud);
        parentView->showProgress("Refreshing Cloud...");
    }
    CloudSnapshot taken = takeSnapshot();
    // The folders seen changing become the folders whose sizes are compared; the all-sizes flag is
    // consumed here and set again only by a later check.
    taken.sizesIn = {detectedChanges.begin(), detectedChanges.end()};
    taken.allSizes = allSizesDue_;
    allSizesDue_ = false;
    // Changes seen from here on may be missed by this scan, so they start the next one.
    clearDetectedChanges();
    auto snapshot = std::make_shared<const CloudSnapshot>(std::move(taken));
    auto plan = std::make_shared<CloudPlan>();
    // The first function runs on a background worker; the second gets the job's end, on the main
    // thread since it touches the tree and `rescanJob_`.
    rescanJob_ = platform::BackgroundJob::start(
        "Refreshing the cloud folders",
        platform::Dispatch::global(platform::QualityOfService::background),
        [snapshot, plan](const platform::CancelToken& cancel) {
            *plan = planCloudRescan(*snapshot);
            // A cancel after planning skips making the entries; the end handler then sees an
            // unfinished end and abandons the rescan.
            if (cancel.cancelled()) {
                return;
            }
            // The entries are made here, each with its size read and its id drawn, so the
            // main thread only files them.
            makeCloudEntries(*plan);
        },
        [this, snapshot, plan, alive = std::weak_ptr<bool>(alive_)](const platform::JobEnd& end) {
            // The manager may be gone by now; `alive_` dies with it, so the lock fails and nothing
            // is touched.
            if (!alive.lock()) {
                return;
            }
            // Reset first, so the destructor never cancels a job that has already ended.
            rescanJob_.reset();
            if (end.how != platform::JobEnd::How::finished) {
                abandonRescan(*snapshot, end);
                return;
            }
            auto applying = std::make_shared<Applying>();
            applying->plan = plan;
            applyFolders(*applying);
            // Folders are applied in one step, before any file, so files planned under new folders
            // find their nodes.
            applyNextFiles(applying);
        });
}

// Puts the scan's folders back through addDetectedFolder, which drops repeats, so folders
// {"/a","/b"} are rescanned at the next idle check.
void CloudManager::abandonRescan(const CloudSnapshot& snapshot, const platform::JobEnd& end) {
    // What this scan was to look at is due again, so the next check rescans it.
    for (const auto& folder : snapshot.sizesIn) {
        addDetectedFolder(folder);
    }
    // OR-ed, so a full size comparison asked for meanwhile is not lost.
    allSizesDue_ = allSizesDue_ || snapshot.allSizes;
    endRefreshing();
    if (end.failed()) {
        std::cout << "Could not refresh the cloud folders: "
                  << (end.failure.empty() ? std::string("unknown error") : end.failure)
                  << std::endl;
    }
}

// Lets the timer start a rescan again, and puts the window back to idle.
void CloudManager::endRefreshing() {
    refreshing_ = false;
    if (parentView != nullptr) {
        parentView->setCurrentState(CurrentProcess::idel);
        parentView->stopProgress();
        parentView->updateStatus();
    }
}

namespace {

// Rebuilt at each main-queue step because the tree may change between steps; a tree without a
// cloud root gives an empty map.
std::unordered_map<std::string, FolderItemPtr> cloudNodes(const FolderManager& folders) {
    std::unordered_map<std::string, FolderItemPtr> nodes;
    if (const FolderItemPtr cloudRoot = folders.getCloudRoot()) {
        indexTree(cloudRoot, nodes);
    }
    return nodes;
}

}  // namespace

// A planned folder whose parent was found already present is redirected through `sameAs`; a
// planned parent is only found if it came earlier in `newFolders`.
void CloudManager::applyFolders(Applying& applying) {
    FolderManager& folders = libraryManager.folderManager;
    // Everything is looked up afresh: the tree and the lists may have changed meanwhile.
    auto nodes = cloudNodes(folders);
    for (const auto& planned : applying.plan->newFolders) {
        const auto renamed = applying.sameAs.find(planned.parentId);
        const auto found =
            nodes.find(renamed == applying.sameAs.end() ? planned.parentId : renamed->second);
        // A parent that has vanished since the snapshot is skipped, and so are planned folders
        // below it, whose parent id then matches no node.
        if (found == nodes.end()) {
            continue;
        }
        const FolderItemPtr& parent = found->second;
        const auto& siblings = parent->children;
        const auto existing =
            std::find_if(siblings.begin(), siblings.end(),
                         [&](const FolderItemPtr& c) { return c->cloudPath == planned.path; });
        // A sibling with the same cloud path stands for this folder, so no node is made and its
        // planned id maps to the one there.
        if (existing != siblings.end()) {
            applying.sameAs[planned.id] = (*existing)->id;
            continue;
        }
        // The node keeps the planned id, so files and subfolders planned under that id find it.
        auto node = std::make_shared<FolderItem>(planned.name, parent->id, "folder-16", planned.id,
                                                 true, planned.path);
        (void)folders.addFolder(*parent, node);
        applying.changed = true;
        nodes[node->id] = node;
        if (std::find(applying.toReload.begin(), applying.toReload.end(), parent->id) ==
            applying.toReload.end()) {
            applying.toReload.push_back(parent->id);
        }
    }
}

// Files `applySlice` at a time per main-queue step: with 2500 planned files and a slice of 1000,
// three steps handle 1000, 1000 and 500.
void CloudManager::applyNextFiles(const std::shared_ptr<Applying>& applying) {
    FileManager& files = libraryManager.fileManager;
    const auto nodes = cloudNodes(libraryManager.folderManager);
    const auto& planned = applying->plan->newFiles;
    const std::size_t end = std::min(planned.size(), applying->nextFile + applySlice);
    for (; applying->nextFile < end; ++applying->nextFile) {
        const auto& file = planned[applying->nextFile];
        const auto renamed = applying->sameAs.find(file.parentId);
        const auto found =
            nodes.find(renamed == applying->sameAs.end() ? file.parentId : renamed->second);
        // Skipped when the parent folder is gone or the worker made no entry for the file.
        if (found == nodes.end() || !file.entry) {
            continue;
        }
        const FolderItem& parent = *found->second;
        // A parent's known names are built lazily from its group, counting only entries whose file
        // path is that folder's path, once per rescan.
        const auto [names, made] = applying->known.try_emplace(parent.id);
        if (made) {
            const std::string path = withoutTrailingSlashes(parent.cloudPath);
            if (const auto group = files.libraryFolder.find(parent.id);
                group != files.libraryFolder.end()) {
                for (const auto& entry : group->second) {
                    if (withoutTrailingSlashes(entry->filePath) == path) {
                        names->second.insert(entry->fileName);
                    }
                }
            }
        }
        // A name already filed, or planned twice, is not added again.
        if (!names->second.insert(file.entry->fileName).second) {
            continue;
        }
        // Filed under the node that stands for its folder now, and in that node's group, so
        // the next scan knows it.
        file.entry->folder = parent.id;
        files.library.push_back(file.entry);
        files.libraryFolder[parent.id].push_back(file.entry);
        applying->changed = true;
    }
    // When files remain, the rest are scheduled for later main-queue steps and the finish waits
    // until the last slice.
    if (applying->nextFile < planned.size()) {
        // The rest in later steps, so the window answers in between.
        platform::Dispatch::main().async([this, applying, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) {
                applyNextFiles(applying);
            }
        });
        return;
    }
    finishApplying(*applying);
}

// Deletes planned folders, removes missing entries, updates sizes, reloads the touched rows, shows
// the folder again and saves when anything changed, then ends the refresh.
void CloudManager::finishApplying(Applying& applying) {
    FolderManager& folders = libraryManager.folderManager;
    FileManager& files = libraryManager.fileManager;
    const CloudPlan& plan = *applying.plan;
    auto nodes = cloudNodes(folders);
    bool changed = applying.changed;

    for (const auto& id : plan.foldersToDelete) {
        const auto found = nodes.find(id);
        const FolderItemPtr node = found == nodes.end() ? nullptr : found->second;
        const auto up = node ? nodes.find(node->parent) : nodes.end();
        // A folder is deleted only when its parent node is still known and the deletion succeeds;
        // otherwise it is skipped without counting as a change.
        if (up == nodes.end() || !folders.deleteFolder(*up->second, *node)) {
            continue;
        }
        changed = true;
        std::vector<FolderItemPtr> below;
        // Its descendants leave the lookup map as well, so later ids below a deleted folder find
        // nothing.
        folders.getAllChildren(*node, below);
        for (const auto& gone : below) {
            nodes.erase(gone->id);
        }
        nodes.erase(node->id);
        if (std::find(applying.toReload.begin(), applying.toReload.end(), up->first) ==
            applying.toReload.end()) {
            applying.toReload.push_back(up->first);
        }
    }

    if (!plan.missingEntries.empty()) {
        changed = true;
        const std::unordered_set<std::string> gone(plan.missingEntries.begin(),
                                                   plan.missingEntries.end());
        // Entries are matched by id, not by pointer.
        const auto isGone = [&](const FileItemPtr& entry) { return gone.contains(entry->id); };
        // By id from every list that holds entries, or a file that comes back would still
        // count as known in its folder's group and never be added again.
        std::unordered_set<std::string> groups;
        // The groups to clean are collected before the erase, while the gone entries can still
        // tell their folder.
        for (const auto& entry : files.library) {
            if (isGone(entry)) {
                groups.insert(entry->folder);
            }
        }
        (void)files.library.eraseIf(isGone);
        for (const auto& id : groups) {
            if (const auto group = files.libraryFolder.find(id);
                group != files.libraryFolder.end()) {
                std::erase_if(group->second, isGone);
            }
        }
    }

    for (const auto& resized : plan.resized) {
        if (FileItem* entry = files.library.findId(resized.id);
            entry != nullptr && entry->size != resized.size) {
            // Each size is set while the object from changingEntries() is held; sizes already
            // equal are left alone and count as no change.
            const auto changing = files.library.changingEntries();
            entry->size = resized.size;
            changed = true;
        }
    }

    if (platform::OutlineView* outline = libraryManager.folderView) {
        for (const auto& id : applying.toReload) {
            // Only parents still present are reloaded; a deleted parent's id is skipped.
            if (const auto node = nodes.find(id); node != nodes.end()) {
                outline->reloadItem(node->second.get(), true);
            }
        }
    }
    // The shown folder is built again from the library, so new and vanished files show at
    // once wherever they belong (a cloud folder, Home's cloud root, Encrypted), the search
    // and the selected entries kept.
    if (changed) {
        files.shown.showAgainAndReload(true);
    }
    endRefreshing();
    // A rescan that found nothing new writes nothing.
    if (changed) {
        libraryManager.save();
    }
    // The plan and the names looked at may hold a hundred thousand entries: a worker frees
    // them, not a step of the window.
    platform::Dispatch::global(platform::QualityOfService::background)
        .async([plan = std::move(applying.plan), known = std::move(applying.known)]() mutable {
            known.clear();
            plan.reset();
        });
}

// Change detection.

void CloudManager::addDetectedChange(const std::string& path) {
    // A system file's event is ignored; otherwise its parent folder is recorded: "/c/x/file.txt"
    // records "/c/x".
    const std::string name = platform::lastPathComponent(path);
    if (FileManager::isSystemName(name)) {
        return;
    }
    addDetectedFolder(platform::deletingLastPathComponent(path));
}

void CloudManager::addDetectedFolder(std::string folder) {
    // When the set and the list differ in size, the set is rebuilt from the list, so a list
    // changed elsewhere stays in step.
    if (detectedSet_.size() != detectedChanges.size()) {
        detectedSet_ = {detectedChanges.begin(), detectedChanges.end()};
    }
    // A repeat is not added, so the list keeps first-seen order with no repeats.
    if (detectedSet_.insert(folder).second) {
        detectedChanges.push_back(std::move(folder));
    }
}

void CloudManager::clearDetectedChanges() {
    detectedChanges.clear();
    detectedSet_.clear();
}

// Any earlier timer is invalidated first, so only one repeating check runs.
void CloudManager::startObserverTimer() {
    if (actionNewCloudItemsTimer) {
        actionNewCloudItemsTimer->invalidate();
    }
    actionNewCloudItemsTimer = platform::TimerScheduler::main().scheduleRepeating(
        checkIntervalInUse(), [this] { actionDetectedChanges(); });
}

// Pending changes are forgotten as well, so a restart does not rescan for changes seen before the
// stop.
void CloudManager::stopObserverTimer() {
    clearDetectedChanges();
    if (actionNewCloudItemsTimer) {
        actionNewCloudItemsTimer->invalidate();
        actionNewCloudItemsTimer.reset();
    }
}

// The watches are checked at every tick; a rescan starts only when idle and some folder is
// pending.
void CloudManager::actionDetectedChanges() {
    checkWatches();
    if (currentState() == CurrentProcess::idel && !detectedChanges.empty()) {
        refreshCloudFolderAndContents();
    }
}

// For each wanted observer whose watch came back, missed some folders, or could not be set on a
// folder that exists, the whole provider is due for a rescan with every size compared.
void CloudManager::checkWatches() {
    std::size_t overLimit = 0;
    for (const auto& observer : cloudObservers) {
        if (!observer->wanted()) {
            continue;
        }
        const std::string& root = observer->cloudPath();
        // A change "in" the provider folder: the rescan then compares all of it.
        const auto rescanDue = [&] {
            // The made-up child name makes addDetectedChange record the provider's root folder
            // itself.
            addDetectedChange(joinedPath(root, "-"));
            allSizesDue_ = true;
        };
        if (observer->watchAgainWhenBack()) {
            rescanDue();
        }
        if (const std::size_t missed = observer->foldersNotWatched(); missed > 0) {
            overLimit += missed;
            rescanDue();
        } else if (!observer->watching() && folderIdentity(root)) {
            rescanDue();  // there, but no watch could be set on it at all
        }
    }
    // Told once for the manager's life, however many later checks find folders over the limit.
    if (overLimit > 0 && !toldWatchLimit_) {
        toldWatchLimit_ = true;
        // Told from a later main-queue step: the check (and the rescan it starts) runs to its
        // end first, and the next checks go on while the alert stands.
        platform::Dispatch::main().async([overLimit] {
            warningAlert(
                "Some of your cloud folders are not watched",
                folderCount(overLimit) +
                    " in your cloud folders could not be watched for changes, because this "
                    "computer's limit of watched folders is reached. Changes in them still "
                    "show, only later: Morvane 2 Riravevovavi looks at them every 15 "
                    "seconds.\n\nTo watch every folder, raise the system setting "
                    "fs.inotify.max_user_watches (for example to 524288), or ask your "
                    "administrator to.");
        });
    }
    const std::string text = watchingText();
    // The status is refreshed only when the watching text changed, not at every tick.
    if (text != watchingShown_) {
        watchingShown_ = text;
        if (parentView != nullptr) {
            parentView->updateStatus();
        }
    }
}

// Empty when monitoring is off; otherwise parts joined by ". ", for example watched {A} and
// missing {B} give "Watching A. B folder is missing: shown as last seen".
std::string CloudManager::watchingText() const {
    if (!Settings::instance().MonitorCloudFolders()) {
        return {};
    }
    std::vector<std::string> watched;
    std::vector<std::string> missing;
    std::vector<std::string> unwatched;
    std::size_t overLimit = 0;
    for (const auto& observer : cloudObservers) {
        if (!observer->wanted()) {
            continue;
        }
        const std::string label = observer->cloudType().label();
        if (observer->watching()) {
            watched.push_back(label);
            overLimit += observer->foldersNotWatched();
        } else if (!folderIdentity(observer->cloudPath())) {
            missing.push_back(label);
        } else {
            unwatched.push_back(label);
        }
    }
    std::vector<std::string> parts;
    if (!watched.empty()) {
        // When every wanted provider is watched, a general wording replaces the list of names.
        parts.push_back(missing.empty() && unwatched.empty() ? "Watching your cloud folders"
                                                             : "Watching " + listed(watched));
    }
    if (overLimit > 0) {
        parts.push_back(folderCount(overLimit) + " looked at every 15 seconds");
    }
    if (!missing.empty()) {
        parts.push_back(listed(missing) + (missing.size() == 1 ? " folder is" : " folders are") +
                        " missing: shown as last seen");
    }
    if (!unwatched.empty()) {
        parts.push_back("Not watching " + listed(unwatched) + ": looked at every 15 seconds");
    }
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ". ") + part;
    }
    return text;
}

void CloudManager::removeCloudObserver(CloudType type) {
    // Only the first observer of this type is paused and removed.
    const auto match = std::find_if(
        cloudObservers.begin(), cloudObservers.end(),
        [&](const auto& observer) { return observer->cloudType().rawValue() == type.rawValue(); });
    if (match != cloudObservers.end()) {
        (*match)->pause();
        cloudObservers.erase(match);
    }
}

// The observer reports to this manager, and starts watching only when monitoring is on.
void CloudManager::addCloudObserver(CloudType type, const std::string& cloudPath) {
    auto observer = std::make_unique<CloudObserver>(type, withoutTrailingSlashes(cloudPath));
    observer->setDelegate(this);
    CloudObserver& added = *cloudObservers.emplace_back(std::move(observer));
    if (Settings::instance().MonitorCloudFolders()) {
        added.watch();
    }
}

void CloudManager::initObservers() {
    for (const CloudType type : kProviders) {
        if (type.included()) {
            addCloudObserver(type, type.cloudPath());
        }
    }
}

bool CloudManager::observingCloudFolders() const {
    const Settings& settings = Settings::instance();
    return settings.MonitorCloudFolders() &&
           (settings.DropboxIncluded() || settings.DropboxBusnessIncluded() ||
            settings.iCloudIncluded() || settings.GoogleDriveIncluded());
}

// Every observer is told to watch, whatever the monitoring setting, and the check timer starts.
void CloudManager::startObservers() {
    for (const auto& observer : cloudObservers) {
        observer->watch();
    }
    startObserverTimer();
}

// Pauses every observer and stops the timer, which also forgets the pending changes.
void CloudManager::stopObservers() {
    for (const auto& observer : cloudObservers) {
        observer->pause();
    }
    stopObserverTimer();
}

void CloudManager::cloudFolderDidChange(const FileEvent& event) {
    cloudFolderBatchDidChange({event});
}

void CloudManager::cloudFolderBatchDidChange(const std::vector<FileEvent>& events) {
    // One filter per batch, so each changed folder is resolved once however many events the batch
    // holds.
    OwnFolderFilter ownFolder;
    for (const auto& event : events) {
        if (!FileManager::isSystemName(platform::lastPathComponent(event.eventPath)) &&
            !ownFolder.contains(event.eventPath)) {
            addDetectedChange(event.eventPath);
        }
    }
}

}  // namespace m2
