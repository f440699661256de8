/*
 * Works out what a launcher that ended without finishing left of its edits. findLeftEdits takes
 * each dead record and examines its working folder with examineFolder, or only the recorded file
 * when the copy lies outside the working folders. For the record's folder it then judges whether
 * the plain copy holds nothing new, and adds the sealed saves kept outside the folder. Last, it
 * examines every unheld document folder that no record named. examineFolder sorts the folder's
 * regular files into the first complete sealed copy and a ranked list of plain copies holding
 * data; contentOf and sameContent do the byte-level checks.
 */
#include "M2 Launcher/OpenFiles/LeftEdits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "Sealkit/SealkitFacade.h"
#include "platform/FileDescriptor.h"
#include "platform/WorkingFolders.h"

namespace fs = std::filesystem;

namespace m2 {
namespace {

// The working folder a record's plain copy lies in (a record made before the decryption
// names the folder itself, ending in "/").
fs::path folderOf(const OpenFileItem& item) {
    // A path outside every working folder gives an empty path rather than an error.
    return platform::workingFolderOf(item.plainPath).value_or(fs::path());
}

// The shredder renames a file to 'Z's (dots kept) before it removes it.
bool scrambledName(const std::string& name) {
    // A name made only of 'Z's and dots counts as scrambled, so "ZZZ.ZZ" is skipped while
    // "ZZZ.txt" is not.
    return std::all_of(name.begin(), name.end(), [](char c) { return c == 'Z' || c == '.'; });
}

enum class Content { unreadable, empty, overwritten, data };

// Whether the file holds anything but the shredder's 0xFF bytes.
Content contentOf(const fs::path& file) {
    // O_NOFOLLOW makes a symlink unreadable, and O_NONBLOCK keeps a FIFO from blocking the open;
    // the fstat check then rejects it.
    const platform::UniqueFd fd(
        ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Content::unreadable;
    }
    std::array<unsigned char, 65536> buffer{};
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Content::unreadable;
        }
        if (n == 0) {
            // A zero-byte file is empty; a file that had bytes, all of them 0xFF, is overwritten.
            // For example, FF FF FF gives overwritten.
            return any ? Content::overwritten : Content::empty;
        }
        any = true;
        // One byte other than 0xFF in any chunk settles it: FF 41 is data, without reading the
        // rest of the file.
        if (std::any_of(buffer.begin(), buffer.begin() + n,
                        [](unsigned char c) { return c != 0xFF; })) {
            return Content::data;
        }
    }
}

