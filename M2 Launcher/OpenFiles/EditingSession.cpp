/*
 * Runs one editing session of a sealed document. open() claims the document in the shared list and
 * decrypts it into a fresh working folder. It then records the plain copy, keeps a record beside
 * the checkpoint and returns the session. opened() notes the document's state, its identity plus a
 * digest of its tail, and the copy's identity; later calls compare against both. sealBack() seals
 * the edits into the document, or beside it when it was replaced, seals files saved beside the
 * copy, or recovers the checkpoint when the copy is gone. Only when that finishes does it remove
 * the checkpoint, the record and the working folder. tell() turns the outcome into messages
 * through questions_.
 */
#include "M2 Launcher/OpenFiles/EditingSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "M2 Launcher/OpenFiles/LeftEdits.h"
#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "Sealkit/SealkitFacade.h"
#include "app/services/PasswordCredentials.h"
#include "platform/AtomicWrite.h"
#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "platform/WorkingFolders.h"

namespace fs = std::filesystem;

namespace m2 {
namespace {

// A sealed file's trailer lies well within its last bytes.
constexpr std::size_t kTailBytes = 64 * 1024;

// symlink_status does not follow links, so a dangling symlink counts as existing, while an error
// counts as absent.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// {"a", "b"} gives "a, b", and an empty list gives "".
std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text;
}

// Said of a file kept in a private temporary folder: the runtime folder is a tmpfs the
// desktop empties at log-out, and the fallback under /tmp is emptied at boot.
std::string whenEmptied(const std::string& kept) {
    // The kept file is inside a folder when its relative path is neither empty nor starts with
    // "..". For example "<folder>/x/y" gives "x/y" and matches, while a path elsewhere gives
    // "../…" and does not. An empty location is skipped.
    const fs::path path = fs::path(kept).lexically_normal();
    for (const fs::path& folder :
         {platform::privateRuntimeFolderLocation(), platform::privateFallbackFolderLocation()}) {
        if (folder.empty()) {
            continue;
        }
        const fs::path relative = path.lexically_relative(folder.lexically_normal());
        if (!relative.empty() && *relative.begin() != "..") {
            return " That folder is emptied when you log out or restart: move the file to a "
                   "folder of yours to keep it.";
        }
    }
    return {};
}

std::string hostName() {
    std::array<char, 256> name{};
    // One byte is held back so the buffer always ends in a NUL, even when the name is truncated.
    // An empty name falls back to the generic wording.
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "this computer";
    }
    std::string host(name.data());
    // A name is one path component whatever the host calls itself.
    std::replace(host.begin(), host.end(), '/', '-');
    return host;
}

