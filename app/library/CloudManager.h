#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/library/CloudObserver.h"
#include "app/library/CloudScan.h"
#include "app/library/CloudType.h"
#include "app/library/FileEvent.h"
#include "app/library/FolderItem.h"
#include "app/library/LibraryManager.h"
#include "app/library/MainViewServices.h"
#include "platform/BackgroundJob.h"
#include "platform/Timer.h"

namespace m2 {

// Shows the folder of every included cloud provider as a subtree of the library: a "Cloud"
// root, a node per provider and per sub-folder, and a library entry per file. It watches
// the provider folders and, every 15 seconds while changes are pending and nothing else
// runs, rescans them in the background. Main thread only; the rescan reads the disk on a
// background queue and changes the models in one main-queue step.
class CloudManager final : public CloudDelegate {
  public:
    inline static constexpr std::chrono::milliseconds checkInterval{15000};
    // New entries filed per main-queue step when a rescan's findings are applied.
    inline static constexpr std::size_t applySlice = 5000;

    // Makes an observer for every included provider (watching when monitoring is on).
    explicit CloudManager(LibraryManager& libraryManager);
    ~CloudManager() override;
    CloudManager(const CloudManager&) = delete;
    CloudManager& operator=(const CloudManager&) = delete;

    LibraryManager& libraryManager;
    std::vector<std::unique_ptr<CloudObserver>> cloudObservers;
    // Folders in which changes were seen and not yet rescanned; no repeats.
    std::vector<std::string> detectedChanges;
    // The running 15-second check; none while stopped.
    std::unique_ptr<platform::Timer> actionNewCloudItemsTimer;
    // The main view: its process state and progress panel. Not owned; set right after
    // construction.
    MainViewServices* parentView = nullptr;

    // Adds the provider's node, its folders and files, and its observer; saves. Always true.
    bool addCloudProvider(CloudType type, const std::string& rootPath);
    // Replaces the provider's subtree with one read from `rootPath`; false, adding nothing,
    // when the provider is not in the tree or cannot be removed.
    bool updateCloudProvider(CloudType type, const std::string& rootPath);
    // Removes the provider's node, its subtree and their entries, and drops its observer;
    // false when it is not in the tree or the tree refuses (after an alert).
    bool removeCloudProvider(CloudType type);
    // Starts a rescan of every provider folder and returns at once; nothing when one runs.
    void refreshCloudFolderAndContents();
    // Adds a node for the folder at `path` under `parent`, and everything below it.
    void addCloudFolderAndContents(FolderItem& parent, const std::string& path,
                                   const std::string& folderName);
    // A rescan is between its start and its final main-queue step.
    [[nodiscard]] bool isRefreshing() const { return refreshing_; }

    // Change detection.
    void addDetectedChange(const std::string& path);
    void clearDetectedChanges();
    // Replaces a running check with a new one.
    void startObserverTimer();
    void stopObserverTimer();
    // The check: watches folders that are back again, then rescans when changes are pending
    // and no process runs.
    void actionDetectedChanges();
    // Watches again every provider folder that is back at its path or whose watch ended on
    // an error, tells the user once (from a later main-queue step, so no check waits on the
    // alert) when the system's limit of watches leaves folders unwatched, and makes those
    // folders due for a rescan at every check; refreshes the status when what is watched
    // changed.
    void checkWatches();
    // The status line about watching, in the user's words; empty when nothing is to be
    // watched.
    [[nodiscard]] std::string watchingText() const;
    void removeCloudObserver(CloudType type);
    void addCloudObserver(CloudType type, const std::string& cloudPath);
    void initObservers();
    [[nodiscard]] bool observingCloudFolders() const;
    void startObservers();
    void stopObservers();
    void cloudFolderDidChange(const FileEvent& event) override;
    void cloudFolderBatchDidChange(const std::vector<FileEvent>& events) override;

  private:
    struct Applying;
    void addFolderTree(FolderItem& parent, const std::string& path, const std::string& name,
                       std::vector<FolderIdentity>& chain);
    void addRootFile(const FolderItem& provider, const std::string& path);
    [[nodiscard]] CloudSnapshot takeSnapshot() const;
    // Applies a plan in main-queue steps: its folders, its new entries a slice at a time,
    // then what is gone or changed, and the save.
    void applyFolders(Applying& applying);
    void applyNextFiles(const std::shared_ptr<Applying>& applying);
    void finishApplying(Applying& applying);
    // A rescan that was cancelled or threw: nothing is applied and what it was to look at is
    // due again; a failure is told.
    void abandonRescan(const CloudSnapshot& snapshot, const platform::JobEnd& end);
    // Idel again, the progress stopped and the status shown.
    void endRefreshing();
    // Records a folder as changed, once.
    void addDetectedFolder(std::string folder);
    // Shows the folder of the outline's selected row again, after the shown list was
    // emptied by regrouping.
    void showSelectedFolder();
    [[nodiscard]] CurrentProcess currentState() const;

    bool refreshing_ = false;
    // The running rescan's work, until its last step.
    std::shared_ptr<platform::BackgroundJob> rescanJob_;
    // The folders of detectedChanges, for a quick look-up.
    std::unordered_set<std::string> detectedSet_;
    bool toldWatchLimit_ = false;
    // The next rescan reads the size of every known file, not only where changes were seen:
    // at the first, and after folders went unwatched for a while.
    bool allSizesDue_ = true;
    std::string watchingShown_;
    // Work posted to the main queue checks this before touching the manager.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace m2
