#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "M2 Launcher/OpenFiles/OpenFileItem.h"
#include "platform/Paths.h"

namespace m2 {

// Sealed checkpoints of a document open for editing: each save in the editor is sealed under
// the document's password and hint into the private state folder, which outlives a crash and
// a reboot, while the working copy itself lives in memory. A checkpoint never replaces the
// document; the next launcher offers it when the launcher that made it never finished.

// The sub-folder of a working folder where a checkpoint is sealed before it is copied out
// (ciphertext only); not the user's work, so nothing that looks for saved files counts it.
inline constexpr const char* kCheckpointScratchName = ".m2-checkpoint";

// "<state>/morvane2/checkpoints": where it is, and the folder made private (0700) when missing.
[[nodiscard]] std::filesystem::path checkpointFolderLocation();
[[nodiscard]] platform::FolderResult checkpointFolder();

// The checkpoint of the edits in the working sub-folder `workingFolder`: one file per opening,
// "<checkpoints>/<sub-folder name>.m2p".
[[nodiscard]] std::filesystem::path checkpointFor(const std::filesystem::path& workingFolder);

// Whether `path` names a checkpoint in the checkpoint folder: a record's checkpoint is used or
// removed only then, whatever the list of open files says.
[[nodiscard]] bool isCheckpointPath(const std::filesystem::path& path);

// A copy of the record of the opening that made a checkpoint, kept beside it in our own
// folder ("<checkpoint>.m2o"): the list of open files is shared (and synced), so a record can
// be lost there, and the checkpoint must still be found and offered.
bool keepRecordBeside(const OpenFileItem& item);
// The copy of the record kept beside `checkpoint`, when there is one that names it.
[[nodiscard]] std::optional<OpenFileItem> recordKeptBeside(const std::filesystem::path& checkpoint);
// Removes a checkpoint and the copy of its record.
void removeCheckpoint(const std::filesystem::path& checkpoint);
// The records kept beside complete checkpoints that no record of `listed` names and whose
// launcher no longer runs: what a lost record left.
[[nodiscard]] std::vector<OpenFileItem> unlistedCheckpointRecords(
    const std::vector<OpenFileItem>& listed);

struct [[nodiscard]] CheckpointResult {
    bool ok = false;
    std::string reason;  // the system's or the engine's, on failure
    // The copy changed while it was read (a save still landing): worth reading again.
    bool inUse = false;
    // The copy as the checkpoint holds it, when it stayed the same from before the read until
    // after the checkpoint was in place.
    std::optional<DocumentIdentity> saved;
    explicit operator bool() const { return ok; }
};

// Seals what the working copy `copy` holds now into `checkpoint`, replacing the earlier one in
// one synced rename. The copy itself is only read, whatever lock the editor holds on it; the
// ciphertext is made beside it in the working folder, so nothing plain is written elsewhere.
// `encryptNames` and `hideExtension`: the settings the seal-back uses, read by the caller.
CheckpointResult sealCheckpoint(const std::filesystem::path& copy,
                                const std::filesystem::path& checkpoint, std::string_view password,
                                const std::string& hint, bool encryptNames, bool hideExtension);

// Our temporaries (".m2-XXXXXX") beside `document` that are complete sealed files: what a cut
// in the middle of putting sealed edits in place leaves. Newest first.
[[nodiscard]] std::vector<std::filesystem::path> sealedTemporariesBeside(
    const std::filesystem::path& document);

}  // namespace m2
