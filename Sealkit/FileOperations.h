#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Every rename, link, copy, folder sync and "is this name taken" of the program goes
// through here, so each works alike on every file system a user's files live on: local
// disks, tmpfs, FUSE mounts (NTFS and exFAT sticks, bindfs, network mounts), vfat.
// Each answers false with errno set on failure.
namespace Morvane::FileOperations {

// Gives the file at `from` the name `to` and takes `from` away, never replacing a file at
// `to`: false with errno EEXIST when the name is taken, also when another process took it
// meanwhile. Where a file system refuses the way tried, the next is taken: an atomic
// rename that refuses to replace, then a second name and the first removed, then an
// exclusively created empty placeholder that the file is renamed over.
[[nodiscard]] bool placeWithoutReplacing(const std::string& from, const std::string& to);

// The single ways, in the order placeWithoutReplacing tries them; each fails with errno
// as the file system refused it. `betweenSteps` runs after the placeholder is made and
// before the file goes over it (tests put another process's file there).
[[nodiscard]] bool placeByRename(const std::string& from, const std::string& to);
[[nodiscard]] bool placeByLink(const std::string& from, const std::string& to);
[[nodiscard]] bool placeByPlaceholder(const std::string& from, const std::string& to,
                                      const std::function<void()>& betweenSteps = {});

// Whether errno of a failed way means the file system has no such way, so the next may be
// tried (as opposed to a real refusal: the name is taken, no access, no room).
[[nodiscard]] bool wayUnsupported(int error);

// Renames `from` over `to`, replacing whatever file was there (an atomic replacement of a
// file of the program's own).
[[nodiscard]] bool replaceByRename(const std::string& from, const std::string& to);

// A second name `to` for the file at `from` (a hard link); never replaces a file (EEXIST).
[[nodiscard]] bool addName(const std::string& from, const std::string& to);

// Gives the open file `fd` (an unnamed file, or one named elsewhere) the new name `path`;
// never replaces a file (EEXIST).
[[nodiscard]] bool linkOpenFile(int fd, const std::string& path);

// Writes all `size` bytes, resuming after interruptions and short writes. A write that
// writes nothing fails with ENOSPC.
[[nodiscard]] bool writeAll(int fd, const void* data, std::size_t size);

// Copies what `from` holds from its position on to `to` at its position, all of it.
[[nodiscard]] bool copyAll(int from, int to);

// Makes what was written to the open file `fd` reach the disk (fsync).
[[nodiscard]] bool syncFile(int fd);

// Makes the names in `folder` durable (fsync of the folder). A file system that cannot
// sync a single folder has the whole file system synced instead.
[[nodiscard]] bool syncFolder(const std::string& folder);
// The same for the folder that holds `path`.
[[nodiscard]] bool syncParentFolder(const std::string& path);

// Whether another program has the file open as fd open for writing (asked with a read
// lease, where the file system grants one) or holds a lock on it (flock, POSIX or open-file
// lock). fd must be open read-only, and the caller must hold no descriptor of the file that
// can write. Where the file system cannot tell (no leases on FUSE or NFS), only the locks are
// asked; a change check is then what catches a writer. The process is kept safe from the
// signal a lease broken meanwhile sends (see keepLeaseBreaksHarmless).
[[nodiscard]] bool inUseByAnother(int fd);

// A lease broken by another program's open sends SIGIO, which would end the process: unless
// the program handles SIGIO itself, a handler that does nothing takes it (a handler, not an
// ignored signal, so programs started later get the default back). Once per process; both
// programs call it at start, before any thread.
void keepLeaseBreaksHarmless();

// The process's file-creation mask (umask), read without changing it.
[[nodiscard]] mode_t creationMask();

// The folder part of path: "." for a bare name, "/" for a name at the root.
[[nodiscard]] std::string parentFolder(const std::string& path);

// Whether anything is at `path`, decided without following a link: an unreadable file or
// a dangling link takes the name, and so does a name whose folder cannot be searched. A
// name too long for its folder cannot exist, so it is free.
[[nodiscard]] bool nameTaken(const std::string& path);

}  // namespace Morvane::FileOperations

namespace Morvane::FileOperations {

// Why this process could not take the name `path` away, asked before anything is changed:
// a file that is overwritten first and then cannot be removed would be destroyed under its
// name.
enum class RemovalRefusal {
    none,
    folderNotWritable,         // errno tells why (EACCES, EROFS)
    othersFileInSharedFolder,  // a sticky folder, and neither the file nor the folder is ours
    mountPoint,                // the file is mounted over (a bind mount of a single file)
};
[[nodiscard]] RemovalRefusal removalRefusal(const std::string& path);

// Folders whose removed names are still to be made durable. A batch that removes many files
// in one folder syncs it once: a later sync of the folder for another reason counts, and the
// rest are synced at flush (at the latest when the set goes).
class PendingFolderSyncs {
  public:
    PendingFolderSyncs() = default;
    ~PendingFolderSyncs();
    PendingFolderSyncs(const PendingFolderSyncs&) = delete;
    PendingFolderSyncs& operator=(const PendingFolderSyncs&) = delete;

    void add(const std::string& folder);
    // The folder was synced meanwhile.
    void synced(const std::string& folder);
    // Syncs every pending folder; false (told on standard error) when one could not be.
    [[nodiscard]] bool flush();
    // Forgets them unsynced (what a run without these syncs would leave).
    void drop() { folders.clear(); }

  private:
    std::vector<std::string> folders;
};

}  // namespace Morvane::FileOperations
