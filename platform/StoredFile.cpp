/*
 * Reads a stored file whole into memory under a size cap, and renames a file aside to a free name.
 * readStoredFile returns a default-constructed result when the file is missing, an unreadable
 * outcome with a short reason for any other failure, and the read outcome with the bytes
 * otherwise. moveStoredFileAside tries one name after another and never replaces an existing file.
 */
#include "platform/StoredFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Sealkit/FileOperations.h"
#include "platform/FileDescriptor.h"

namespace m2::platform {
namespace {

// Builds a failure result whose reason is a short phrase or strerror text.
StoredFileContents unreadable(std::string reason) {
    StoredFileContents contents;
    contents.outcome = StoredFileOutcome::unreadable;
    contents.reason = std::move(reason);
    return contents;
}

}  // namespace

StoredFileContents readStoredFile(const std::filesystem::path& path, std::uint64_t maximumBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT) {
            // A missing file is not a failure: the caller gets a default-constructed result with
            // no bytes.
            return {};
        }
        return unreadable(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return unreadable(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return unreadable(S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    // Checked before any allocation, so an oversized file is refused without reading it.
    if (static_cast<std::uint64_t>(info.st_size) > maximumBytes) {
        return unreadable("it is too large");
    }
    StoredFileContents contents;
    // st_size only sizes the reservation; the loop reads until end of file.
    contents.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) {
                continue;
            }
            return unreadable(std::strerror(errno));
        }
        // The file may grow while it is read.
        if (contents.bytes.size() + static_cast<std::size_t>(n) > maximumBytes) {
            return unreadable("it is too large");
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    contents.outcome = StoredFileOutcome::read;
    return contents;
}

std::optional<std::filesystem::path> moveStoredFileAside(const std::filesystem::path& path,
                                                         const std::string& suffix) {
    // For "a.doc" with suffix ".old" this tries "a.doc.old", then "a.doc.old.2", up to
    // "a.doc.old.1000".
    for (int n = 1; n <= 1000; ++n) {
        std::filesystem::path candidate = path;
        candidate += suffix;
        if (n > 1) {
            candidate += "." + std::to_string(n);
        }
        // A name taken meanwhile is never replaced.
        if (Morvane::FileOperations::placeWithoutReplacing(path, candidate)) {
            return candidate;
        }
        // Any failure other than a taken name ends the search, leaving that attempt's errno for
        // the caller.
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    // All 1000 names were taken.
    errno = EEXIST;
    return std::nullopt;
}

}  // namespace m2::platform
