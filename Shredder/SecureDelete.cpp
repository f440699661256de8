/*
 * Destroys one regular file in place. A read-only probe turns away files another program writes or
 * locks, and names that cannot be removed. A second, writable open must then reach the same inode
 * and device, with a single link. Only the stretches holding data are overwritten with 0xFF, the
 * last byte first, then flushed and synced. The file is then renamed to its "Z" name and removed,
 * and its folder is synced at once or through the deferred set. Each failure stops at its stage
 * and is told by the Outcome, with errno kept.
 */
#include "Shredder/SecureDelete.h"

#include "Sealkit/FileAccess.h"
#include "Sealkit/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace Morvane::Security {

namespace {

// One shared buffer of kBlockSize (262144) 0xFF bytes, built on first use and reused by every
// overwrite, so no write allocates.
const unsigned char* fillBlock() {
    static const std::vector<unsigned char> block(CSecureDelete::kBlockSize, 0xFF);
    return block.data();
}

}  // namespace

CSecureDelete::CSecureDelete(int passes) : numPasses(passes) {}

void CSecureDelete::setNumPasses(int passes, bool /*unused*/) {
    numPasses = passes;
}

// Only the last component changes, so the rename stays in the same folder: "/d/a.tar.gz" becomes
// "/d/Z.ZZZ.ZZ". A path ending in "/", or a name made only of dots, comes back unchanged, and
// OverwriteFileName then skips the rename.
std::string CSecureDelete::zeroName(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string result = path;
    for (std::size_t i = start; i < result.size(); ++i) {
        if (result[i] != '.') {
            result[i] = 'Z';
        }
    }
    return result;
}

std::size_t CSecureDelete::writeBytes(FILE* file, const unsigned char* data, std::size_t count) {
    return std::fwrite(data, 1, count, file);
}

bool CSecureDelete::syncFile(FILE* file) {
    return flushAndSync(file);
}

int CSecureDelete::removePath(const std::string& path) {
    return ::unlink(path.c_str());
}

bool CSecureDelete::SecureOverwrite(FILE* file, std::uint64_t count) {
    const unsigned char* block = fillBlock();
    while (count > 0) {
        // Partial writes are counted rather than retried whole: for a count of 600000 the pieces
        // are 262144, 262144 and 75712 when each is written in full.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlockSize));
        const std::size_t written = writeBytes(file, block, piece);
        if (written == 0) {
            return false;
        }
        count -= written;
    }
    return true;
}

void CSecureDelete::OverwriteFileName(const std::string& path, std::string& newPath) {
    const std::string target = zeroName(path);
    newPath =
        (target != path && FileOperations::placeWithoutReplacing(path, target)) ? target : path;
}

std::vector<CSecureDelete::Extent> CSecureDelete::dataExtents(int fd, std::uint64_t size) {
    std::vector<Extent> extents;
    const auto end = static_cast<off_t>(size);
    off_t at = 0;
    while (at < end) {
        // This is the next offset from at that holds data; ENXIO means none is left before the end
        // of the file.
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;  // only a hole is left
            }
            // No way to tell holes from data here: all of it counts as data.
            return {{0, size}};
        }
        if (data >= end) {
            break;
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // The hole is clamped to size, so an extent never runs past what was measured. With data
        // at [0, 4096) and [65536, 69632) and a size of 69632, the loop yields those two extents
        // and stops when at reaches 69632.
        if (hole < 0 || hole > end) {
            hole = end;
        }
        extents.push_back({static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole)});
        at = hole;
    }
    return extents;
}

CSecureDelete::Outcome CSecureDelete::destroy(const std::string& path) {
    // Asked on a descriptor that cannot write, which is what tells another writer apart.
    FilePtr probe(openRegularFile(path, O_RDONLY | O_NOFOLLOW, "rb"));
    if (probe == nullptr) {
        return Outcome::untouched;
    }
    if (FileOperations::inUseByAnother(::fileno(probe.get()))) {
        errno = EBUSY;
        return Outcome::inUse;
    }
    // Overwritten but not removable, the file would be destroyed under its own name.
    if (const FileOperations::RemovalRefusal refusal = FileOperations::removalRefusal(path);
        refusal != FileOperations::RemovalRefusal::none) {
        if (refusal == FileOperations::RemovalRefusal::othersFileInSharedFolder) {
            errno = EPERM;
        } else if (refusal == FileOperations::RemovalRefusal::mountPoint) {
            errno = EBUSY;
        }
        return Outcome::untouched;
    }
    FILE* file = openRegularFile(path, O_RDWR | O_NOFOLLOW, "r+b");
    struct stat st {};
    struct stat probed {};
    if (file == nullptr) {
        return Outcome::untouched;
    }
    // The writable open must reach the probe's file, or the path was swapped between the two
    // opens. A file with more links keeps its content under its other names, so it is refused with
    // EMLINK.
    if (::fstat(::fileno(file), &st) != 0 || ::fstat(::fileno(probe.get()), &probed) != 0 ||
        st.st_ino != probed.st_ino || st.st_dev != probed.st_dev || st.st_nlink > 1) {
        // EAGAIN is used only when the files differed without a failing call having set errno; the
        // code is taken before fclose can change errno.
        const int error = st.st_nlink > 1 ? EMLINK : (errno != 0 ? errno : EAGAIN);
        std::fclose(file);
        errno = error;
        return Outcome::untouched;
    }
    probe.reset();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Only what the file holds: writing its holes would fill the disk for nothing.
    const std::vector<Extent> extents = dataExtents(::fileno(file), size);
    // With no extents (an empty file, or only holes) nothing is written, but the stream is still
    // flushed and synced and the file removed.
    bool overwritten = true;
    if (!extents.empty()) {
        // The last byte first, so a file that cannot be written to its end fails early.
        overwritten = ::fseeko(file, static_cast<off_t>(extents.back().end - 1), SEEK_SET) == 0 &&
                      SecureOverwrite(file, 1);
    }
    for (const Extent& extent : extents) {
        overwritten = overwritten &&
                      ::fseeko(file, static_cast<off_t>(extent.begin), SEEK_SET) == 0 &&
                      SecureOverwrite(file, extent.end - extent.begin);
    }
    // The overwrite must reach the disk before the name goes away.
    overwritten = overwritten && std::fflush(file) == 0 && syncFile(file);
    // This is saved before fclose, whose own failure would otherwise replace the write or sync
    // error; when only fclose failed, its errno stands.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !overwritten) {
        errno = overwritten ? errno : writeError;
        return Outcome::partlyOverwritten;
    }

    std::string current;
    OverwriteFileName(path, current);
    // If the name cannot be removed, the file is put back under its first name, keeping the
    // removal's errno, so it is not left behind under a "Z" name.
    if (removePath(current) != 0) {
        if (current != path) {
            const int saved = errno;
            (void)FileOperations::placeWithoutReplacing(current, path);
            errno = saved;
        }
        return Outcome::notRemoved;
    }
    // Without this a power cut could bring the name (or its "Z" name) back.
    if (deferred != nullptr) {
        deferred->add(FileOperations::parentFolder(current));
    } else if (!FileOperations::syncParentFolder(current)) {
        std::fprintf(stderr, "Could not sync the folder of %s\n", path.c_str());
    }
    return Outcome::deleted;
}

bool CSecureDelete::deleteFile(const std::string& path) {
    return destroy(path) == Outcome::deleted;
}

}  // namespace Morvane::Security