// The document's name split before its extensions: "letter" and ".txt.m2p".
std::pair<std::string, std::string> splitName(const std::string& name) {
    // Leading dots are skipped so a hidden name keeps its dot. ".notes" has no later dot, so it
    // gives {".notes", ""}, and ".notes.m2p" gives {".notes", ".m2p"}.
    const std::size_t lead = name.find_first_not_of('.');
    const std::size_t dot = lead == std::string::npos ? std::string::npos : name.find('.', lead);
    if (dot == std::string::npos) {
        return {name, ""};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

// The system's or the engine's reason as the opening of a sentence: ends in a full stop.
std::string reasonAsSentence(std::string reason) {
    // Trailing spaces go first, so "Disk full " becomes "Disk full. ". An empty reason stays
    // empty, so no lone space is added.
    while (!reason.empty() && reason.back() == ' ') {
        reason.pop_back();
    }
    if (!reason.empty() && reason.back() != '.') {
        reason += '.';
    }
    return reason.empty() ? reason : reason + " ";
}

std::string localTimeText(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    std::array<char, 64> text{};
    // The format fills 19 characters. A conversion failure, or an empty strftime result, gives the
    // fallback wording instead.
    if (::localtime_r(&seconds, &local) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return "an unknown time";
    }
    return text.data();
}

std::string readablePath(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}

std::optional<FileState> FileState::of(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. fstat on the same descriptor makes the
    // regular-file check and the read apply to one file.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // At most the last 64 KiB are read. A 100 KiB file is read from offset 36 KiB, and a 10 KiB
    // file is read whole.
    const std::size_t length = std::min(size, kTailBytes);
    std::string tail(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd.get(), tail.data() + got, length - got,
                                  static_cast<off_t>(size - length + got));
        // A short read means the file shrank or failed while it was read, and gives no state at
        // all rather than a digest of part of it.
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    const auto digest = toSha256(tail);
    if (!digest) {
        return std::nullopt;
    }
    return FileState{DocumentIdentity::of(info), *digest};
}

EditingSession::EditingSession(OpenFileItem item, Morvane::Security::Secret password,
                               std::string hint, OpenFileManager& records,
                               SessionQuestions& questions, const SessionClock& clock)
    : item_(std::move(item)),
      password_(std::move(password)),
      hint_(std::move(hint)),
      records_(records),
      questions_(questions),
      clock_(clock) {}

EditingSession::Opening EditingSession::open(const std::string& file, std::string_view password,
                                             const std::string& hint, OpenFileManager& records,
                                             SessionQuestions& questions,
                                             const SessionClock& clock) {
    Opening opening;
    using Outcome = Opening::Outcome;
    struct stat info {};
    const auto document = DocumentIdentity::of(file);
    // Both the identity and a regular file are required before a working folder is made.
    if (!document || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        opening.outcome = Outcome::unreadable;
        return opening;
    }
    const auto folder =
        platform::makeWorkingFolder(platform::WorkingFolderPurpose::Document, document->size);
    if (!folder) {
        opening.outcome = Outcome::noFolder;
        opening.reason = folder.message;
        return opening;
    }
    // The working folder path is stored with a trailing slash. The checkpoint is named after the
    // folder, one per opening.
    OpenFileItem pending(file, folder.path.string() + "/", document);
    pending.checkpoint = checkpointFor(folder.path).string();
    pending.opened =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    pending.host = OpenFileManager::thisMachine();
    // If the claim fails, the fresh working folder is removed, and no plain copy is ever made.
    switch (records.claimDocument(pending, &opening.reason)) {
        case OpenFileManager::Claim::claimed:
            break;
        case OpenFileManager::Claim::alreadyOpen:
            (void)platform::removeWorkingFolder(folder.path);
            opening.outcome = Outcome::alreadyOpen;
            return opening;
        case OpenFileManager::Claim::notRecorded:
            (void)platform::removeWorkingFolder(folder.path);
            opening.outcome = Outcome::notRecorded;
            return opening;
    }
    // The edited copy is sealed again under the hint its owner stored, not the placeholder
    // the command line carries.
    const std::string storedHint = readStoredHint(file).value_or(hint);
    const TempLocationResult decrypted = SecurityManagerExtensions::instance().decryptIntoFolder(
        file, password, storedHint, folder.path);
    // A failed decryption releases the claim, so the document is not left marked open.
    if (decrypted.result != securityResult::OK) {
        (void)records.removeOpenFile(pending);
        opening.outcome = Outcome::notDecrypted;
        opening.result = decrypted.result;
        opening.reason = decrypted.reason;
        return opening;
    }
    // The record now names the plain copy and its identity, so a crash after this point still
    // leads to the copy.
    OpenFileItem item = pending;
    item.plainPath = decrypted.location;
    item.copy = DocumentIdentity::ofEntry(decrypted.location);
    if (!records.replaceOpenFile(pending, item, &opening.reason)) {
        // An untracked plain copy would be found by no one after a crash.
        (void)platform::removeWorkingFolder(folder.path);
        (void)records.removeOpenFile(pending);
        opening.outcome = Outcome::notRecorded;
        return opening;
    }
    // Its own copy of the record, so a record the shared list loses still leads to the saves.
    if (!keepRecordBeside(item)) {
        std::printf("Could not keep the record of %s beside its checkpoint\n", file.c_str());
    }
    auto session = std::make_unique<EditingSession>(item, Morvane::Security::Secret(password),
                                                    storedHint, records, questions, clock);
    // Taken only once the copy is in place and recorded, so its identity is the baseline for
    // copyEdited().
    session->opened();
    if (!OpenFileManager::isLive(item)) {
        // The working folder normally holds its own lock; without it other launchers would
        // take this record for one left behind.
        session->liveness_ =
            platform::UniqueFd(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!session->liveness_ || ::flock(session->liveness_.get(), LOCK_EX | LOCK_NB) != 0) {
            std::printf("Could not lock the working folder of %s\n", decrypted.location.c_str());
        }
    }
    opening.outcome = Outcome::opened;
    opening.result = securityResult::OK;
    // onDisk holds when the working folder sits directly in the private disk folder, with both
    // sides normalised.
    opening.onDisk = folder.path.lexically_normal().parent_path() ==
                     platform::privateDiskFolderLocation().lexically_normal();
    opening.session = std::move(session);
    return opening;
}

// The identity the checkpoint holds goes into the record beside it. A failed write there is
// ignored; the shared list is not updated here.
void EditingSession::checkpointKept(const std::optional<DocumentIdentity>& saved) {
    item_.saved = saved;
    (void)keepRecordBeside(item_);
}

void EditingSession::opened() {
    document_ = FileState::of(item_.encryptedPath);
    // Changed between the claim and the decryption: what was decrypted may be either.
    if (document_ && item_.document && !item_.document->unchanged(document_->identity)) {
        document_->identity = *item_.document;
    }
    // An unreadable copy leaves copy_ empty, and copyEdited() then reports the copy as edited.
    copy_ = DocumentIdentity::ofEntry(item_.plainPath);
}

bool EditingSession::documentUnchanged() const {
    const auto now = FileState::of(item_.encryptedPath);
    // False when either state is missing, so a document that cannot be read counts as changed.
    return document_ && now && *now == *document_;
}

bool EditingSession::anotherVersion() const {
    // A document that is gone is not another version; only one that exists and differs counts.
    return exists(item_.encryptedPath) && !documentUnchanged();
}

bool EditingSession::copyEdited() const {
    // With no baseline the copy is taken as edited, so it is sealed rather than dropped.
    return !copy_ || DocumentIdentity::ofEntry(item_.plainPath) != copy_;
}

fs::path EditingSession::editedName(const fs::path& document, const std::string& host,
                                    const std::string& when, int n) {
    // Past 999 an empty path is returned, so no further names are offered.
    if (n > 999) {
        return {};
    }
    const auto [stem, extensions] = splitName(document.filename().string());
    // n 0 gives "letter (edited on <host> <when>).txt.m2p", and n 1 gives "… <when> 2).txt.m2p".
    return document.parent_path() /
           (stem + " (edited on " + host + " " + when +
            (n == 0 ? "" : " " + std::to_string(n + 1)) + ")" + extensions);
}

fs::path EditingSession::recoveredName(const fs::path& document, int n) {
    std::string stem = document.filename().string();
    // "letter.m2p" with n 0 gives "letter_(recovered).m2p", and n 1 gives "letter_(recovered
    // 1).m2p": unlike editedName, the number is n itself.
    if (stem.ends_with(".m2p")) {
        stem.resize(stem.size() - 4);
    }
    if (n > 999) {
        return {};
    }
    return document.parent_path() /
           (stem + (n == 0 ? "_(recovered)" : "_(recovered " + std::to_string(n) + ")") + ".m2p");
}

std::string EditingSession::name() const {
    return fs::path(item_.plainPath).filename().string();
}

std::string EditingSession::checkpointTime() const {
    // The recorded identity's modified value is read as nanoseconds since the system clock's
    // epoch. Without it, the checkpoint file's own write time is used.
    if (item_.saved) {
        return localTimeText(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(item_.saved->modified))));
    }
    std::error_code error;
    const auto written = fs::last_write_time(item_.checkpoint, error);
    return error ? std::string("an unknown time")
                 : localTimeText(std::chrono::file_clock::to_sys(written));
}

