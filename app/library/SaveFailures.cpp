/*
 * Tells a save failure of a file once: a process-wide set, guarded by a mutex, remembers the files
 * whose last save failed. A further failure of such a file stays silent, and a success takes the
 * file off, so its next failure is told again.
 */
#include "app/library/SaveFailures.h"

#include <unistd.h>

#include <mutex>
#include <set>

#include "app/services/Alerts.h"

namespace m2 {

void tellSaveOutcome(const std::filesystem::path& file, bool saved, const std::string& reason,
                     const std::string& whatWasNotSaved) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> failing;
    {
        const std::lock_guard lock(mutex);
        if (saved) {
            failing.erase(file);
            return;
        }
        if (!failing.insert(file).second) {
            return;  // told already
        }
    }
    // The lock is released before the alert; an empty reason is replaced by a generic sentence.
    warningAlert("Could not save " + whatWasNotSaved,
                 (reason.empty() ? std::string("The file could not be written") : reason) +
                     ". Your change is kept while Morvane 2 Riravevovavi runs and is tried "
                     "again shortly; before you log off or quit it is written, or you are "
                     "asked first.");
}

std::string whyNotReplaced(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    // Only write permission on the parent folder is checked; when it is granted, a full disk is
    // named without checking the space left.
    if (::access(folder.c_str(), W_OK) != 0) {
        return "the folder " + folder.string() + " cannot be written";
    }
    return "the disk may be full";
}

}  // namespace m2
