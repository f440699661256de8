#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Sealkit/FileOperations.h"

namespace Morvane::Security {

// Destroys a file so that neither its content nor its name stays readable in place:
// one pass of 0xFF bytes, made durable, then a rename to a name of "Z" characters of
// the same shape, then removal.
class CSecureDelete {
  public:
    static constexpr std::size_t kBlockSize = 0x40000;

    explicit CSecureDelete(int passes);
    virtual ~CSecureDelete() = default;
    CSecureDelete(const CSecureDelete&) = delete;
    CSecureDelete& operator=(const CSecureDelete&) = delete;

    // Where the folder syncs after removals go instead of being made at once (a batch's set,
    // synced once per folder); null to sync each at once. The set must outlive its use here.
    void deferFolderSyncs(FileOperations::PendingFolderSyncs* pending) { deferred = pending; }

    // Stored only: the deletion always makes exactly one pass.
    void setNumPasses(int passes, bool unused = false);
    [[nodiscard]] int getNumPasses() const { return numPasses; }

    // How far a deletion got.
    enum class Outcome {
        deleted,            // overwritten, synced, moved to its "Z" name and removed
        untouched,          // not opened for writing, other names link to it, or its name
                            // could not be removed afterwards (a shared or mounted file); errno set
        partlyOverwritten,  // a write or sync failed; the file keeps its name; errno set
        notRemoved,         // overwritten and synced, but its name could not be removed
        inUse,              // another program has it open for writing or locked; untouched
    };

    // A stretch of the file that holds data: [begin, end).
    struct Extent {
        std::uint64_t begin;
        std::uint64_t end;
    };
    // The stretches of the first size bytes of the open file fd that hold data, in order;
    // where the file system cannot tell holes from data, the whole of it.
    [[nodiscard]] static std::vector<Extent> dataExtents(int fd, std::uint64_t size);

    // Overwrites the data the file holds (not its holes), syncs it, removes the file and
    // syncs its folder. Anything but a regular file (a directory, FIFO, device or symbolic
    // link) is refused, and so is a file with other hard links (errno EMLINK): their content
    // is not this name's to destroy; a file another program writes or locks is left alone.
    [[nodiscard]] Outcome destroy(const std::string& path);
    // True when destroy() deleted the file.
    [[nodiscard]] bool deleteFile(const std::string& path);

    // Writes count bytes of 0xFF at the current position in pieces of at most
    // kBlockSize bytes; false as soon as a write writes nothing.
    [[nodiscard]] bool SecureOverwrite(FILE* file, std::uint64_t count);

    // Renames the file to its "Z" name; newPath receives the new path when the rename
    // succeeded, otherwise the old one. An existing file of the "Z" name is never
    // replaced: the rename is then skipped.
    void OverwriteFileName(const std::string& path, std::string& newPath);

    // The "Z" name of a path: every character after the last "/" except "." becomes "Z".
    [[nodiscard]] static std::string zeroName(const std::string& path);

  protected:
    // Seams for tests that watch the write pattern or inject failures.
    virtual std::size_t writeBytes(FILE* file, const unsigned char* data, std::size_t count);
    [[nodiscard]] virtual bool syncFile(FILE* file);
    [[nodiscard]] virtual int removePath(const std::string& path);

  private:
    std::int32_t numPasses;
    FileOperations::PendingFolderSyncs* deferred = nullptr;
};

}  // namespace Morvane::Security
