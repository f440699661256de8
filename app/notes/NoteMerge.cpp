/*
 * Reads a stamp of the notes file (its identity, size, modification time and a digest of all its
 * bytes) and merges two note lists by id against the list both started from. mergeNotes indexes
 * base and theirs by id, walks ours in order to keep, drop, update or fork each note, then appends
 * the notes only theirs holds, and last the forked copies not already present.
 */
#include "app/notes/NoteMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "app/services/PasswordCredentials.h"
#include "platform/FileDescriptor.h"

namespace m2 {
namespace {

// The notes file is small; anything far larger is not one, and its digest is not worth
// reading.
constexpr off_t kLargestDigested = 256 * 1024 * 1024;

// Image is not compared, so two versions that differ only in their image count as unchanged.
bool sameValues(const NoteItem& a, const NoteItem& b) {
    return a.label == b.label && a.content == b.content &&
           a.category.rawValue() == b.category.rawValue();
}

// The id is not touched, so the receiving note keeps its own identity.
void takeValues(NoteItem& into, const NoteItem& from) {
    into.label = from.label;
    into.content = from.content;
    into.category = from.category;
    into.image = from.image;
}

}  // namespace

std::optional<NotesFileStamp> notesFileStamp(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link. Size, identity and bytes all come from this one
    // descriptor, so they describe the same file even if the path is replaced meanwhile.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kLargestDigested) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // Reads up to the size fstat gave. EINTR is retried, and a zero-byte read before that size
    // (the file shrank) gives no stamp.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    auto digest = toSha256(bytes);
    if (!digest) {
        return std::nullopt;
    }
    NotesFileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modifiedSeconds = info.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = info.st_mtim.tv_nsec;
    stamp.digest = std::move(*digest);
    return stamp;
}

std::vector<NoteItem> noteValues(const std::vector<NoteItemPtr>& notes) {
    std::vector<NoteItem> values;
    values.reserve(notes.size());
    for (const auto& note : notes) {
        values.push_back(*note);
    }
    return values;
}

MergedNotes mergeNotes(const std::vector<NoteItem>& base, const std::vector<NoteItemPtr>& ours,
                       const std::vector<NoteItemPtr>& theirs, std::string_view mark) {
    std::map<std::string, const NoteItem*> baseById;
    for (const auto& note : base) {
        // try_emplace keeps the first note of a repeated id.
        baseById.try_emplace(note.id, &note);
    }
    std::map<std::string, NoteItemPtr> theirsById;
    for (const auto& note : theirs) {
        theirsById.try_emplace(note->id, note);
    }
    std::set<std::string> ourIds;
    for (const auto& note : ours) {
        ourIds.insert(note->id);
    }
    const auto inBase = [&](const std::string& id) -> const NoteItem* {
        const auto found = baseById.find(id);
        return found == baseById.end() ? nullptr : found->second;
    };

    MergedNotes merged;
    std::vector<NoteItemPtr> copies;  // the other side's versions of notes changed on both
    for (const auto& note : ours) {
        const NoteItem* was = inBase(note->id);
        const auto other = theirsById.find(note->id);
        // Absent there: if base holds it with the same values, it was deleted there and goes. If
        // base has no entry for it, it counts as new and stays.
        if (other == theirsById.end()) {
            if (was != nullptr && sameValues(*note, *was)) {
                merged.changed = true;  // deleted there, left alone here
                continue;
            }
            merged.notes.push_back(note);  // new here, or changed here and deleted there
            continue;
        }
        const NoteItem& theirsNote = *other->second;
        merged.notes.push_back(note);
        // Ours stays as it is when both sides agree or only we changed it, e.g. base content
        // "milk", ours "eggs", theirs "milk".
        if (sameValues(*note, theirsNote) || (was != nullptr && sameValues(theirsNote, *was))) {
            continue;  // the same, or changed here only
        }
        // Only they changed it: with base "milk", ours "milk" and theirs "eggs", "eggs" is written
        // into our own object.
        if (was != nullptr && sameValues(*note, *was)) {
            takeValues(*note, theirsNote);  // changed there only
            merged.changed = true;
            continue;
        }
        // Both changed it differently: ours stays, and theirs becomes a separate note whose label
        // is its own with mark appended.
        auto copy = std::make_shared<NoteItem>();  // a new id: both versions stay apart
        takeValues(*copy, theirsNote);
        copy->label += mark;
        copies.push_back(std::move(copy));
    }
    for (const auto& note : theirs) {
        // Ids in ours were handled above. What is left stays unless base shows it unchanged, which
        // means it was deleted here.
        if (ourIds.count(note->id) != 0) {
            continue;
        }
        const NoteItem* was = inBase(note->id);
        if (was != nullptr && sameValues(*note, *was)) {
            continue;  // deleted here, left alone there
        }
        merged.changed = true;
        merged.notes.push_back(note);
    }
    // A copy already made by an earlier merge of the same versions is not made again.
    for (auto& copy : copies) {
        // The scan also covers copies appended earlier in this loop. Because the label includes
        // mark, a copy saved after an earlier merge matches here.
        bool there = false;
        for (const auto& note : merged.notes) {
            there = there || sameValues(*note, *copy);
        }
        if (!there) {
            merged.notes.push_back(std::move(copy));
            merged.changed = true;
        }
    }
    return merged;
}

}  // namespace m2
