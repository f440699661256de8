#include "Sealkit/UnfinishedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Sealkit/Disks.h"
#include "Sealkit/FileOperations.h"

namespace Morvane::Security {

namespace {

constexpr char kRecordPrefix[] = "record-";
// A record that does not read as one is a writer's between its creation and its lock, or
// one cut short; it goes only once it is this old.
constexpr time_t kUnreadableRecordAge = 60;

// Makes each missing folder of path, private.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

// Opens `name` in `at` as a folder of this user that no one else can open, never through a
// link. -1 with errno; `foreign` tells a folder that is there but not ours to trust from one
// that could not be reached.
int openOwnFolder(int at, const std::string& name, bool& foreign) {
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        foreign = errno == ELOOP || errno == ENOTDIR;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        foreign = true;
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The records folder, open, when it and the program's folder above it are this user's own and
// private (made when `create`); -1 with errno otherwise, `foreign` as for openOwnFolder.
int openRecordFolder(bool create, bool& foreign) {
    foreign = false;
    const std::string folder = unfinishedRecordFolder();
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (create && !makeFolders(folder)) {
        return -1;
    }
    const std::string program = FileOperations::parentFolder(folder);
    const int above = openOwnFolder(AT_FDCWD, program, foreign);
    if (above < 0) {
        return -1;
    }
    const int fd = openOwnFolder(above, "unfinished", foreign);
    const int saved = errno;
    ::close(above);
    errno = saved;
    return fd;
}

// Said once a run for each such folder: a records folder that is not ours is never read nor
// written.
void tellForeignFolderOnce() {
    static std::mutex toldMutex;
    static std::set<std::string> told;
    const std::string folder = unfinishedRecordFolder();
    const std::lock_guard<std::mutex> lock(toldMutex);
    if (told.insert(folder).second) {
        std::fprintf(stderr,
                     "The folder %s is not your own private folder: its records are not trusted, "
                     "and files that need one are not written. Remove it to go on.\n",
                     folder.c_str());
    }
}

// A record is small: its fields and one path.
constexpr off_t kMaxRecordBytes = 8192;

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < static_cast<std::size_t>(kMaxRecordBytes) &&
           ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return text;
}

// The record: a field of this width for the file's device, inode and birth time (blank until
// it is made), then one for the file system it is on, then its path. Records of earlier
// versions have no second field: their path follows the first.
constexpr std::size_t kIdentityWidth = 48;
constexpr std::size_t kFileSystemWidth = 512;
constexpr char kFileSystemMark = '#';
// Every temporary that a record is made for ends so; a record naming anything else is no
// record of ours.
constexpr char kTemporaryEnding[] = ".cdf";

struct Recorded {
    bool identified = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // When the file was made, where the file system keeps it (else 0): an inode number can
    // be given to a new file as soon as the old one is gone.
    long long bornSeconds = 0;
    unsigned bornNanoseconds = 0;
    // The file system as it stays when mounted again: its type, its source and the folder of
    // it that is mounted (FUSE mounts get a new device number each time).
    std::string fileSystem;
    std::string path;
};

// What names the file system of device `device` across mounts; empty when unknown.
std::string fileSystemOf(unsigned long long device) {
    Mount mount;
    if (!findMount(static_cast<dev_t>(device), mount)) {
        return {};
    }
    return (mount.type + " " + mount.source + " " + mount.root).substr(0, kFileSystemWidth - 2);
}

// Device, inode, birth time and file system of what is at path (fd, or path when fd < 0).
bool identityOf(int fd, const std::string& path, Recorded& identity) {
    struct statx info {};
    const int flags = fd >= 0 ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::statx(fd >= 0 ? fd : AT_FDCWD, fd >= 0 ? "" : path.c_str(), flags,
                STATX_INO | STATX_BTIME, &info) != 0) {
        return false;
    }
    identity.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    identity.bornSeconds = born ? info.stx_btime.tv_sec : 0;
    identity.bornNanoseconds = born ? info.stx_btime.tv_nsec : 0;
    identity.fileSystem = fileSystemOf(identity.device);
    return true;
}

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool parse(const std::string& text, Recorded& recorded) {
    if (text.size() <= kIdentityWidth || text[kIdentityWidth - 1] != '\n') {
        return false;
    }
    recorded.identified =
        std::sscanf(text.substr(0, kIdentityWidth).c_str(), "%llu %llu %lld %u", &recorded.device,
                    &recorded.inode, &recorded.bornSeconds, &recorded.bornNanoseconds) == 4;
    std::size_t pathAt = kIdentityWidth;
    if (text[kIdentityWidth] == kFileSystemMark) {
        pathAt += kFileSystemWidth;
        if (text.size() <= pathAt || text[pathAt - 1] != '\n') {
            return false;
        }
        recorded.fileSystem = text.substr(kIdentityWidth + 1, kFileSystemWidth - 2);
        recorded.fileSystem.erase(recorded.fileSystem.find_last_not_of(' ') + 1);
    }
    recorded.path = text.substr(pathAt);
    return recorded.path[0] == '/' && recorded.path.find('\0') == std::string::npos &&
           endsWith(recorded.path, kTemporaryEnding);
}

// Whether the file now at the recorded path is the one the record was made for. Where the
// file system keeps birth times they settle it; where it does not (FUSE), the inode on the
// same file system under the recorded name, not older than the record, does.
bool stillTheRecorded(const Recorded& recorded, const struct stat& st, time_t recordTime) {
    Recorded now;
    if (!identityOf(-1, recorded.path, now) || now.inode != recorded.inode ||
        now.bornSeconds != recorded.bornSeconds ||
        now.bornNanoseconds != recorded.bornNanoseconds || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        return false;
    }
    const bool sameFileSystem = recorded.fileSystem.empty() ? now.device == recorded.device
                                                            : now.fileSystem == recorded.fileSystem;
    return sameFileSystem && (recorded.bornSeconds != 0 || st.st_mtime + 2 >= recordTime);
}

// What is to become of one record's file (the record written at recordTime): true when the
// record can go.
bool settle(const Recorded& recorded, time_t recordTime,
            const std::function<bool(const std::string&)>& destroy) {
    struct stat st {};
    if (::lstat(recorded.path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        // Gone, unless its whole disk is: then a later run looks again.
        struct stat folder {};
        return ::stat(FileOperations::parentFolder(recorded.path).c_str(), &folder) == 0;
    }
    if (!recorded.identified) {
        // Killed as it made the file, before anything was written to it: an empty private
        // file made within moments of the record is that one; anything else stays.
        const bool made = S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1 &&
                          st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 &&
                          st.st_ctime + 1 >= recordTime && st.st_ctime <= recordTime + 2;
        if (!made || ::unlink(recorded.path.c_str()) != 0) {
            std::fprintf(stderr, "An earlier run may have left an empty file at %s\n",
                         recorded.path.c_str());
        }
        return true;
    }
    if (!stillTheRecorded(recorded, st, recordTime)) {
        std::fprintf(stderr,
                     "An unfinished file of an earlier run is no longer at %s; the file there "
                     "now is not ours and stays\n",
                     recorded.path.c_str());
        return true;
    }
    if (destroy(recorded.path)) {
        return true;
    }
    std::fprintf(stderr, "An unfinished file of an earlier run could not be destroyed: %s\n",
                 recorded.path.c_str());
    return false;
}

// A name for a new record, not guessable by others.
std::string newRecordName() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string name = kRecordPrefix;
    for (int i = 0; i < 12; ++i) {
        name += kLetters[random() % (sizeof kLetters - 1)];
    }
    return name;
}

}  // namespace

