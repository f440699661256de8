#pragma once

#include <functional>
#include <string>

namespace Morvane::Security {

// Where a file system has no unnamed files, an output is written under a temporary name
// beside the document. Each such file is recorded (its path and its device and inode) in
// the user's state folder while it is written, and the record is held locked by the
// writer; a record nobody holds names a leftover of a run that ended before it finished.
// Only a file that is still the recorded one is ever destroyed, so a file of the user's
// own under the same name is never touched.
class UnfinishedRecord {
  public:
    UnfinishedRecord() = default;
    ~UnfinishedRecord();
    UnfinishedRecord(const UnfinishedRecord&) = delete;
    UnfinishedRecord& operator=(const UnfinishedRecord&) = delete;

    // Records that a file is about to be made at path, before it is made, so that no moment
    // leaves it unrecorded. False (errno set) when no record could be made.
    [[nodiscard]] bool begin(const std::string& path);
    // Adds the made file's identity (open as fd) to the record.
    void identify(int fd);
    // The file is finished or gone: the record goes.
    void end();
    // Whether the last begin failed because the records folder is not this user's own private
    // folder (told once on standard error); then it is neither read nor written.
    [[nodiscard]] bool refusedFolder() const { return folderRefused; }

  private:
    int recordFd = -1;
    std::string recordPath;
    bool folderRefused = false;
};

// The folder of the records: $XDG_STATE_HOME (else ~/.local/state) + "/morvane2/unfinished";
// empty when there is no home. It and "morvane2" must be this user's own, not links, and
// closed to others; records are trusted only from there.
[[nodiscard]] std::string unfinishedRecordFolder();

// Looks at the records of runs that are no longer alive: a file still the recorded one is
// handed to `destroy` (true once it is gone); a record whose file is gone, or was replaced
// by another file, goes; one whose folder cannot be reached (a disk not mounted now) stays
// for a later run. Each leftover that could not be destroyed is told on standard error, and
// so is anything in the folder that is not a small regular file of this user (skipped).
void cleanUnfinishedFiles(const std::function<bool(const std::string&)>& destroy);

}  // namespace Morvane::Security
