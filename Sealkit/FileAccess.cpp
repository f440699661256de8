/*
 * Thin wrappers that turn open(2) descriptors into stdio streams, keeping errno as the failing
 * call left it. streamOf closes the descriptor when fdopen fails, so neither opener leaks one.
 */
#include "Sealkit/FileAccess.h"

#include "Sealkit/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Morvane::Security {

namespace {

FILE* streamOf(int fd, const char* mode) {
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        // errno is saved because close() may overwrite the reason fdopen failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

}  // namespace

bool closeChecked(FilePtr& file) {
    // The stream is released first, so the deleter cannot close it a second time; an empty pointer
    // counts as a successful close.
    FILE* stream = file.release();
    return stream == nullptr || std::fclose(stream) == 0;
}

FILE* openRegularFile(const std::string& path, int flags, const char* mode, mode_t* permissions) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    // The type is tested on the opened descriptor, so it is the type of the file actually opened,
    // not of whatever the path names later.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    if (permissions != nullptr) {
        *permissions = st.st_mode & 07777;
    }
    return streamOf(fd, mode);
}

FILE* createExclusiveFile(const std::string& path, mode_t permissions) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    return fd < 0 ? nullptr : streamOf(fd, "w+b");
}

bool flushAndSync(FILE* file) {
    return std::fflush(file) == 0 && Morvane::FileOperations::syncFile(::fileno(file));
}

}  // namespace Morvane::Security
