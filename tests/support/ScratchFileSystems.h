#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace m2::test {

// The file systems users' files live on besides the home disk: a tmpfs, and the FUSE file
// systems of Debian's desktop (a bind mount as bindfs makes it, NTFS and exFAT sticks, a FAT
// one as fusefat mounts it), each mounted by its own program, the sticks from an image file
// (no loop device needed); and the kernel's own vfat and exFAT on a loop device (root only).
enum class ScratchKind { tmpfs, bindfs, ntfs3g, exfatFuse, fusefat, vfatKernel, exfatKernel };

[[nodiscard]] const char* kindName(ScratchKind kind);

// A fresh, empty file system of that kind, unmounted and removed with everything in it when it
// goes, also when a test failed. Where the machine refuses it (no FUSE for this user, the
// program missing), mounted() is false and whyNotMounted() says why: the test then skips.
class ScratchFileSystem {
  public:
    explicit ScratchFileSystem(ScratchKind kind);
    ~ScratchFileSystem();
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& whyNotMounted() const { return why_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
        return root_ / name;
    }

    // Whether a file still open for writing reads back what was written to it (fusefat reads
    // back zeros or nothing near its end): the engine checks its output that way.
    [[nodiscard]] bool readsBackWhatItWrote() const;

    // Unmounts a FUSE stick, mounts another FUSE file system meanwhile (so the stick gets
    // another device number, as after other sticks were mounted) and mounts the stick again
    // where it was. False with why() when a step failed.
    [[nodiscard]] bool mountAgainAfterAnotherFuseMount();

    // Takes a FUSE stick away at once, as when it is pulled out: its folder no longer reaches
    // it, while files already open on it stay usable until closed.
    [[nodiscard]] bool pullOut();

  private:
    // Runs a program (no shell); 0 or its exit status, with what it wrote kept for why_.
    int run(const std::vector<std::string>& argv);

    TempDir dir_;
    std::filesystem::path root_;
    bool fuse_ = false;
    bool kernel_ = false;
    std::string loopDevice_;              // root's exfat-fuse mounts a block device
    std::vector<std::string> mountArgv_;  // how a stick from an image was mounted
    bool mounted_ = false;
    std::string why_;
};

}  // namespace m2::test
