/*
 * Keeps the shared list of documents open for editing in openFiles_ and sends every question or
 * change through underLock. underLock takes the in-process mutex, then the lock file beside the
 * list, reloads the list from disk, runs a step on the records and, for a change whose step
 * answers true, writes the whole list back. A record's launcher counts as live when a non-blocking
 * flock on its working folder is refused. A record counts as ours when its host and checkpoint
 * match this machine. Records name a document by device and inode, falling back to path text with
 * runs of "/" collapsed.
 */
#include "M2 Launcher/OpenFiles/OpenFileManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "app/library/CatalogueFile.h"
#include "app/library/XmlUtils.h"
#include "app/services/SecurityManagerExtensions.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "platform/StoredFile.h"
#include "platform/Text.h"
#include "platform/WorkingFolders.h"

namespace m2 {

namespace fs = std::filesystem;

namespace {

// symlink_status makes a dangling link count as present; any failure gives a status that exists()
// reads as absent.
bool entryExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

auto samePlainPath(const std::string& path) {
    // Captures `path` by reference, so the string must outlive the predicate; each caller hands it
    // straight to an algorithm in the same expression.
    return [&path](const OpenFileItem& item) {
        return platform::canonicallyEqual(item.plainPath, path);
    };
}

// "/a//b" and "/a/b" name the same file; library paths are folder + "/" + name.
std::string collapseSlashes(const std::string& path) {
    // For example "/a//b" gives "/a/b" and "//x///" gives "/x/"; a trailing slash is kept, not
    // dropped.
    std::string collapsed;
    collapsed.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') {
            collapsed += c;
        }
    }
    return collapsed;
}

// Whether the record names the document at `path`: the same file as recorded at opening or
// as its path now names, else (a file that cannot be read) the same path text.
bool namesDocument(const OpenFileItem& item, const std::string& path,
                   const std::optional<DocumentIdentity>& wanted) {
    // With no readable identity for `path`, only the path text is compared.
    if (wanted) {
        if (item.document && item.document->sameFile(*wanted)) {
            return true;
        }
        // The identity stored at opening may be absent (older records) or belong to a file since
        // replaced, so the recorded path's current identity counts too.
        if (const auto now = DocumentIdentity::of(item.encryptedPath);
            now && now->sameFile(*wanted)) {
            return true;
        }
    }
    return platform::canonicallyEqual(collapseSlashes(item.encryptedPath), collapseSlashes(path));
}

}  // namespace

OpenFileManager& OpenFileManager::instance() {
    // A function-local static, so it is built once, thread-safely, and loads the list on first
    // use.
    static OpenFileManager shared;
    return shared;
}

OpenFileManager::OpenFileManager()
    : openFilePath(platform::documentsFolder().string() + "/Morvane/M2_M2Open.m2o") {
    load();
}

std::vector<OpenFileItem> OpenFileManager::openFiles() const {
    // A copy of the records as last loaded by any call; the file is not reread here.
    const std::lock_guard guard(mutex_);
    return openFiles_;
}

// Exclusive also for questions, since reading may move a damaged list aside. The lock file is
// hidden, like every other helper file in the base folder.
platform::FileLock OpenFileManager::lockList() const {
    // For the list "M2_M2Open.m2o" this locks ".M2_M2Open.m2o.lock" in the same folder.
    return platform::FileLock::acquire(openFilePath.parent_path() /
                                       ("." + openFilePath.filename().string() + ".lock"));
}

bool OpenFileManager::underLock(Access access,
                                const std::function<bool(std::vector<OpenFileItem>&)>& step,
                                std::string* reason) {
    // The mutex is always taken before the file lock, here as in save and load.
    const std::lock_guard guard(mutex_);
    if (access == Access::change) {
        // The lock file lives beside the list; a folder that cannot be made fails the save.
        (void)platform::ensureBaseFolder();
    }
    const auto lock = lockList();
    // What another process wrote meanwhile counts; a list that has gone is empty.
    openFiles_.clear();
    loadLocked();
    const bool answer = step(openFiles_);
    // After a failed save the records are reloaded, so openFiles() never shows a record that was
    // not written.
    if (access == Access::change && answer && !saveLocked(reason)) {
        openFiles_.clear();
        loadLocked();
        return false;
    }
    return answer;
}