bool sameContent(const fs::path& a, const fs::path& b) {
    const platform::UniqueFd fa(::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const platform::UniqueFd fb(::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat sa {};
    struct stat sb {};
    // Different sizes end the comparison before any byte is read.
    if (!fa || !fb || ::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0 ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) {
        return false;
    }
    std::array<char, 65536> ba{};
    std::array<char, 65536> bb{};
    // Each chunk read from a sets how many bytes b must yield. Partial reads of b are looped until
    // the counts match, so the two buffers line up.
    for (;;) {
        const ssize_t n = ::read(fa.get(), ba.data(), ba.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Reaching a's end with every chunk equal means a match, because the sizes were equal.
            // A failed read of a gives false.
            return n == 0;
        }
        for (ssize_t got = 0; got < n;) {
            const ssize_t m = ::read(fb.get(), bb.data() + got, static_cast<size_t>(n - got));
            if (m < 0 && errno == EINTR) {
                continue;
            }
            if (m <= 0) {
                // b ending early (it shrank after the fstat) or failing to read means no match.
                return false;
            }
            got += m;
        }
        if (!std::equal(ba.begin(), ba.begin() + n, bb.begin())) {
            return false;
        }
    }
}

}  // namespace

bool LeftEdits::documentUnchanged() const {
    // Without a record, or without the document's identity taken at the opening, nothing can be
    // compared, so the document counts as changed.
    if (!record || !record->document) {
        return false;
    }
    const auto now = DocumentIdentity::of(record->encryptedPath);
    return now && record->document->unchanged(*now);
}

bool isEditorTrace(const std::string& name) {
    const bool hidden = name.size() > 1 && name[0] == '.';
    // The swap test checks ".sw" three characters from the end plus a final lowercase letter:
    // ".notes.swp" and ".notes.swo" match, ".notes.sw1" does not.
    const bool swap = hidden && name.size() >= 4 && name.compare(name.size() - 4, 3, ".sw") == 0 &&
                      name.back() >= 'a' && name.back() <= 'z';
    // A lone "~" is not a backup; "letter.txt~" is.
    return (name.size() > 1 && name.back() == '~') || swap ||
           (name.starts_with(".~lock.") && name.back() == '#') ||
           name.starts_with(".goutputstream-");
}

std::vector<fs::path> savedBesideCopy(const fs::path& folder, const fs::path& copy) {
    std::vector<fs::path> saved;
    const fs::path own = copy.lexically_normal();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string name = file.filename().string();
        // Skipping the subtree also keeps anything the scratch or editor-temp folder holds out of
        // the result.
        if (name == kCheckpointScratchName || name == platform::kEditorTempName) {
            it.disable_recursion_pending();
            continue;
        }
        // Its own error: one unreadable entry must not end the walk, and what cannot be told
        // apart is kept as the user's work (its sealing then fails and the folder stays).
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        const bool regular = statusError || fs::is_regular_file(status);
        // The copy is matched by normalized path, so "a//b.txt" and "a/b.txt" are the same file.
        // The kept plain name is excluded at any depth.
        if (regular && file.lexically_normal() != own && name != platform::kKeptPlainName &&
            !isEditorTrace(name)) {
            saved.push_back(file);
        }
    }
    std::sort(saved.begin(), saved.end());
    return saved;
}

LeftEdits examineFolder(const fs::path& folder, const std::optional<OpenFileItem>& record) {
    // The fields start as: no sealed copy, no plain copy, nothing kept, and every flag false.
    LeftEdits left{folder, record, std::nullopt, false, std::nullopt, false, {}, false, false};
    std::vector<fs::path> plains;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // A checkpoint on its way out, or the editor's own temporary files: never the edits.
        if (const fs::path name = it->path().filename();
            name == kCheckpointScratchName || name == platform::kEditorTempName) {
            it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(it->symlink_status(ec))) {
            continue;
        }
        const fs::path& file = it->path();
        // A file whose stored hint can be read counts as sealed and is never a plain copy. Only
        // the first found in walk order is kept.
        if (readStoredHint(file.string())) {
            if (!left.sealed) {
                left.sealed = file;
            }
            continue;
        }
        if (!scrambledName(file.filename().string()) && contentOf(file) == Content::data) {
            plains.push_back(file);
        }
    }
    // The recorded copy first, then the one kept while sealing, then any other.
    const auto rank = [&](const fs::path& file) {
        if (record && file.lexically_normal() == fs::path(record->plainPath).lexically_normal()) {
            return 0;
        }
        // stable_sort keeps walk order among files of the same rank, so the first "other" file
        // found wins when neither preferred copy holds data.
        return file.filename() == platform::kKeptPlainName ? 1 : 2;
    };
    std::stable_sort(plains.begin(), plains.end(),
                     [&](const fs::path& a, const fs::path& b) { return rank(a) < rank(b); });
    if (!plains.empty()) {
        left.plain = plains.front();
    }
    if (left.sealed && record) {
        // The document counts as already holding the edits only when the sealed copy matches it
        // byte for byte.
        left.sealedInPlace = sameContent(*left.sealed, record->encryptedPath);
    }
    return left;
}

