#include "app/library/CloudObserver.h"

#include <sys/stat.h>

#include <vector>

namespace m2 {

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return FolderIdentity{info.st_dev, info.st_ino};
}

CloudObserver::CloudObserver(CloudType cloudType, const std::string& cloudPath,
                             platform::FileEventService& service)
    : folderWatcher_(std::make_unique<FolderWatcher>(std::vector<std::string>{cloudPath}, service)),
      cloudType_(cloudType),
      cloudPath_(cloudPath) {}

void CloudObserver::watch() {
    wanted_ = true;
    const bool wasWatching = folderWatcher_->state() == FolderWatcher::State::Watching;
    folderWatcher_->resume();
    folderWatcher_->watch([this](const std::vector<FileEvent>& events) {
        using namespace platform::FileEventFlag;
        for (const auto& event : events) {
            // The watched folder itself moved, went or was unmounted: its path may lead to
            // another folder from now on, or to none.
            if (event.eventPath == cloudPath_ &&
                (event.eventFlag & (itemRemoved | itemRenamed | unmount)) != 0) {
                folderLeft_ = true;
            }
        }
        if (delegate_ != nullptr) {
            delegate_->cloudFolderBatchDidChange(events);
        }
    });
    if (!wasWatching) {
        started();
    }
}

void CloudObserver::pause() {
    wanted_ = false;
    folderWatcher_->pause();
}

void CloudObserver::resume() {
    wanted_ = true;
    const bool wasWatching = folderWatcher_->state() == FolderWatcher::State::Watching;
    folderWatcher_->resume();
    if (!wasWatching) {
        started();
    }
}

// A stream that has just started watches the folder at the path now.
void CloudObserver::started() {
    if (folderWatcher_->state() == FolderWatcher::State::Watching) {
        watchedFolder_ = folderIdentity(cloudPath_);
        folderLeft_ = false;
    }
}

bool CloudObserver::watching() const {
    return folderWatcher_->state() == FolderWatcher::State::Watching && !folderLeft_ &&
           watchedFolder_.has_value();
}

bool CloudObserver::watchAgainWhenBack() {
    if (!wanted_) {
        return false;
    }
    const auto now = folderIdentity(cloudPath_);
    if (!now || (watching() && watchedFolder_ == now)) {
        return false;
    }
    // A fresh stream: the old one watches a folder that is elsewhere now, or nothing.
    folderWatcher_->setWatchingPaths(std::nullopt);
    folderWatcher_->setWatchingPaths(std::vector<std::string>{cloudPath_});
    watch();
    return watching();
}

std::size_t CloudObserver::foldersNotWatched() const {
    const platform::FileEventStream* stream = folderWatcher_->stream();
    return stream != nullptr && watching() ? stream->foldersNotWatched() : 0;
}

}  // namespace m2