OpenFileManager::Claim OpenFileManager::claimDocument(const OpenFileItem& item,
                                                      std::string* reason) {
    // Read outside the lock; an unreadable document gives nullopt, and matching then falls back to
    // path text.
    const auto wanted = DocumentIdentity::of(item.encryptedPath);
    bool open = false;
    const bool recorded = underLock(
        Access::change,
        [&](std::vector<OpenFileItem>& list) {
            // Only a live record of this machine blocks the claim; dead records and those of other
            // machines do not.
            open = std::any_of(list.begin(), list.end(), [&](const OpenFileItem& listed) {
                return isOurs(listed) && namesDocument(listed, item.encryptedPath, wanted) &&
                       isLive(listed);
            });
            if (open) {
                return false;
            }
            // The plain path is the list's key; removeOpenFile and replaceOpenFile act on the
            // first match only.
            if (std::any_of(list.begin(), list.end(), samePlainPath(item.plainPath))) {
                if (reason != nullptr) {
                    *reason = "Its working copy is already listed as open";
                }
                return false;
            }
            list.push_back(item);
            return true;
        },
        reason);
    if (recorded) {
        return Claim::claimed;
    }
    // A listed plain path and a failed save both give notRecorded; only a live match gives
    // alreadyOpen.
    return open ? Claim::alreadyOpen : Claim::notRecorded;
}

bool OpenFileManager::replaceOpenFile(const OpenFileItem& from, const OpenFileItem& to,
                                      std::string* reason) {
    return underLock(
        Access::change,
        [&](std::vector<OpenFileItem>& list) {
            // Found by `from`'s plain path only; `to` takes its place at the same position in the
            // list.
            const auto found =
                std::find_if(list.begin(), list.end(), samePlainPath(from.plainPath));
            if (found == list.end()) {
                if (reason != nullptr) {
                    *reason = "The document's record is no longer in the list of open files";
                }
                return false;
            }
            *found = to;
            return true;
        },
        reason);
}

std::vector<OpenFileItem> OpenFileManager::deadRecords() {
    std::vector<OpenFileItem> dead;
    (void)underLock(Access::read, [&](std::vector<OpenFileItem>& list) {
        std::copy_if(list.begin(), list.end(), std::back_inserter(dead),
                     [](const OpenFileItem& item) { return isOurs(item) && !isLive(item); });
        return false;
    });
    return dead;
}

bool OpenFileManager::addOpenFile(const OpenFileItem& item) {
    return underLock(Access::change, [&](std::vector<OpenFileItem>& list) {
        if (std::any_of(list.begin(), list.end(), samePlainPath(item.plainPath))) {
            return false;
        }
        list.push_back(item);
        return true;
    });
}

bool OpenFileManager::removeOpenFile(const OpenFileItem& item) {
    return underLock(Access::change, [&](std::vector<OpenFileItem>& list) {
        const auto found = std::find_if(list.begin(), list.end(), samePlainPath(item.plainPath));
        if (found == list.end()) {
            return false;
        }
        list.erase(found);
        return true;
    });
}

bool OpenFileManager::forceClose(const OpenFileItem& item) {
    const auto& extensions = SecurityManagerExtensions::instance();
    // The whole working sub-folder goes, editors' lock and swap files too. A working copy
    // already gone needs no removal; its record must still go, or it would be reported as
    // left behind for ever.
    const bool removed = platform::workingFolderOf(item.plainPath)
                             ? extensions.removeWorkingFolder(item.plainPath) == securityResult::OK
                             : !entryExists(item.plainPath) ||
                                   extensions.shredFile(item.plainPath) == securityResult::OK;
    if (!removed) {
        return false;
    }
    (void)removeOpenFile(item);
    return true;
}

bool OpenFileManager::checkIfFileAlreadyOpen(const std::string& path) {
    return underLock(Access::read, [&](std::vector<OpenFileItem>& list) {
        const auto found = std::find_if(list.begin(), list.end(), samePlainPath(path));
        // An entry at the listed path counts even when it is a dangling link.
        return found != list.end() && entryExists(found->plainPath);
    });
}

bool OpenFileManager::hasOrphanedItems() {
    // Counts every record, live or not, whichever machine made it.
    return underLock(Access::read, [](std::vector<OpenFileItem>& list) { return !list.empty(); });
}

bool OpenFileManager::isLive(const OpenFileItem& item) {
    // For example "/w//s/doc.txt" gives the folder "/w/s", and a record naming "/w/s/" also gives
    // "/w/s"; a bare name gives an empty folder and so is not live.
    const fs::path folder = fs::path(collapseSlashes(item.plainPath)).parent_path();
    if (folder.empty()) {
        return false;
    }
    const platform::UniqueFd fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return false;  // its folder is gone: nothing runs there any more
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return false;  // closing the descriptor lets go again at once
    }
    // Only a lock held elsewhere means live; any other failure reads as not live.
    return errno == EWOULDBLOCK;
}

