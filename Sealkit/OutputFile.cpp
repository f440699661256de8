#include "Sealkit/OutputFile.h"

#include "Sealkit/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace Morvane::Security {

namespace {

constexpr mode_t kPrivate = 0600;

// The name through which an open unnamed file can be reached.
std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Errors by which open() says the file system (or kernel) has no unnamed files.
bool unnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

int OutputFile::create(const std::string& folder, const std::string& temporaryName,
                       bool allowUnnamed) {
    discard();
    unrecorded = false;
    const std::string where = folder.empty() ? std::string("/") : folder;
    if (allowUnnamed) {
        const int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivate);
        if (fd >= 0) {
            struct stat st {};
            // Without /proc the file could never be given a name.
            if (::lstat(procPath(fd).c_str(), &st) == 0) {
                stream.reset(::fdopen(fd, "w+b"));
                if (stream != nullptr) {
                    return 0;
                }
            }
            ::close(fd);
        } else if (!unnamedUnsupported(errno)) {
            return errno;
        }
    }
    const std::string path = (folder.empty() ? std::string() : folder) + "/" + temporaryName;
    // Unrecorded, a plain temporary left by a crash could never be told from a user's file.
    unrecorded = !record.begin(path);
    if (unrecorded) {
        return errno != 0 ? errno : EIO;
    }
    stream.reset(createExclusiveFile(path, kPrivate));
    if (stream == nullptr) {
        const int error = errno != 0 ? errno : EIO;
        record.end();
        return error;
    }
    record.identify(::fileno(stream.get()));
    temporary = path;
    return 0;
}

bool OutputFile::finish(mode_t permissions) {
    finalPermissions = permissions;
    // A named temporary stays private until it has its final name, so a leftover of a
    // crash is still recognised as this program's.
    return stream != nullptr && std::fflush(stream.get()) == 0 &&
           (!temporary.empty() || ::fchmod(::fileno(stream.get()), permissions) == 0) &&
           FileOperations::syncFile(::fileno(stream.get()));
}

bool OutputFile::publish(const std::string& path) {
    if (stream == nullptr) {
        errno = EBADF;
        return false;
    }
    const int fd = ::fileno(stream.get());
    if (temporary.empty()) {
        if (!FileOperations::linkOpenFile(fd, path)) {
            return false;
        }
    } else {
        if (!FileOperations::placeWithoutReplacing(temporary, path)) {
            return false;
        }
        // Too late to fail: the file is complete under its name, at worst more private.
        (void)::fchmod(fd, finalPermissions);
    }
    temporary.clear();
    record.end();
    stream.reset();
    return true;
}

void OutputFile::discard() {
    stream.reset();
    if (!temporary.empty()) {
        (void)::unlink(temporary.c_str());
        temporary.clear();
    }
    record.end();
}

}  // namespace Morvane::Security