bool EditingSession::checkpointHoldsCopy() const {
    // True only when all four hold: a kept identity is recorded, the path is a real checkpoint,
    // the checkpoint is complete, and the copy still matches what was kept.
    return item_.saved && isCheckpointPath(item_.checkpoint) &&
           platform::isCompleteSealedFile(item_.checkpoint) &&
           DocumentIdentity::ofEntry(item_.plainPath) == item_.saved;
}

EditingSession::SealBackOutcome EditingSession::sealBack() {
    const auto& extensions = SecurityManagerExtensions::instance();
    using Placement = SecurityManagerExtensions::Placement;
    SealBackOutcome outcome;
    // Looked at before anything goes: what the editor saved there besides the copy is the
    // user's work as much as the copy is. Only ever one of our working folders.
    const auto folder = platform::workingFolderOf(item_.plainPath);
    const std::vector<fs::path> saved =
        folder ? savedBesideCopy(*folder, item_.plainPath) : std::vector<fs::path>();
    const std::string when = [&] {
        // Colons are refused by the file systems of sticks and of other systems' shares.
        std::string text = localTimeText(clock_.now()).substr(0, 16);
        std::replace(text.begin(), text.end(), ':', '.');
        return text;
    }();
    const std::string host = hostName();
    const auto besideName = [&](int n) { return editedName(item_.encryptedPath, host, when, n); };
    // Looked at before any sealing, which takes the copy away.
    outcome.copyGone = !exists(item_.plainPath);
    outcome.checkpointHoldsEdit = checkpointHoldsCopy();  // before the sealing takes the copy
    if (outcome.copyGone) {
        recoverCheckpoint(outcome);
    } else if (!copyEdited()) {
        // Nothing was changed here: the document stays as it is, whichever version it is now,
        // and a sync client has nothing to carry.
        outcome.leftAlone = true;
    } else {
        SecurityManagerExtensions::SealBackPlan plan;
        plan.placement = Placement::replaceDestination;
        // The check runs again when the engine is about to replace the document, not only now.
        plan.destinationUnchanged = [this] { return !anotherVersion(); };
        plan.besideName = besideName;
        SealBackResult edit = extensions.sealEditedFile(item_.plainPath, item_.encryptedPath,
                                                        password_.view(), hint_, plan);
        if (!edit.ok()) {
            // false marks this failure as the copy's own, not a file saved beside it.
            outcome.failed.emplace_back(std::move(edit), false);
        } else if (edit.besideInstead) {
            outcome.editedBeside = readablePath(edit.location);
        }
    }
    // Files saved beside the copy are sealed in every case, including when the copy is gone or
    // unedited. They are always placed beside the document and never over it.
    for (const fs::path& file : saved) {
        SealBackResult one =
            extensions.sealEditedFile(file.string(), item_.encryptedPath, password_.view(), hint_,
                                      Placement::besideDestination);
        if (one.ok()) {
            outcome.keptBeside.push_back(readablePath(one.location));
        } else {
            outcome.failed.emplace_back(std::move(one), true);
        }
    }
    if (outcome.finished()) {
        // The document (or a file beside it) holds the edits: the checkpoint goes first, then
        // the record, so no record is ever left naming a checkpoint that is gone while the
        // edits are not placed.
        removeCheckpoint(item_.checkpoint);
        (void)records_.removeOpenFile(item_);
        SecurityManagerExtensions::reached(SecurityManagerExtensions::SealStep::recordRemoved);
        // A working folder left behind is only printed; the outcome is unaffected.
        if (extensions.removeWorkingFolder(item_.plainPath) != securityResult::OK) {
            std::printf("Could not remove the working folder of %s\n", item_.plainPath.c_str());
        }
    }
    tell(outcome);
    return outcome;
}

