#include "Sealkit/FileOperations.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Morvane::FileOperations {

namespace {

constexpr std::size_t kCopyBlock = 256 * 1024;

// Closes fd and keeps errno as it was.
void closeQuietly(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `path` only while it is still the file `own` (made here a moment ago).
void removeIfStill(const std::string& path, const struct stat& own) {
    const int saved = errno;
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && sameFile(now, own)) {
        (void)::unlink(path.c_str());
    }
    errno = saved;
}

void leaseBroken(int /*signal*/) {}

}  // namespace

bool wayUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EPERM;
}

bool placeByRename(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool placeByLink(const std::string& from, const std::string& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) {
        return false;
    }
    if (S_ISDIR(source.st_mode)) {
        errno = EPERM;  // a folder has one name only
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        // The file stays where it was, under its one name.
        removeIfStill(to, source);
        return false;
    }
    return true;
}

bool placeByPlaceholder(const std::string& from, const std::string& to,
                        const std::function<void()>& betweenSteps) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) {
        return false;
    }
    // The exclusive creation is what claims the name: whoever comes later finds it taken.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat placeholder {};
    const bool known = ::fstat(fd, &placeholder) == 0;
    closeQuietly(fd);
    if (!known) {
        (void)::unlink(to.c_str());
        return false;
    }
    if (betweenSteps) {
        betweenSteps();
    }
    // Another process may have put its own file there meanwhile: that one stays.
    struct stat now {};
    if (::lstat(to.c_str(), &now) != 0 || !sameFile(now, placeholder) || !S_ISREG(now.st_mode) ||
        now.st_size != 0 || now.st_nlink != 1) {
        errno = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        removeIfStill(to, placeholder);
        return false;
    }
    return true;
}

bool placeWithoutReplacing(const std::string& from, const std::string& to) {
    if (placeByRename(from, to)) {
        return true;
    }
    // EPERM is a real refusal for a rename (a sticky folder), only link has it for "no links".
    if (errno == EPERM || !wayUnsupported(errno)) {
        return false;
    }
    if (placeByLink(from, to)) {
        return true;
    }
    if (!wayUnsupported(errno)) {
        return false;
    }
    return placeByPlaceholder(from, to);
}

bool replaceByRename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool addName(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool linkOpenFile(int fd, const std::string& path) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool copyAll(int from, int to) {
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

bool syncFile(int fd) {
    return ::fsync(fd) == 0;
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool synced = ::fsync(fd) == 0;
    if (!synced && (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
        synced = ::syncfs(fd) == 0;
    }
    closeQuietly(fd);
    return synced;
}

void keepLeaseBreaksHarmless() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            return;
        }
        struct sigaction quiet {};
        quiet.sa_handler = leaseBroken;
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = SA_RESTART;
        (void)::sigaction(SIGIO, &quiet, nullptr);
    });
}

bool inUseByAnother(int fd) {
    keepLeaseBreaksHarmless();
    // A read lease is refused (EAGAIN) while anyone has the file open for writing.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        (void)::flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        return true;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // An open-file lock query sees the locks of every other open file, this process's too.
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

mode_t creationMask() {
    // /proc tells it without the set-and-restore that would race with other threads.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask & 0777);
        }
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool syncParentFolder(const std::string& path) {
    return syncFolder(parentFolder(path));
}

bool nameTaken(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        return true;
    }
    // When the folder cannot be searched nothing is known, so the name counts as taken.
    return errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG;
}

}  // namespace Morvane::FileOperations

namespace Morvane::FileOperations {

namespace {

// An append-only or immutable folder (flags only root sets) lets no name be removed, though
// its permission bits allow writing; EPERM then.
bool folderKeepsItsNames(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool keeps = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    ::close(fd);
    errno = EPERM;
    return keeps;
}

}  // namespace

RemovalRefusal removalRefusal(const std::string& path) {
    struct statx file {};
    struct statx folder {};
    const std::string parent = parentFolder(path);
    constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_MNT_ID;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &file) != 0 ||
        ::statx(AT_FDCWD, parent.c_str(), 0, kWanted, &folder) != 0) {
        return RemovalRefusal::none;  // nothing known: the steps themselves report it
    }
    // A mount point cannot be removed (EBUSY), and the file it hides would be overwritten too.
    // Mounts are told by their identity, not device numbers (overlayfs gives files the device
    // of the layer they come from).
    const bool mountRoot = (file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                           (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const bool otherMount = (file.stx_mask & folder.stx_mask & STATX_MNT_ID) != 0 &&
                            file.stx_mnt_id != folder.stx_mnt_id;
    if (mountRoot || otherMount) {
        return RemovalRefusal::mountPoint;
    }
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
        folderKeepsItsNames(parent)) {
        return RemovalRefusal::folderNotWritable;
    }
    // In a sticky folder only the file's or the folder's owner may remove it (root may too).
    const uid_t self = ::geteuid();
    if ((folder.stx_mode & S_ISVTX) != 0 && self != 0 && file.stx_uid != self &&
        folder.stx_uid != self) {
        return RemovalRefusal::othersFileInSharedFolder;
    }
    return RemovalRefusal::none;
}

PendingFolderSyncs::~PendingFolderSyncs() {
    (void)flush();
}

void PendingFolderSyncs::add(const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
    }
}

void PendingFolderSyncs::synced(const std::string& folder) {
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
}

bool PendingFolderSyncs::flush() {
    bool all = true;
    for (const std::string& folder : folders) {
        if (!syncFolder(folder)) {
            std::fprintf(stderr, "Could not sync the folder %s\n", folder.c_str());
            all = false;
        }
    }
    folders.clear();
    return all;
}

}  // namespace Morvane::FileOperations