bool OpenFileManager::isOurs(const OpenFileItem& item) {
    // An empty host or checkpoint, as in records of older launchers, counts as ours.
    return (item.host.empty() || item.host == thisMachine()) &&
           (item.checkpoint.empty() || isCheckpointPath(item.checkpoint));
}

std::string OpenFileManager::thisMachine() {
    static const std::string machine = [] {
        const platform::StoredFileContents id = platform::readStoredFile("/etc/machine-id", 4096);
        std::string text = id.outcome == platform::StoredFileOutcome::read ? id.bytes : "";
        // Keeps the text up to the first newline; with no newline, npos keeps it whole.
        text = text.substr(0, text.find('\n'));
        if (!text.empty()) {
            return text;
        }
        std::array<char, 256> name{};
        // The zeroed array and the length one short of its size keep a terminating NUL even when
        // the name is truncated; a failure gives an empty name.
        return ::gethostname(name.data(), name.size() - 1) == 0 ? std::string(name.data())
                                                                : std::string();
    }();
    return machine;
}

bool OpenFileManager::isOpenForEditing(const std::string& encryptedPath) {
    // The answer vector has one entry per path, so front() always exists.
    return areOpenForEditing({encryptedPath}).front();
}

std::vector<bool> OpenFileManager::areOpenForEditing(
    const std::vector<std::string>& encryptedPaths) {
    std::vector<bool> open(encryptedPaths.size(), false);
    (void)underLock(Access::read, [&](std::vector<OpenFileItem>& list) {
        // An empty list answers all false without reading any document's identity.
        if (list.empty()) {
            return false;
        }
        for (std::size_t i = 0; i < encryptedPaths.size(); ++i) {
            const auto wanted = DocumentIdentity::of(encryptedPaths[i]);
            open[i] = std::any_of(list.begin(), list.end(), [&](const OpenFileItem& item) {
                // Any record counts here, not only ours, but its working copy must still exist and
                // its launcher must still run.
                return namesDocument(item, encryptedPaths[i], wanted) &&
                       entryExists(item.plainPath) && isLive(item);
            });
        }
        return false;
    });
    return open;
}

std::vector<OpenFileItem> OpenFileManager::takeDeadRecords() {
    std::vector<OpenFileItem> dead;
    (void)underLock(Access::change, [&](std::vector<OpenFileItem>& list) {
        // stable_partition keeps records in order, with live or foreign records first and dead
        // ones moved to the end; the list is saved only when something was taken.
        const auto live = std::stable_partition(list.begin(), list.end(), [](const auto& item) {
            return !isOurs(item) || isLive(item);
        });
        dead.assign(live, list.end());
        list.erase(live, list.end());
        return !dead.empty();
    });
    return dead;
}

bool OpenFileManager::save() {
    const std::lock_guard guard(mutex_);
    (void)platform::ensureBaseFolder();
    const auto lock = lockList();
    return saveLocked();
}

void OpenFileManager::load() {
    const std::lock_guard guard(mutex_);
    const auto lock = lockList();
    loadLocked();
}

// A missing list leaves the records as they are; a damaged one (also one that is no regular
// file, too long or too deeply nested) is set aside and gives no records.
void OpenFileManager::loadLocked() {
    // The read is capped at kMaxListBytes; its outcome tells missing, read or any other failure
    // apart.
    const platform::StoredFileContents read = platform::readStoredFile(openFilePath, kMaxListBytes);
    if (read.outcome == platform::StoredFileOutcome::missing) {
        return;
    }
    // Cleared only once the file is known to exist, so a read failure or a parse failure both
    // leave no records.
    openFiles_.clear();
    std::optional<platform::XmlDocument> document;
    if (read.outcome == platform::StoredFileOutcome::read) {
        document = platform::XmlDocument::parse(read.bytes, {kMaxListDepth, kMaxListBytes});
    }
    if (!document) {
        // The file is set aside both when it cannot be read and when it does not parse.
        CatalogueFile::setAside(openFilePath);
        return;
    }
    // Each "file" element under the root becomes one record, in file order.
    for (const auto& element : document->root().childElements(elemenName)) {
        openFiles_.emplace_back(element);
    }
}

bool OpenFileManager::saveLocked(std::string* reason) const {
    auto root = platform::XmlElement::create(rootName);
    root.addAttribute(XmlUtils::createAttribute("version", "1"));
    for (const auto& item : openFiles_) {
        root.appendCopy(item.xmlElement());
    }
    platform::XmlDocument document;
    document.setRoot(root);
    // CatalogueFile::save writes the document and fills `reason` when it fails.
    return CatalogueFile::save(openFilePath, document, reason);
}

}  // namespace m2