void EditingSession::recoverCheckpoint(SealBackOutcome& outcome) {
    // An incomplete checkpoint, or a path outside the checkpoint folder, is never used.
    if (!isCheckpointPath(item_.checkpoint) || !platform::isCompleteSealedFile(item_.checkpoint)) {
        return;  // nothing was saved: the document holds all there is
    }
    const std::string at = checkpointTime();
    const std::string document = readablePath(item_.encryptedPath);
    const std::string lead = "The edited copy " + name() +
                             " was removed before its application ended. Your last save, made "
                             "at " +
                             at + ", is kept encrypted. ";
    // The user is asked only when the document is unchanged. Otherwise the save goes straight to a
    // name beside it.
    if (!anotherVersion() && questions_.ask("Your last save of " + name() + " is kept",
                                            lead + "Put it in place of " + document + " now?")) {
        // Checked again at the last moment: the document may have been replaced meanwhile.
        if (!anotherVersion()) {
            // The checkpoint is sealed under the document's password and hint, so its ciphertext
            // is copied as is.
            if (const auto put =
                    platform::copyFileAtomically(item_.checkpoint, item_.encryptedPath);
                put) {
                outcome.recoveredSave = document;
                outcome.recoveredInPlace = true;
                return;
            } else {
                // A failed placement falls through to a copy under a free name beside the
                // document.
                std::printf("Could not put the last save in place: %s\n", put.message.c_str());
            }
        }
    }
    fs::path named;
    struct stat documentInfo {};
    // Looked at before the copy. The document's mode is passed on only when it exists to take it
    // from.
    const bool besideDocument = ::stat(item_.encryptedPath.c_str(), &documentInfo) == 0;
    // Free names come from recoveredName, starting at "<stem>_(recovered).m2p".
    if (const auto copied = platform::copyFileToFreeName(
            item_.checkpoint, [&](int n) { return recoveredName(item_.encryptedPath, n); }, named);
        !copied) {
        // The checkpoint stays, and with it the record: the next launcher offers it again.
        SealBackResult kept;
        kept.location = item_.checkpoint;
        kept.encrypted = true;
        kept.reason = copied.message;
        outcome.failed.emplace_back(std::move(kept), false);
        return;
    }
    if (besideDocument) {
        (void)::chmod(named.c_str(), documentInfo.st_mode & 07777);
    }
    outcome.recoveredSave = readablePath(named.string());
}

