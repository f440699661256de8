#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/notes/NoteItem.h"

namespace m2 {

// What tells one version of the notes file from another: its identity, size and time, and a
// digest of its bytes (a sync client may replace it with one of the same size within the
// same second).
struct NotesFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::vector<std::uint8_t> digest;

    bool operator==(const NotesFileStamp&) const = default;
};

// The stamp of the regular file at `path`; absent when there is none or it cannot be read.
[[nodiscard]] std::optional<NotesFileStamp> notesFileStamp(const std::filesystem::path& path);

// What a merge of two versions of the notes list made.
struct MergedNotes {
    std::vector<NoteItemPtr> notes;  // ours first, in our order, then what only theirs holds
    bool changed = false;            // it differs from ours
};

// Merges by note id the list `theirs` (read from the file another program or computer wrote)
// into `ours`, with `base` the list both started from: a note added on either side is kept;
// one changed on one side takes that change; one changed on both sides is kept twice, the
// other side's copy with `mark` added to its title and an id of its own (unless that copy is
// already there); one deleted on one side and unchanged on the other goes. With an empty base
// nothing counts as deleted. Our note objects are kept (a change from theirs is copied into
// them), so an editor open on one edits the merged note.
[[nodiscard]] MergedNotes mergeNotes(const std::vector<NoteItem>& base,
                                     const std::vector<NoteItemPtr>& ours,
                                     const std::vector<NoteItemPtr>& theirs, std::string_view mark);

// Copies of the notes' values.
[[nodiscard]] std::vector<NoteItem> noteValues(const std::vector<NoteItemPtr>& notes);

}  // namespace m2
