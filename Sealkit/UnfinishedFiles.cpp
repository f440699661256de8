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
#include <string>
#include <vector>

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

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return text;
}

// The record: a field of this width for the file's device and inode (blank until it is
// made), then its path.
constexpr std::size_t kIdentityWidth = 48;

struct Recorded {
    bool identified = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // When the file was made, where the file system keeps it (else 0): an inode number can
    // be given to a new file as soon as the old one is gone.
    long long bornSeconds = 0;
    unsigned bornNanoseconds = 0;
    std::string path;
};

// Device, inode and birth time of what is at path (fd, or path when fd < 0).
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
    return true;
}

bool parse(const std::string& text, Recorded& recorded) {
    if (text.size() <= kIdentityWidth || text[kIdentityWidth - 1] != '\n') {
        return false;
    }
    recorded.identified =
        std::sscanf(text.substr(0, kIdentityWidth).c_str(), "%llu %llu %lld %u", &recorded.device,
                    &recorded.inode, &recorded.bornSeconds, &recorded.bornNanoseconds) == 4;
    recorded.path = text.substr(kIdentityWidth);
    return recorded.path[0] == '/';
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
    Recorded now;
    if (!identityOf(-1, recorded.path, now) || now.device != recorded.device ||
        now.inode != recorded.inode || now.bornSeconds != recorded.bornSeconds ||
        now.bornNanoseconds != recorded.bornNanoseconds || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 || st.st_uid != ::geteuid()) {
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
    const std::string folder = unfinishedRecordFolder();
    if (folder.empty() || !makeFolders(folder)) {
        errno = folder.empty() ? ENOENT : errno;
        return false;
    }
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) {
            return false;
        }
        absolute = std::string(cwd) + "/" + path;
        std::free(cwd);
    }
    std::string pattern = folder + "/" + kRecordPrefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int record = ::mkostemp(name.data(), O_CLOEXEC);
    if (record < 0) {
        return false;
    }
    // Held while the file is written: a record nobody holds is a leftover's.
    (void)::flock(record, LOCK_EX);
    std::string text(kIdentityWidth, ' ');
    text.back() = '\n';
    text += absolute;
    if (!FileOperations::writeAll(record, text.data(), text.size()) ||
        !FileOperations::syncFile(record)) {
        const int saved = errno;
        ::unlink(name.data());
        ::close(record);
        errno = saved;
        return false;
    }
    recordFd = record;
    recordPath = name.data();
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
    const std::string folder = unfinishedRecordFolder();
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) {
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
        const std::string path = folder + "/" + name;
        const int record = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (record < 0) {
            continue;
        }
        Recorded recorded;
        struct stat st {};
        // A record still held is a live run's; one of a run that ended is ours to settle.
        if (::flock(record, LOCK_EX | LOCK_NB) == 0 && ::fstat(record, &st) == 0 &&
            (parse(readAll(record), recorded)
                 ? settle(recorded, st.st_mtime, destroy)
                 : st.st_mtime + kUnreadableRecordAge < std::time(nullptr))) {
            (void)::unlink(path.c_str());
        }
        ::close(record);
    }
}

}  // namespace Morvane::Security
