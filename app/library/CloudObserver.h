#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/CloudType.h"
#include "app/library/FileEvent.h"
#include "app/library/FolderWatcher.h"
#include "platform/FileEvents.h"

namespace m2 {

// A folder's device and inode: which folder is at a path, whatever its name.
struct FolderIdentity {
    dev_t device;
    ino_t inode;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The folder at `path` (links followed); none when there is no folder there.
[[nodiscard]] std::optional<FolderIdentity> folderIdentity(const std::string& path);

// Receives every file-system change seen below a cloud provider's folder.
class CloudDelegate {
  public:
    virtual ~CloudDelegate() = default;
    virtual void cloudFolderDidChange(const FileEvent& event) = 0;
    // One delivered batch; by default each event in turn.
    virtual void cloudFolderBatchDidChange(const std::vector<FileEvent>& events) {
        for (const auto& event : events) {
            cloudFolderDidChange(event);
        }
    }
};

// Watches one provider's root folder and hands each change to its delegate. Main thread
// only; destroying it ends the watching, and no change is delivered afterwards.
class CloudObserver {
  public:
    // Nothing is watched until watch().
    CloudObserver(CloudType cloudType, const std::string& cloudPath,
                  platform::FileEventService& service = platform::FileEventService::shared());
    CloudObserver(const CloudObserver&) = delete;
    CloudObserver& operator=(const CloudObserver&) = delete;

    [[nodiscard]] FolderWatcher& folderWatcher() { return *folderWatcher_; }
    [[nodiscard]] const FolderWatcher& folderWatcher() const { return *folderWatcher_; }
    [[nodiscard]] CloudType cloudType() const { return cloudType_; }
    void setCloudType(CloudType type) { cloudType_ = type; }
    // Not owned: the delegate owns its observers.
    [[nodiscard]] CloudDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudDelegate* delegate) { delegate_ = delegate; }

    // Starts watching, or resumes a paused watch; a running watch keeps its stream, so each
    // change still arrives once.
    void watch();
    void pause();
    void resume();

    // The provider's folder, without trailing slashes.
    [[nodiscard]] const std::string& cloudPath() const { return cloudPath_; }
    // Watching is wanted (watch or resume called, and not paused since).
    [[nodiscard]] bool wanted() const { return wanted_; }
    // The stream runs (it has not ended on an error) over the folder that was at the path
    // when it started, and that folder has not been moved or removed since.
    [[nodiscard]] bool watching() const;
    // While watching is wanted: when the folder is at its path again (back from a move,
    // made again, replaced, or made after the start) and not watched, watches it afresh.
    // True when it did, so what it holds now is to be rescanned.
    bool watchAgainWhenBack();
    // Folders below the provider's folder that the system's limit of watches left unwatched.
    [[nodiscard]] std::size_t foldersNotWatched() const;

  private:
    void started();

    std::unique_ptr<FolderWatcher> folderWatcher_;
    CloudType cloudType_;
    CloudDelegate* delegate_ = nullptr;
    std::string cloudPath_;
    std::optional<FolderIdentity> watchedFolder_;
    bool folderLeft_ = false;
    bool wanted_ = false;
};

}  // namespace m2