void EditingSession::tell(const SealBackOutcome& outcome) {
    const std::string copyName = name();
    const std::string document = readablePath(item_.encryptedPath);
    if (!outcome.failed.empty()) {
        std::string details;
        // A locked file gets the in-use sentence; any other failure gets its reason as a sentence.
        for (const auto& [failure, savedBeside] : outcome.failed) {
            const std::string kept = readablePath(failure.location);
            const std::string file =
                savedBeside ? fs::path(failure.location).filename().string() : copyName;
            details += (details.empty() ? "" : "\n\n") +
                       (failure.inUse ? file +
                                            " is still open or locked in another program, so it "
                                            "was not encrypted again. "
                                      : reasonAsSentence(failure.reason));
            // A failure with no location says only its reason.
            if (kept.empty()) {
                continue;
            }
            // The checkpoint itself is the location only when recoverCheckpoint could not copy it
            // out, so it must be opened again to be used.
            if (isCheckpointPath(failure.location)) {
                details += "Your last save is encrypted already and kept at " + kept +
                           ": there is nothing to encrypt or shred. Open " + document +
                           " again to put it in place.";
            } else if (!savedBeside && outcome.checkpointHoldsEdit) {
                // The checkpoint, in a folder that outlives a log-out, holds the edits: the next
                // opening puts them in place.
                details += "Your last save, made at " + checkpointTime() +
                           ", is kept encrypted at " + readablePath(item_.checkpoint) + ": open " +
                           document +
                           " again once it can be reached to put it in place. A copy is also "
                           "kept at " +
                           kept + " until then." + whenEmptied(kept);
            } else if (!failure.encrypted) {
                details += (savedBeside ? "A file you saved while editing is kept at "
                                        : "Your edited file is kept at ") +
                           kept + ". Encrypt or shred it as soon as possible.";
            } else if (savedBeside) {
                details += "A file you saved while editing is encrypted already and kept at " +
                           kept + ": there is nothing to encrypt or shred." + whenEmptied(kept);
            } else {
                details += "Your edits are encrypted already and kept at " + kept +
                           ": there is nothing to encrypt or shred. Open " + document +
                           " again to put them in place.";
            }
        }
        // Every failure is told in one message, and then the first one's location is revealed.
        questions_.tell(asString(securityResult::CouldNotReencrypt), details);
        if (const std::string first = readablePath(outcome.failed.front().first.location);
            !first.empty()) {
            questions_.reveal(first);
        }
    }
    if (!outcome.editedBeside.empty()) {
        // The document kept the version that replaced it; the edits went to a name beside it.
        questions_.tell("Another version of " + fs::path(document).filename().string() +
                            " was saved while you edited it",
                        document +
                            " was replaced while it was open (by another computer or program). "
                            "It keeps that version, untouched. Your edits are kept encrypted "
                            "with the same password and hint at " +
                            outcome.editedBeside + ": compare the two before you use either.");
        questions_.reveal(outcome.editedBeside);
    }
    // Told only for a save copied out beside the document. One put in place needs no message.
    if (!outcome.recoveredSave.empty() && !outcome.recoveredInPlace) {
        questions_.tell("Your last save of " + copyName + " is kept encrypted",
                        "The edited copy " + copyName +
                            " was removed before its application ended. Your last save is kept "
                            "at " +
                            outcome.recoveredSave +
                            ", encrypted with the password you opened the document with. " +
                            document +
                            (anotherVersion() ? " holds another version now: compare the two "
                                                "before you use either."
                                              : " is unchanged."));
        questions_.reveal(outcome.recoveredSave);
    }
    // Nothing recovered and nothing failed, so the copy's removal lost no save.
    const bool nothingKept = outcome.recoveredSave.empty() && outcome.failed.empty();
    const std::string gone = "The edited copy " + copyName +
                             " was removed before its application "
                             "ended, and no save of it was kept, so there was nothing to "
                             "encrypt: " +
                             document + " is unchanged.";
    // The note about the missing copy is added to the files-kept message when it applies, so only
    // one message is told.
    if (!outcome.keptBeside.empty()) {
        questions_.tell(outcome.keptBeside.size() == 1
                            ? "A file you saved while editing " + copyName + " is kept encrypted"
                            : "Files you saved while editing " + copyName + " are kept encrypted",
                        "Encrypted with the same password and hint as " + document + ": " +
                            joined(outcome.keptBeside) + "." +
                            (outcome.copyGone && nothingKept ? " " + gone : std::string()));
    } else if (outcome.copyGone && nothingKept) {
        questions_.tell("Nothing to encrypt again", gone);
    }
}

}  // namespace m2