std::vector<LeftEdits> findLeftEdits(const std::vector<OpenFileItem>& deadRecords,
                                     fs::file_time_type madeBefore) {
    std::vector<LeftEdits> found;
    std::vector<fs::path> folders;
    const auto documentFolder = [](const OpenFileItem& record) {
        return fs::path(record.encryptedPath).parent_path().lexically_normal();
    };
    const auto keptOutside = [&](LeftEdits& left) {
        const OpenFileItem& record = *left.record;
        std::error_code ec;
        // The checkpoint counts only when it is a checkpoint path and a complete sealed file.
        if (isCheckpointPath(record.checkpoint) &&
            platform::isCompleteSealedFile(record.checkpoint)) {
            left.kept.emplace_back(record.checkpoint);
        }
        const auto shared =
            std::count_if(deadRecords.begin(), deadRecords.end(), [&](const OpenFileItem& other) {
                return documentFolder(other) == documentFolder(record);
            });
        // shared counts this record too. A second dead record with a document in the same folder
        // makes the temporaries impossible to attribute. Without an opening time (0) none can be
        // dated, so none are taken.
        if (shared != 1 || record.opened == 0) {
            return;
        }
        for (const fs::path& temporary : sealedTemporariesBeside(record.encryptedPath)) {
            const auto written = fs::last_write_time(temporary, ec);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::file_clock::to_sys(written).time_since_epoch())
                                     .count();
            // record.opened is compared with whole seconds since the epoch: a temporary written in
            // the same second as the opening still counts.
            if (!ec && seconds >= record.opened) {
                left.kept.push_back(temporary);
            }
        }
        std::stable_sort(left.kept.begin(), left.kept.end(),
                         [](const fs::path& a, const fs::path& b) {
                             std::error_code ea;
                             std::error_code eb;
                             // Newest first by modification time; the checkpoint and the
                             // temporaries are ordered together.
                             return fs::last_write_time(a, ea) > fs::last_write_time(b, eb);
                         });
    };
    for (const OpenFileItem& record : deadRecords) {
        // folder stays empty for such a record, and folderGone and kept are never set.
        if (!platform::workingFolderOf(record.plainPath)) {
            // A copy outside our working folders: only the recorded file itself is looked at,
            // never the folder around it.
            LeftEdits left{{}, record, std::nullopt, false, std::nullopt, false, {}, false, false};
            if (contentOf(record.plainPath) == Content::data) {
                left.plain = record.plainPath;
            }
            found.push_back(std::move(left));
            continue;
        }
        const fs::path folder = folderOf(record);
        folders.push_back(folder.lexically_normal());
        // The copy kept beside the checkpoint knows what the last checkpoint holds.
        OpenFileItem known = record;
        // The record beside the checkpoint is used only when it names the same plain copy.
        if (const auto beside = recordKeptBeside(record.checkpoint);
            beside && beside->plainPath == record.plainPath) {
            // saved always comes from the record beside the checkpoint, even when that one has
            // none. copy is filled from it only when the record lacks one.
            known.saved = beside->saved;
            known.copy = known.copy ? known.copy : beside->copy;
        }
        LeftEdits left = examineFolder(folder, known);
        // Both verdicts need the plain copy to be the recorded copy, no sealed copy, and nothing
        // else saved beside it; otherwise both stay false.
        if (left.plain && !left.sealed &&
            left.plain->lexically_normal() == fs::path(record.plainPath).lexically_normal() &&
            savedBesideCopy(folder, record.plainPath).empty()) {
            // lstat is used, so a symlink put in place of the copy matches neither identity.
            const auto now = DocumentIdentity::ofEntry(left.plain->string());
            left.plainAsOpened = now && now == known.copy;
            // The saved identity is trusted only while the checkpoint it describes is still there
            // and complete.
            left.plainAsSaved = now && now == known.saved && isCheckpointPath(record.checkpoint) &&
                                platform::isCompleteSealedFile(record.checkpoint);
        }
        std::error_code ec;
        left.folderGone = !fs::exists(fs::symlink_status(folder, ec));
        keptOutside(left);
        found.push_back(std::move(left));
    }
    // Record folders were stored normalized, so the comparison is with the normalized folder. A
    // folder already examined through its record is not reported again.
    for (const fs::path& folder : platform::unheldDocumentFolders(madeBefore)) {
        if (std::find(folders.begin(), folders.end(), folder.lexically_normal()) == folders.end()) {
            found.push_back(examineFolder(folder, std::nullopt));
        }
    }
    return found;
}

}  // namespace m2
