#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "M2 Launcher/OpenFiles/OpenFileItem.h"
#include "Sealkit/Cryptography/Secret.h"
#include "app/services/SecurityManagerExtensions.h"
#include "platform/FileDescriptor.h"

namespace m2 {

class OpenFileManager;

// What the editing session asks and tells the user; the launcher's window shows it.
class SessionQuestions {
  public:
    virtual ~SessionQuestions() = default;
    virtual void tell(const std::string& message, const std::string& details) = 0;
    // Yes or No.
    [[nodiscard]] virtual bool ask(const std::string& message, const std::string& details) = 0;
    virtual void reveal(const std::string& path) = 0;
};

// The system's or the engine's reason as the opening of a sentence: ends in a full stop.
[[nodiscard]] std::string reasonAsSentence(std::string reason);

// A moment as the user's clock reads it ("2026-12-12 21:05:00"); "an unknown time" when it
// cannot be told.
[[nodiscard]] std::string localTimeText(std::chrono::system_clock::time_point at);
// A path as a reader wants it: the "//" the working copies' paths carry is noise.
[[nodiscard]] std::string readablePath(const std::string& path);

// The wall clock the session names and dates by; tests set it.
class SessionClock {
  public:
    virtual ~SessionClock() = default;
    [[nodiscard]] virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemSessionClock final : public SessionClock {
  public:
    [[nodiscard]] std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

// A file as it was at one moment: which file, its size and time, and a digest of its last
// bytes (a sealed file's trailer, with its own initialisation vector, changes at every seal).
struct FileState {
    DocumentIdentity identity;
    std::string tailDigest;

    // std::nullopt when the file cannot be read.
    [[nodiscard]] static std::optional<FileState> of(const std::string& path);
    friend bool operator==(const FileState&, const FileState&) = default;
};

// One document open for editing, from the moment its copy is decrypted until the edits are
// sealed back: it remembers what the document and its copy were at the opening, so the edits
// never replace another version of the document, and a save kept as a checkpoint is never the
// only copy that goes. No Qt: the window asks it what to do and shows what it says.
class EditingSession {
  public:
    EditingSession(OpenFileItem item, Morvane::Security::Secret password, std::string hint,
                   OpenFileManager& records, SessionQuestions& questions,
                   const SessionClock& clock);

    // What opening a document came to.
    struct Opening {
        enum class Outcome { opened, unreadable, noFolder, alreadyOpen, notRecorded, notDecrypted };
        Outcome outcome = Outcome::unreadable;
        std::unique_ptr<EditingSession> session;  // opened
        securityResult result = securityResult::CouldNotCopyToTempLocation;
        std::string reason;   // the system's or the engine's
        bool onDisk = false;  // the copy is in the private disk folder (too large for memory)
    };
    // Decrypts the document at `file` into a fresh working folder and records it, in one step
    // with the check that no running launcher of this machine has it open: recorded before
    // anything is decrypted, so a plain copy is never untracked. Every refusal leaves nothing
    // behind. The copy of the record beside the checkpoint is kept too.
    [[nodiscard]] static Opening open(const std::string& file, std::string_view password,
                                      const std::string& hint, OpenFileManager& records,
                                      SessionQuestions& questions, const SessionClock& clock);

    // Remembers the document and the copy as they are now; called once the copy is decrypted.
    void opened();

    // A checkpoint now holds the copy, as `saved` says when known: the copy of the record beside
    // the checkpoint says so too, for the next launcher after a kill.
    void checkpointKept(const std::optional<DocumentIdentity>& saved);
    [[nodiscard]] const Morvane::Security::Secret& password() const { return password_; }
    [[nodiscard]] const std::string& hint() const { return hint_; }

    // Whether the document is still the one that was opened (same file, size, time, trailer).
    [[nodiscard]] bool documentUnchanged() const;
    // Whether another file is at the document's path now (a document that is gone is none).
    [[nodiscard]] bool anotherVersion() const;
    // Whether the copy was saved since it was opened: any save gives it a new time or file.
    [[nodiscard]] bool copyEdited() const;

    // What the seal-back did.
    struct SealBackOutcome {
        bool copyGone = false;      // the copy was removed before its application ended
        bool leftAlone = false;     // nothing was edited: the document was not written
        std::string editedBeside;   // the edits, sealed beside another version of the document
        std::string recoveredSave;  // the checkpoint put in place or kept beside the document
        bool recoveredInPlace = false;
        bool checkpointHoldsEdit = false;     // the checkpoint holds the copy as it was sealed
        std::vector<std::string> keptBeside;  // other files saved, sealed beside the document
        // What could not be put in place, and whether it is a file saved beside the copy.
        std::vector<std::pair<SealBackResult, bool>> failed;
        // Everything is where it belongs: the record, the checkpoint and the folder went.
        [[nodiscard]] bool finished() const { return failed.empty(); }
    };
    // Seals the edited copy back in place of the document (beside it when the document is
    // another version now; not at all when nothing was edited), and every other file saved in
    // the working folder beside it; when
    // the copy is gone, offers the last checkpoint instead. Removes the checkpoint, the record
    // and the working folder only when nothing of the edits is left in them; tells the user.
    SealBackOutcome sealBack();

    // The n-th free name for edits sealed beside another version of `document`:
    // "letter (edited on <host> <when>).txt.m2p", then "... <when> 2)..."; empty past 999.
    [[nodiscard]] static std::filesystem::path editedName(const std::filesystem::path& document,
                                                          const std::string& host,
                                                          const std::string& when, int n);
    // "<name>_(recovered).m2p", then "<name>_(recovered n).m2p"; empty past 999.
    [[nodiscard]] static std::filesystem::path recoveredName(const std::filesystem::path& document,
                                                             int n);

    [[nodiscard]] const OpenFileItem& item() const { return item_; }

  private:
    [[nodiscard]] std::string name() const;
    // When the save the checkpoint holds was made.
    [[nodiscard]] std::string checkpointTime() const;
    // Whether the checkpoint holds the copy exactly as it is now.
    [[nodiscard]] bool checkpointHoldsCopy() const;
    void recoverCheckpoint(SealBackOutcome& outcome);
    void tell(const SealBackOutcome& outcome);

    OpenFileItem item_;
    Morvane::Security::Secret password_;
    std::string hint_;
    OpenFileManager& records_;
    SessionQuestions& questions_;
    const SessionClock& clock_;
    std::optional<FileState> document_;
    std::optional<DocumentIdentity> copy_;
    platform::UniqueFd liveness_;  // only when the working folder's own lock is missing
};

}  // namespace m2
