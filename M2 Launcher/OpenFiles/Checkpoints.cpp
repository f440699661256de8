/*
 * Keeps sealed checkpoints in the private checkpoint folder, each with a copy of its record beside
 * it: "<name>.m2p" and "<name>.m2o". checkpointFolder makes the folder and syncs any new folder
 * entries. isCheckpointPath guards every use of a record's checkpoint path. The records beside are
 * written, read back and swept for ones that no listed record names. sealCheckpoint seals the
 * working copy in a scratch folder beside it and copies the ciphertext into place.
 * sealedTemporariesBeside finds complete sealed temporaries left beside a document.
 */
#include "M2 Launcher/OpenFiles/Checkpoints.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "Sealkit/FileOperations.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "platform/AtomicWrite.h"
#include "platform/FileDescriptor.h"
#include "platform/StoredFile.h"
#include "platform/WorkingFolders.h"
#include "platform/Xml.h"

namespace fs = std::filesystem;

namespace m2 {

fs::path checkpointFolderLocation() {
    return platform::privateStateFolderLocation() / "checkpoints";
}

platform::FolderResult checkpointFolder() {
    const fs::path folder = checkpointFolderLocation();
    std::error_code ec;
    // Looked at before the folders are made, since after the calls below they exist either way;
    // these two flags say which ones were new.
    const bool made = !fs::exists(fs::symlink_status(folder, ec));
    const bool stateMade =
        !fs::exists(fs::symlink_status(platform::privateStateFolderLocation(), ec));
    // The state folder is made first, so the checkpoint folder has a parent to be made in.
    if (platform::FolderResult state = platform::privateStateFolder(); !state) {
        return state;
    }
    platform::FolderResult checked = platform::checkedPrivateFolder(folder, true);
    // A folder made now is durable only once the folder above it says so (the folders above
    // the state folder are synced as they are made).
    if (checked && made) {
        (void)Morvane::FileOperations::syncParentFolder(folder.string());
    }
    // A new state folder needs the folder above it synced too, or its entry could be lost at a
    // cut.
    if (checked && stateMade) {
        (void)Morvane::FileOperations::syncParentFolder(
            platform::privateStateFolderLocation().string());
    }
    return checked;
}

fs::path checkpointFor(const fs::path& workingFolder) {
    return checkpointFolderLocation() /
           (workingFolder.lexically_normal().filename().string() + ".m2p");
}

bool isCheckpointPath(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    // Both sides are normalised. A relative path, a path with any other extension, a deeper path,
    // or a path that leaves the folder through ".." is refused: only direct children of the
    // checkpoint folder pass.
    return normal.is_absolute() && normal.extension() == ".m2p" &&
           normal.parent_path() == checkpointFolderLocation().lexically_normal();
}

namespace {

fs::path recordBeside(const fs::path& checkpoint) {
    fs::path record = checkpoint;
    // "<checkpoints>/abc.m2p" becomes "<checkpoints>/abc.m2o".
    return record.replace_extension(".m2o");
}

}  // namespace

bool keepRecordBeside(const OpenFileItem& item) {
    // The folder is made here when missing, so the record can be written before any checkpoint is.
    if (!isCheckpointPath(item.checkpoint) || !checkpointFolder()) {
        return false;
    }
    platform::XmlDocument document;
    document.setRoot(item.xmlElement());
    // The record is the item's own XML element, written under its name in one atomic step.
    return static_cast<bool>(
        platform::writeFileAtomically(recordBeside(item.checkpoint), document.serialize()));
}

void removeCheckpoint(const fs::path& checkpoint) {
    if (!isCheckpointPath(checkpoint)) {
        return;
    }
    std::error_code error;
    fs::remove(checkpoint, error);  // sealed, so removed and not overwritten
    // Errors are ignored, so a checkpoint or record that is already gone leaves nothing to report.
    fs::remove(recordBeside(checkpoint), error);
}

std::optional<OpenFileItem> recordKeptBeside(const fs::path& checkpoint) {
    if (!isCheckpointPath(checkpoint)) {
        return std::nullopt;
    }
    // Read and parsed within the same byte and depth limits as the shared list, so an oversized or
    // deeply nested record is dropped.
    const auto read =
        platform::readStoredFile(recordBeside(checkpoint), OpenFileManager::kMaxListBytes);
    if (read.outcome != platform::StoredFileOutcome::read) {
        return std::nullopt;
    }
    const auto document = platform::XmlDocument::parse(
        read.bytes, {OpenFileManager::kMaxListDepth, OpenFileManager::kMaxListBytes});
    if (!document) {
        return std::nullopt;
    }
    OpenFileItem item(document->root());
    // Only a record that names this very checkpoint is believed.
    if (fs::path(item.checkpoint).lexically_normal() != checkpoint.lexically_normal()) {
        return std::nullopt;
    }
    return item;
}

std::vector<OpenFileItem> unlistedCheckpointRecords(const std::vector<OpenFileItem>& listed) {
    std::vector<OpenFileItem> found;
    std::error_code ec;
    // The loop stops at the first iteration error. A missing folder yields an empty result.
    for (auto it = fs::directory_iterator(checkpointFolderLocation(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->path().extension() != ".m2o") {
            continue;
        }
        fs::path checkpoint = it->path();
        // Each ".m2o" leads to the ".m2p" it was kept beside.
        checkpoint.replace_extension(".m2p");
        auto item = recordKeptBeside(checkpoint);
        // Records whose launcher still runs belong to a live session and are not offered.
        if (!item || OpenFileManager::isLive(*item)) {
            continue;
        }
        const bool named = std::any_of(listed.begin(), listed.end(), [&](const OpenFileItem& one) {
            return fs::path(one.checkpoint).lexically_normal() == checkpoint.lexically_normal();
        });
        if (named) {
            continue;
        }
        // Only a complete sealed checkpoint is offered. A record whose checkpoint is absent is
        // removed. A checkpoint that is present but incomplete keeps its record.
        if (platform::isCompleteSealedFile(checkpoint)) {
            found.push_back(std::move(*item));
        } else if (!fs::exists(fs::symlink_status(checkpoint, ec))) {
            fs::remove(it->path(), ec);  // its launcher ended before any save was kept
            // ec is shared with the iteration, so it is cleared here: otherwise a failed removal
            // would end the loop.
            ec.clear();
        }
    }
    return found;
}

CheckpointResult sealCheckpoint(const fs::path& copy, const fs::path& checkpoint,
                                std::string_view password, const std::string& hint,
                                bool encryptNames, bool hideExtension) {
    // Builds a refusal that carries only its reason. ok, inUse and saved keep their defaults.
    const auto failed = [](std::string reason) {
        CheckpointResult refused;
        refused.reason = std::move(reason);
        return refused;
    };
    if (const platform::FolderResult folder = checkpointFolder(); !folder) {
        return failed(folder.message);
    }
    const fs::path scratch = copy.parent_path() / kCheckpointScratchName;
    // EEXIST is accepted: a sealing cut short may have left the scratch folder behind.
    if (::mkdir(scratch.c_str(), 0700) != 0 && errno != EEXIST) {
        return failed(std::strerror(errno));
    }
    struct stat info {};
    // lstat does not follow a symlink. The scratch folder must be a real directory owned by the
    // effective user before anything is sealed into it.
    if (::lstat(scratch.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return failed("The folder " + scratch.string() + " is not the program's own");
    }
    // What an earlier sealing that was cut short left.
    std::error_code ec;
    for (auto it = fs::directory_iterator(scratch, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        (void)platform::removePlainCopy(it->path());
    }
    // The copy's identity before the read. It is compared after placing, to decide whether the
    // checkpoint is known to hold exactly this state.
    const auto before = DocumentIdentity::ofEntry(copy.string());
    // The copy is only read: the editor may hold it open or locked all session long, and
    // nothing plain is written anywhere else.
    Encryptor encryptor(password, hint, encryptNames, hideExtension);
    const SealkitOutcome sealed = encryptor.sealCopyOutcome(copy.string(), hint, scratch.string());
    if (!sealed.succeeded()) {
        (void)::rmdir(scratch.c_str());
        CheckpointResult refused = failed(sealed.message);
        // Written while it was read: the save is still landing, so it is read again later.
        refused.inUse = sealed.code == Morvane::Security::kFileLocked;
        return refused;
    }
    // The sealed file is copied over the checkpoint's name. The scratch ciphertext is then
    // unlinked, whether or not the copy succeeded.
    const platform::WriteResult placed = platform::copyFileAtomically(sealed.path, checkpoint);
    ::unlink(sealed.path.c_str());  // ciphertext only
    (void)::rmdir(scratch.c_str());
    if (!placed) {
        return failed(placed.message);
    }
    CheckpointResult kept;
    kept.ok = true;
    // saved stays empty unless the identity was readable and unchanged across the whole sealing. A
    // save that landed meanwhile leaves it empty, so nothing claims the checkpoint holds it.
    if (const auto after = DocumentIdentity::ofEntry(copy.string()); before && after == before) {
        kept.saved = before;
    }
    return kept;
}

std::vector<fs::path> sealedTemporariesBeside(const fs::path& document) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    const std::string prefix = platform::kTemporaryPrefix;
    std::error_code ec;
    for (auto it = fs::directory_iterator(document.parent_path(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The prefix plus exactly six characters, matching the ".m2-XXXXXX" temporary pattern;
        // other names are skipped.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) {
            continue;
        }
        // A live writer holds its temporary locked until it has its name: that one is another
        // running launcher's, on its way into place.
        const platform::UniqueFd fd(
            ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        // A failed non-blocking flock means another process holds the temporary, so it is skipped.
        // The lock taken here ends when fd closes at the end of the iteration.
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
            !platform::isCompleteSealedFile(it->path())) {
            continue;
        }
        std::error_code timeError;
        // A temporary whose write time cannot be read is dropped rather than ordered.
        const auto written = fs::last_write_time(it->path(), timeError);
        if (!timeError) {
            found.emplace_back(written, it->path());
        }
    }
    // The pairs are compared by write time first, so the newest comes first. Equal times fall back
    // to the path, also in descending order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<fs::path> paths;
    for (auto& one : found) {
        paths.push_back(std::move(one.second));
    }
    return paths;
}

}  // namespace m2