std::string unfinishedRecordFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/morvane2/unfinished";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/morvane2/unfinished";
    }
    return {};
}

UnfinishedRecord::~UnfinishedRecord() {
    end();
}

bool UnfinishedRecord::begin(const std::string& path) {
    end();
    folderRefused = false;
    bool foreign = false;
    const int folder = openRecordFolder(true, foreign);
    if (folder < 0) {
        folderRefused = foreign;
        if (foreign) {
            tellForeignFolderOnce();
        }
        return false;
    }
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) {
            ::close(folder);
            return false;
        }
        absolute = std::string(cwd) + "/" + path;
        std::free(cwd);
    }
    std::string name;
    int record = -1;
    for (int attempt = 0; attempt < 16 && record < 0; ++attempt) {
        name = newRecordName();
        record = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (record < 0 && errno != EEXIST) {
            break;
        }
    }
    if (record < 0) {
        const int saved = errno;
        ::close(folder);
        errno = saved;
        return false;
    }
    // Held while the file is written: a record nobody holds is a leftover's.
    (void)::flock(record, LOCK_EX);
    std::string text(kIdentityWidth, ' ');
    text.back() = '\n';
    std::string fileSystem(kFileSystemWidth, ' ');
    fileSystem.front() = kFileSystemMark;
    fileSystem.back() = '\n';
    text += fileSystem + absolute;
    if (!FileOperations::writeAll(record, text.data(), text.size()) ||
        !FileOperations::syncFile(record)) {
        const int saved = errno;
        (void)::unlinkat(folder, name.c_str(), 0);
        ::close(record);
        ::close(folder);
        errno = saved;
        return false;
    }
    ::close(folder);
    recordFd = record;
    recordPath = unfinishedRecordFolder() + "/" + name;
    return true;
}

