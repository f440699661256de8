#pragma once

#include <sys/types.h>

#include <string>

namespace Morvane::Security {

// What a failed file operation can tell the user about the disk the file is on, in their
// words: that a disk other than the home disk is full (naming it), or that the disk went away
// while the file was worked on (a stick pulled out, a FUSE mount that ended).
class DiskWatch {
  public:
    // Notes which disk holds the folder of `path` now.
    explicit DiskWatch(const std::string& path);

    // The message for a failure with the engine's `code`; empty when the result's own text
    // says it (the home disk full, any other failure on a disk still there).
    [[nodiscard]] std::string explain(int code) const;

  private:
    std::string folder;
    bool known = false;
    dev_t device = 0;
};

// One mount of a file system, as /proc/self/mountinfo lists it.
struct Mount {
    std::string root;    // the folder of the file system that is mounted
    std::string point;   // where
    std::string type;    // "ext4", "fuseblk", ...
    std::string source;  // the device, image or server it comes from
};
// The last mount of the file system with device `device`; false when there is none.
[[nodiscard]] bool findMount(dev_t device, Mount& mount);

}  // namespace Morvane::Security
