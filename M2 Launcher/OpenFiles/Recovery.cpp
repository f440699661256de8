#include "M2 Launcher/OpenFiles/Recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "M2 Launcher/OpenFiles/LeftEdits.h"
#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "app/services/SecurityManagerExtensions.h"
#include "platform/AtomicWrite.h"
#include "platform/Paths.h"
#include "platform/WorkingFolders.h"

namespace fs = std::filesystem;

namespace m2 {
namespace {

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// When the file was last written.
std::string writtenAt(const fs::path& file) {
    std::error_code error;
    const auto written = fs::last_write_time(file, error);
    return error ? "an unknown time" : localTimeText(std::chrono::file_clock::to_sys(written));
}

std::string openedAt(std::int64_t opened) {
    return opened == 0 ? "it was opened"
                       : localTimeText(std::chrono::system_clock::from_time_t(opened));
}

// Every other name the launcher gave the plain copy in its working folder (the second name it
// keeps while sealing, an older launcher's checkpoint link), and the checkpoint's scratch
// folder: encrypting or shredding the one name the user is told of must take all of it away.
void dropOtherNames(const fs::path& folder, const fs::path& plain) {
    struct stat kept {};
    if (folder.empty() || ::lstat(plain.c_str(), &kept) != 0) {
        return;
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        struct stat info {};
        if (it->path() != plain && ::lstat(it->path().c_str(), &info) == 0 &&
            S_ISREG(info.st_mode) && info.st_dev == kept.st_dev && info.st_ino == kept.st_ino) {
            ::unlink(it->path().c_str());  // the content stays under the told name
        }
    }
    const fs::path scratch = folder / kCheckpointScratchName;
    for (auto it = fs::directory_iterator(scratch, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        (void)platform::removePlainCopy(it->path());
    }
    ::rmdir(scratch.c_str());
}

bool inDiskFolder(const fs::path& folder) {
    return !folder.empty() && folder.lexically_normal().parent_path() ==
                                  platform::privateDiskFolderLocation().lexically_normal();
}

// For a record whose launcher never finished: offers the newest sealed save kept outside its
// working folder, or says truly that nothing of its edits was kept. Answers whether the
// record was dealt with.
bool recoverKeptSave(const LeftEdits& left, OpenFileManager& records, SessionQuestions& questions) {
    if (!left.record) {
        return false;
    }
    const OpenFileItem& record = *left.record;
    std::string lead = readablePath(record.encryptedPath) +
                       " was still open for editing when Morvane 2 ended without finishing (a "
                       "crash or a power cut). ";
    bool folderGone = left.folderGone;
    // A plain copy its checkpoint holds as it is: nothing of it is needed, and it must not stay.
    if (!folderGone && left.plainAsSaved && !left.kept.empty() &&
        platform::removeWorkingFolder(left.folder)) {
        folderGone = true;
        lead += inDiskFolder(left.folder)
                    ? "Its plain copy left on the disk was overwritten and removed. "
                    : "Its plain copy was removed: its last save holds the same. ";
    }
    if (!folderGone) {
        return false;
    }
    const std::string document = readablePath(record.encryptedPath);
    const bool unchanged = left.documentUnchanged();
    if (left.kept.empty()) {
        const std::string since = openedAt(record.opened);
        questions.tell("Edits to a file opened for editing earlier could not be recovered",
                       lead + "No encrypted save of it was kept, so the edits made since " + since +
                           " could not be recovered. " +
                           (unchanged ? "The document holds what it held when it was opened."
                                      : "The document has changed since it was opened, most "
                                        "likely when your edits were put in place."));
        removeCheckpoint(record.checkpoint);
        (void)records.removeOpenFile(record);
        return true;
    }
    const fs::path newest = left.kept.front();
    // The time of the save itself when the checkpoint knows it, else when it was sealed.
    const bool checkpointWithSave =
        record.saved && isCheckpointPath(newest) &&
        newest.lexically_normal() == fs::path(record.checkpoint).lexically_normal();
    const std::string when =
        checkpointWithSave ? localTimeText(std::chrono::system_clock::time_point(
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::nanoseconds(record.saved->modified))))
                           : writtenAt(newest);
    fs::path keptAt;
    bool placed = false;
    if (unchanged && questions.ask("Edits to a file opened for editing earlier can be recovered",
                                   lead + "Its last save kept encrypted was made at " + when +
                                       " and is kept at " + readablePath(newest.string()) +
                                       ". Put it in place of " + document + " now?")) {
        // Asked again at the last moment: another version may have come meanwhile.
        if (!left.documentUnchanged()) {
            questions.tell("Could not put the changes in place",
                           document +
                               " was replaced by another version meanwhile: it stays as "
                               "it is.");
        } else if (const auto put = platform::copyFileAtomically(newest, record.encryptedPath);
                   put) {
            placed = true;
        } else {
            questions.tell("Could not put the changes in place", put.message);
        }
    }
    if (!placed) {
        // Kept beside the document under a name of its own, encrypted as the document is.
        keptAt = newest;
        struct stat documentInfo {};
        const bool besideDocument = ::stat(record.encryptedPath.c_str(), &documentInfo) == 0;
        fs::path named;
        if (fs::is_directory(fs::path(record.encryptedPath).parent_path()) &&
            platform::copyFileToFreeName(
                newest,
                [&](int n) { return EditingSession::recoveredName(record.encryptedPath, n); },
                named)) {
            keptAt = named;
            if (besideDocument) {
                (void)::chmod(named.c_str(), documentInfo.st_mode & 07777);
            }
        }
        const std::string state =
            !besideDocument ? " The document is no longer where it was opened."
            : unchanged     ? ""
                            : " The document has changed since it was opened: open the kept copy "
                              "to compare before you use it.";
        questions.tell("Edits to a file opened for editing earlier are kept encrypted",
                       lead + "Its last save kept encrypted, made at " + when + ", is kept at " +
                           readablePath(keptAt.string()) +
                           ", encrypted with the password the document had when it was opened." +
                           state);
        questions.reveal(readablePath(keptAt.string()));
    }
    for (const fs::path& kept : left.kept) {
        if (kept == keptAt) {
            continue;
        }
        if (isCheckpointPath(kept)) {
            removeCheckpoint(kept);
        } else {
            std::error_code error;
            fs::remove(kept, error);  // sealed, so removed and not overwritten
        }
    }
    (void)records.removeOpenFile(record);
    return true;
}

// Whether `password` opens `sealed`: a copy is decrypted into a private working folder and
// removed at once.
bool opens(const std::string& sealed, std::string_view password, const std::string& hint) {
    const auto& extensions = SecurityManagerExtensions::instance();
    const TempLocationResult probe = extensions.decryptToTempLocation(
        sealed, password, hint, platform::WorkingFolderPurpose::Rekeying);
    if (probe.result != securityResult::OK) {
        return false;
    }
    (void)extensions.removeWorkingFolder(probe.location);
    return true;
}

// A plain copy an earlier opening of the document being opened now left, holding a save no
// checkpoint holds: sealed with the password given now (once it opens what that opening kept
// sealed, or the document), put in place on Yes, kept beside the document on No. Answers
// whether the copy was dealt with.
bool sealLeftCopy(const LeftEdits& left, const RecoveryKey& key, OpenFileManager& records,
                  SessionQuestions& questions) {
    if (!left.record || left.folder.empty() || !left.plain) {
        return false;
    }
    const OpenFileItem& record = *left.record;
    const auto now = DocumentIdentity::of(key.document);
    const auto then = DocumentIdentity::of(record.encryptedPath);
    if (!now || !then || !now->sameFile(*then)) {
        return false;  // another document's copy: its own opening deals with it
    }
    const std::string probe =
        isCheckpointPath(record.checkpoint) && platform::isCompleteSealedFile(record.checkpoint)
            ? record.checkpoint
            : record.encryptedPath;
    if (!opens(probe, key.password.view(), key.hint)) {
        return false;
    }
    const std::string document = readablePath(record.encryptedPath);
    const std::string lead = document +
                             " was still open for editing when Morvane 2 ended without finishing "
                             "(a crash or a power cut). Its plain copy holds a save made at " +
                             writtenAt(*left.plain) + " that was not yet kept encrypted. ";
    const auto recovered = [&](int n) { return EditingSession::recoveredName(document, n); };
    SecurityManagerExtensions::SealBackPlan plan;
    plan.placement = SecurityManagerExtensions::Placement::besideDestination;
    plan.besideName = recovered;
    if (left.documentUnchanged() &&
        questions.ask("Edits to a file opened for editing earlier can be recovered",
                      lead + "Encrypt it and put it in place of " + document + " now?")) {
        plan.placement = SecurityManagerExtensions::Placement::replaceDestination;
        plan.destinationUnchanged = [&left] { return left.documentUnchanged(); };
    }
    const SealBackResult sealed = SecurityManagerExtensions::instance().sealEditedFile(
        left.plain->string(), record.encryptedPath, key.password.view(), key.hint, plan);
    if (!sealed.ok()) {
        std::printf("Could not encrypt the copy left at %s: %s\n", left.plain->c_str(),
                    sealed.reason.c_str());
        return false;
    }
    const bool inPlace =
        plan.placement == SecurityManagerExtensions::Placement::replaceDestination &&
        !sealed.besideInstead;
    if (!inPlace) {
        questions.tell("Edits to a file opened for editing earlier are kept encrypted",
                       lead + "It is now encrypted, with the password you gave now, at " +
                           readablePath(sealed.location) + "; " + document +
                           " is as it was. Compare the two before you use either.");
        questions.reveal(readablePath(sealed.location));
    }
    if (!platform::removeWorkingFolder(left.folder)) {
        std::printf("Could not remove the working folder %s\n", left.folder.c_str());
    }
    removeCheckpoint(record.checkpoint);
    (void)records.removeOpenFile(record);
    return true;
}

}  // namespace

void recoverLeftEdits(OpenFileManager& records, SessionQuestions& questions,
                      fs::file_time_type madeBefore, const RecoveryKey* key) {
    std::vector<OpenFileItem> dead = records.deadRecords();
    // Checkpoints whose record the shared list lost are ours all the same.
    for (OpenFileItem& unlisted : unlistedCheckpointRecords(records.openFiles())) {
        dead.push_back(std::move(unlisted));
    }
    for (const LeftEdits& left : findLeftEdits(dead, madeBefore)) {
        const auto forget = [&] {
            if (!left.folder.empty() && SecurityManagerExtensions::instance().removeWorkingFolder(
                                            left.folder.string()) != securityResult::OK) {
                std::printf("Could not remove the working folder %s\n", left.folder.c_str());
                return;
            }
            if (left.record) {
                // The document or the folder held the edits: the record's sealed saves are
                // not needed either.
                removeCheckpoint(left.record->checkpoint);
                (void)records.removeOpenFile(*left.record);
            }
        };
        if (left.plainAsOpened && platform::removeWorkingFolder(left.folder)) {
            // Never saved: the plain copy holds nothing the document does not.
            questions.tell("Nothing had changed in a file opened for editing earlier",
                           readablePath(left.record->encryptedPath) +
                               " was still open for editing when Morvane 2 ended without "
                               "finishing (a crash or a power cut). Nothing had been saved in it "
                               "since it was opened, so nothing was lost: its plain copy was "
                               "overwritten and removed.");
            removeCheckpoint(left.record->checkpoint);
            (void)records.removeOpenFile(*left.record);
            continue;
        }
        if (recoverKeptSave(left, records, questions)) {
            continue;
        }
        if (left.nothingLeft()) {
            forget();  // the document holds all there is, or nothing of an edit is left
            continue;
        }
        if (left.sealed) {
            const std::string sealed = readablePath(left.sealed->string());
            if (left.documentUnchanged()) {
                const std::string document = readablePath(left.record->encryptedPath);
                if (questions.ask("Changes to a file opened for editing earlier were not put in "
                                  "place",
                                  "They are kept, encrypted under your master password, at " +
                                      sealed + ". Put them in place of " + document + " now?")) {
                    if (const auto placed = platform::copyFileAtomically(sealed, document);
                        placed) {
                        forget();
                        continue;
                    } else {
                        questions.tell("Could not put the changes in place", placed.message);
                    }
                }
            } else {
                const bool gone = !left.record || !exists(left.record->encryptedPath);
                questions.tell("Changes to a file opened for editing earlier were not put in place",
                               "They are kept, encrypted under your master password, at " + sealed +
                                   (gone ? ". The document is no longer where it was opened: put "
                                           "the kept copy where you want it."
                                         : ". The document has changed since it was opened: open "
                                           "the kept copy to compare before you use it."));
            }
            questions.reveal(sealed);
            continue;
        }
        // Its launcher ended without sealing it: the copy may hold the only edits, so it stays,
        // under the one name the user is told of, unless it can be sealed now.
        dropOtherNames(left.folder, *left.plain);
        if (key != nullptr && sealLeftCopy(left, *key, records, questions)) {
            continue;
        }
        const std::string path = readablePath(left.plain->string());
        questions.tell("A file opened for editing earlier was not encrypted again",
                       "Its plain copy is kept at " + path +
                           ". Open it to recover your changes, then encrypt or shred it.");
        questions.reveal(path);
    }
}

}  // namespace m2
