#include "platform/FileEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/Installed.h"
#include "platform/RunLoop.h"

namespace m2::platform {

namespace fs = std::filesystem;

std::uint32_t eventFlagsForInotifyMask(std::uint32_t mask, bool isSymlink) noexcept {
    using namespace FileEventFlag;
    if ((mask & IN_Q_OVERFLOW) != 0) {
        return mustScanSubDirs | kernelDropped;
    }
    if ((mask & IN_UNMOUNT) != 0) {
        return unmount;
    }
    std::uint32_t flags = 0;
    if ((mask & IN_CREATE) != 0) {
        flags |= itemCreated;
    }
    if ((mask & (IN_DELETE | IN_DELETE_SELF)) != 0) {
        flags |= itemRemoved;
    }
    if ((mask & IN_ATTRIB) != 0) {
        flags |= itemInodeMetaMod;
    }
    if ((mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) != 0) {
        flags |= itemRenamed;
    }
    if ((mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0) {
        flags |= itemModified;
    }
    if (flags == 0) {
        return 0;
    }
    if (isSymlink) {
        return flags | itemIsSymlink;
    }
    return flags | ((mask & IN_ISDIR) != 0 ? itemIsDir : itemIsFile);
}

namespace {

std::atomic<std::uint64_t> g_lastEventId{0};

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_EXCL_UNLINK;

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool isSymlinkAt(const std::string& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

bool isBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The watches of one stream: the inotify instance, which directory each watch descriptor
// stands for, and the folders the system's limit leaves out. One thread at a time owns it:
// the caller while the stream is stopped, the stream's worker while it runs.
class WatchTree {
  public:
    explicit WatchTree(std::vector<std::string> roots) : roots_(std::move(roots)) {}

    // Makes the inotify instance and the watches; false when no folder could be watched.
    bool open();
    void close() {
        fd_.reset();
        broken_ = false;
        pathOfWatch_.clear();
        watchOfPath_.clear();
        movedDirs_.clear();
        overLimit_.clear();
        publishCounts();
    }
    [[nodiscard]] bool isOpen() const { return fd_.valid(); }
    [[nodiscard]] int fd() const { return fd_.get(); }

    // Reads the events queued now, until about `most` changes are found, and answers them,
    // the watches brought up to date. A walk in progress ends early once `stopping` is set.
    [[nodiscard]] std::vector<FileEventRecord> drain(std::size_t most);

    // Readable from any thread.
    [[nodiscard]] std::size_t watchCount() const { return watched_.load(); }
    [[nodiscard]] std::size_t foldersNotWatched() const { return unwatched_.load(); }
    // A read of the instance failed (other than for want of events): it reports no more.
    [[nodiscard]] bool broken() const { return broken_; }
    std::atomic<bool> stopping{false};

  private:
    [[nodiscard]] bool isRoot(const std::string& path) const {
        for (const auto& root : roots_) {
            if (root == path) {
                return true;
            }
        }
        return false;
    }
    void publishCounts() {
        watched_.store(pathOfWatch_.size());
        unwatched_.store(overLimit_.size());
    }

    // The watch descriptor; -1 when the folder cannot be watched, with `overLimit` set when
    // the system's limit of watches is the reason.
    int addWatch(const std::string& path, bool root, bool& overLimit);
    void remember(int wd, const std::string& path);
    void forget(int wd);
    void addTree(const std::string& top, std::vector<FileEventRecord>* created,
                 std::set<int>& seen);
    [[nodiscard]] std::vector<std::pair<std::string, int>> watchesOfTree(
        const std::string& top) const;
    void dropTree(const std::string& top);
    void renameTree(const std::string& from, const std::string& to);
    void rewatchAll();
    void handle(const inotify_event& event, std::vector<FileEventRecord>& batch);

    std::vector<std::string> roots_;
    UniqueFd fd_;
    std::unordered_map<int, std::string> pathOfWatch_;
    std::map<std::string, int> watchOfPath_;
    std::unordered_map<std::uint32_t, std::string> movedDirs_;  // by cookie, this drain only
    bool toldWatchLimit_ = false;
    std::set<std::string> overLimit_;  // folders left unwatched by the system's limit
    std::atomic<std::size_t> watched_{0};
    std::atomic<std::size_t> unwatched_{0};
    bool broken_ = false;
};

void emit(std::vector<FileEventRecord>& batch, const std::string& path, std::uint32_t flags) {
    if (flags == 0) {
        return;
    }
    // A file being written sends one event per write; adjacent repeats say nothing new.
    if (!batch.empty() && batch.back().path == path && batch.back().flags == flags) {
        return;
    }
    batch.push_back({path, flags, ++g_lastEventId});
}

UniqueFd makeEventFd() {
    return UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

void wake(const UniqueFd& fd) {
    const std::uint64_t one = 1;
    while (::write(fd.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Reads the events of a running stream and walks the folders that arrive, on a thread of its
// own, so a large tree moved in never holds up the main loop. What it finds waits, in order,
// for the main loop to take it. Once much is waiting it reads no more: the events queue in the
// kernel, whose overflow asks for a rescan, as when the main loop read them itself.
class StreamWorker {
  public:
    explicit StreamWorker(WatchTree& tree) : tree_(tree) {
        if (!stopFd_ || !readyFd_) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        thread_ = std::thread([this] { run(); });
    }
    ~StreamWorker() {
        {
            const std::lock_guard lock(mutex_);
            tree_.stopping.store(true);
        }
        taken_.notify_one();
        wake(stopFd_);
        thread_.join();
        tree_.stopping.store(false);  // the walks of the caller run to the end
    }
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    // Readable on the main loop while changes wait.
    [[nodiscard]] int readyFd() const { return readyFd_.get(); }
    // The thread ended on an error, not because the stream stopped.
    [[nodiscard]] bool hasEnded() const { return ended_.load(); }

    // Every change waiting, as one batch.
    [[nodiscard]] std::vector<FileEventRecord> take() {
        std::uint64_t count = 0;
        while (::read(readyFd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::vector<FileEventRecord> batch;
        {
            const std::lock_guard lock(mutex_);
            batch.swap(finished_);
        }
        taken_.notify_one();
        return batch;
    }

  private:
    void run() {
        try {
            while (waitForRoom()) {
                pollfd fds[] = {{stopFd_.get(), POLLIN, 0}, {tree_.fd(), POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    std::cout << "Unable to watch folders: " << std::strerror(errno) << '\n';
                    break;
                }
                if (fds[0].revents != 0) {
                    return;
                }
                // A descriptor that went bad would answer every poll at once, for ever.
                if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
                    std::cout << "Unable to watch folders: the watch ended\n";
                    break;
                }
                if (fds[1].revents != 0) {
                    post(tree_.drain(kMostWaiting));
                    if (tree_.broken()) {
                        break;
                    }
                }
            }
        } catch (const std::exception& error) {
            std::cout << "Unable to watch folders: " << error.what() << '\n';
        }
        if (!tree_.stopping.load()) {
            ended_.store(true);
        }
    }

    // False once the stream stops.
    bool waitForRoom() {
        std::unique_lock lock(mutex_);
        taken_.wait(lock,
                    [this] { return finished_.size() < kMostWaiting || tree_.stopping.load(); });
        return !tree_.stopping.load();
    }

    void post(std::vector<FileEventRecord> batch) {
        if (batch.empty()) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            if (finished_.empty()) {
                finished_ = std::move(batch);
            } else {
                finished_.insert(finished_.end(), std::make_move_iterator(batch.begin()),
                                 std::make_move_iterator(batch.end()));
            }
        }
        wake(readyFd_);
    }

    static constexpr std::size_t kMostWaiting = 4096;

    WatchTree& tree_;
    UniqueFd stopFd_ = makeEventFd();
    UniqueFd readyFd_ = makeEventFd();
    std::mutex mutex_;
    std::condition_variable taken_;
    std::vector<FileEventRecord> finished_;  // guarded by mutex_
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class InotifyStream final : public InotifyFileEventStream {
  public:
    InotifyStream(RunLoop* loop, std::vector<std::string> roots, FileEventBatchHandler handler)
        : loop_(loop), tree_(std::move(roots)), handler_(std::move(handler)) {}
    ~InotifyStream() override { close(); }
    InotifyStream(const InotifyStream&) = delete;
    InotifyStream& operator=(const InotifyStream&) = delete;

    bool open() { return tree_.open(); }

    bool start() override {
        if (hasEnded() || (tree_.isOpen() && tree_.watchCount() == 0)) {
            close();  // the watch ended, or every watched folder has gone: look afresh
        }
        if (!tree_.isOpen() && !tree_.open()) {
            return false;
        }
        if (!worker_) {
            try {
                worker_ = std::make_unique<StreamWorker>(tree_);
            } catch (const std::system_error& error) {
                std::cout << "Unable to watch folders: " << error.what() << '\n';
                close();
                return false;
            }
            RunLoop& loop = loop_ != nullptr ? *loop_ : RunLoop::main();
            source_ = loop.addReadableSource(worker_->readyFd(), [this] { deliver(); });
        }
        return true;
    }

    void stop() override { close(); }

    std::size_t watchCount() const override { return tree_.watchCount(); }
    std::size_t foldersNotWatched() const override { return tree_.foldersNotWatched(); }
    bool hasEnded() const override { return worker_ && worker_->hasEnded(); }
    int descriptor() const override { return worker_ ? tree_.fd() : -1; }

  private:
    void close() {
        source_.reset();
        worker_.reset();  // joins the worker: the watches are this thread's again
        tree_.close();
    }

    void deliver() {
        auto batch = worker_->take();
        if (!batch.empty()) {
            // Last, and through a copy: the handler may release this stream.
            const auto handler = handler_;
            handler(std::move(batch));
        }
    }

    RunLoop* loop_;
    WatchTree tree_;
    FileEventBatchHandler handler_;
    std::unique_ptr<StreamWorker> worker_;
    std::unique_ptr<RunLoopSource> source_;
};

bool WatchTree::open() {
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) {
        std::cout << "Unable to watch folders: " << std::strerror(errno) << '\n';
        return false;
    }
    std::set<int> seen;
    for (const auto& root : roots_) {
        addTree(root, nullptr, seen);
    }
    // Past the system's limit the stream stays, telling how many folders it leaves out.
    if (pathOfWatch_.empty() && overLimit_.empty()) {
        std::cout << "Unable to watch folders: none of them can be watched\n";
        close();
        return false;
    }
    publishCounts();
    return true;
}

int WatchTree::addWatch(const std::string& path, bool root, bool& overLimit) {
    // A watched folder given as a link is followed; links below it never are.
    const std::uint32_t mask = root ? kWatchMask : kWatchMask | IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), mask);
    overLimit = wd < 0 && errno == ENOSPC;
    if (overLimit && !toldWatchLimit_) {
        toldWatchLimit_ = true;
        std::cout << "Unable to watch every folder below " << path
                  << ": the system limit of watched folders is reached\n";
    }
    return wd;
}

void WatchTree::remember(int wd, const std::string& path) {
    if (const auto known = pathOfWatch_.find(wd);
        known != pathOfWatch_.end() && known->second == path) {
        return;
    }
    forget(wd);
    // A folder renamed over another one takes its path; the one replaced is on its way out.
    if (const auto replaced = watchOfPath_.find(path); replaced != watchOfPath_.end()) {
        forget(replaced->second);
    }
    pathOfWatch_[wd] = path;
    watchOfPath_[path] = wd;
}

void WatchTree::forget(int wd) {
    const auto known = pathOfWatch_.find(wd);
    if (known == pathOfWatch_.end()) {
        return;
    }
    if (const auto byPath = watchOfPath_.find(known->second);
        byPath != watchOfPath_.end() && byPath->second == wd) {
        watchOfPath_.erase(byPath);
    }
    pathOfWatch_.erase(known);
}

// Watches `top` and every directory below it. With `created`, also reports everything found
// as created, so files written into a new directory before its watch existed are not missed.
void WatchTree::addTree(const std::string& top, std::vector<FileEventRecord>* created,
                        std::set<int>& seen) {
    std::vector<std::string> pending{top};
    std::set<std::pair<dev_t, ino_t>> unwatchedSeen;
    while (!pending.empty() && !stopping.load(std::memory_order_relaxed)) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        bool overLimit = false;
        const int wd = addWatch(dir, isRoot(dir), overLimit);
        if (overLimit) {
            // Walked still, so every folder the limit leaves out is counted; without a watch
            // to tell a folder reached twice, its identity does.
            struct stat info {};
            if (::stat(dir.c_str(), &info) != 0 ||
                !unwatchedSeen.emplace(info.st_dev, info.st_ino).second) {
                continue;
            }
            overLimit_.insert(dir);
        } else if (wd < 0 || !seen.insert(wd).second) {
            // The same directory reached twice (a bind mount inside itself) is walked once.
            continue;
        } else {
            overLimit_.erase(dir);
            remember(wd, dir);
        }
        std::error_code error;
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            const std::string path = it->path().string();
            const fs::file_status status = it->symlink_status(error);
            if (error) {
                error.clear();
                continue;
            }
            const bool isDir = fs::is_directory(status);
            if (created != nullptr) {
                emit(*created, path,
                     eventFlagsForInotifyMask(IN_CREATE | (isDir ? IN_ISDIR : 0),
                                              fs::is_symlink(status)));
            }
            if (isDir) {
                pending.push_back(path);
            }
        }
    }
}

// The watches of `top` and of every directory below it.
std::vector<std::pair<std::string, int>> WatchTree::watchesOfTree(const std::string& top) const {
    std::vector<std::pair<std::string, int>> found;
    if (const auto it = watchOfPath_.find(top); it != watchOfPath_.end()) {
        found.emplace_back(*it);
    }
    // "top/" sorts after names such as "top-x", so the subtree is one range of its own.
    for (auto it = watchOfPath_.lower_bound(top + "/");
         it != watchOfPath_.end() && isBelow(it->first, top); ++it) {
        found.emplace_back(*it);
    }
    return found;
}

void WatchTree::dropTree(const std::string& top) {
    for (const auto& [path, wd] : watchesOfTree(top)) {
        ::inotify_rm_watch(fd_.get(), wd);
        forget(wd);
    }
}

void WatchTree::renameTree(const std::string& from, const std::string& to) {
    const auto moved = watchesOfTree(from);
    for (const auto& [path, wd] : moved) {
        watchOfPath_.erase(path);
    }
    for (const auto& [path, wd] : moved) {
        remember(wd, to + path.substr(from.size()));
    }
}

// After an overflow the watches may be behind: add what is missing, forget what has gone.
void WatchTree::rewatchAll() {
    overLimit_.clear();
    std::set<int> seen;
    for (const auto& root : roots_) {
        addTree(root, nullptr, seen);
    }
    std::vector<int> stale;
    for (const auto& [wd, path] : pathOfWatch_) {
        if (seen.count(wd) == 0) {
            stale.push_back(wd);
        }
    }
    for (const int wd : stale) {
        ::inotify_rm_watch(fd_.get(), wd);
        forget(wd);
    }
}

void WatchTree::handle(const inotify_event& event, std::vector<FileEventRecord>& batch) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        for (const auto& root : roots_) {
            emit(batch, root, eventFlagsForInotifyMask(event.mask, false));
        }
        rewatchAll();
        return;
    }
    const auto known = pathOfWatch_.find(event.wd);
    if (known == pathOfWatch_.end()) {
        return;  // a watch already dropped
    }
    const std::string dir = known->second;
    if ((event.mask & IN_IGNORED) != 0) {
        forget(event.wd);
        return;
    }
    if ((event.mask & IN_UNMOUNT) != 0) {
        emit(batch, dir, eventFlagsForInotifyMask(event.mask, false));
        return;
    }
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        // Below a root the parent's own event reports it; a root has no parent watched.
        if (isRoot(dir)) {
            emit(batch, dir, eventFlagsForInotifyMask(event.mask | IN_ISDIR, false));
            if ((event.mask & IN_MOVE_SELF) != 0) {
                dropTree(dir);  // its path no longer leads to it
            }
        }
        return;
    }
    const std::string path = event.len > 0 ? dir + "/" + event.name : dir;
    const bool isDir = (event.mask & IN_ISDIR) != 0;
    const bool mayBeLink = !isDir && (event.mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB)) != 0;
    emit(batch, path, eventFlagsForInotifyMask(event.mask, mayBeLink && isSymlinkAt(path)));
    if (!isDir) {
        return;
    }
    if ((event.mask & IN_MOVED_FROM) != 0) {
        movedDirs_[event.cookie] = path;
    } else if ((event.mask & IN_MOVED_TO) != 0) {
        const auto from = movedDirs_.find(event.cookie);
        if (from != movedDirs_.end()) {
            renameTree(from->second, path);
            movedDirs_.erase(from);
        } else {
            std::set<int> seen;
            addTree(path, &batch, seen);
        }
    } else if ((event.mask & IN_CREATE) != 0) {
        std::set<int> seen;
        addTree(path, &batch, seen);
    }
}

std::vector<FileEventRecord> WatchTree::drain(std::size_t most) {
    std::vector<FileEventRecord> batch;
    alignas(inotify_event) char buffer[64 * 1024];
    while (batch.size() < most) {
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            std::cout << "Unable to watch folders: " << std::strerror(errno) << '\n';
            broken_ = true;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            handle(*event, batch);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // A directory moved away without arriving below a watched folder has left.
    for (const auto& [cookie, path] : movedDirs_) {
        dropTree(path);
    }
    movedDirs_.clear();
    publishCounts();
    return batch;
}

Installed<FileEventService, InotifyFileEventService> g_sharedService;

}  // namespace

std::unique_ptr<FileEventStream> InotifyFileEventService::createStream(
    const std::vector<std::string>& paths, FileEventBatchHandler handler) {
    std::vector<std::string> roots;
    for (const auto& path : paths) {
        roots.push_back(withoutTrailingSlashes(path));
    }
    auto stream = std::make_unique<InotifyStream>(loop_, std::move(roots), std::move(handler));
    if (!stream->open()) {
        return nullptr;
    }
    return stream;
}

FileEventService& FileEventService::shared() {
    return g_sharedService.get();
}

std::shared_ptr<FileEventService> FileEventService::install(
    std::shared_ptr<FileEventService> service) {
    return g_sharedService.install(std::move(service));
}

}  // namespace m2::platform