void UnfinishedRecord::identify(int fd) {
    Recorded made;
    if (recordFd < 0 || !identityOf(fd, "", made)) {
        return;
    }
    const std::string identity = std::to_string(made.device) + " " + std::to_string(made.inode) +
                                 " " + std::to_string(made.bornSeconds) + " " +
                                 std::to_string(made.bornNanoseconds);
    // Not synced: a kill cannot lose it, and after a power cut the file is told, not destroyed.
    (void)::pwrite(recordFd, identity.data(), identity.size(), 0);
    (void)::pwrite(recordFd, made.fileSystem.data(), made.fileSystem.size(), kIdentityWidth + 1);
}

void UnfinishedRecord::end() {
    if (recordFd >= 0) {
        (void)::unlink(recordPath.c_str());
        ::close(recordFd);
        recordFd = -1;
        recordPath.clear();
    }
}

void cleanUnfinishedFiles(const std::function<bool(const std::string&)>& destroy) {
    bool foreign = false;
    const int folder = openRecordFolder(false, foreign);
    if (folder < 0) {
        if (foreign) {
            tellForeignFolderOnce();
        }
        return;
    }
    const int listed = ::dup(folder);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        ::close(folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kRecordPrefix, sizeof kRecordPrefix - 1) == 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        // Never through a link, never waiting on a FIFO or device.
        const int record =
            ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (record < 0 && errno == ENOENT) {
            continue;  // a live run's, finished since the folder was read
        }
        struct stat st {};
        if (record < 0 || ::fstat(record, &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_size > kMaxRecordBytes) {
            std::fprintf(stderr, "%s/%s is not a record of this program and is skipped\n",
                         unfinishedRecordFolder().c_str(), name.c_str());
            if (record >= 0) {
                ::close(record);
            }
            continue;
        }
        Recorded recorded;
        // A record still held is a live run's; one of a run that ended is ours to settle.
        if (::flock(record, LOCK_EX | LOCK_NB) == 0 &&
            (parse(readAll(record), recorded)
                 ? settle(recorded, st.st_mtime, destroy)
                 : st.st_mtime + kUnreadableRecordAge < std::time(nullptr))) {
            (void)::unlinkat(folder, name.c_str(), 0);
        }
        ::close(record);
    }
    ::close(folder);
}

}  // namespace Morvane::Security
