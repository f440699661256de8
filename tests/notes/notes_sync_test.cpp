// The notes file in a folder that a sync client shares between computers: each computer's
// store saves over a file the other one may have replaced meanwhile, and the client may leave
// conflict copies beside it. Two stores, each with its own copy of the file as the client
// leaves it there (a new file renamed into place), under one master password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/notes/NoteManager.h"
#include "app/notes/NoteReader.h"
#include "platform/Dispatch.h"
#include "support/NotesTesting.h"
#include "support/RekeyingLibrary.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::NoteItemPtr;
using m2::NoteManager;
using m2::NoteReader;
using m2::test::labelsOf;
using m2::test::note;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kNotesName = "M2_SecureNotes.m2n";
constexpr const char* kMerged = "Notes from another computer were merged";
constexpr const char* kCopyMerged = "Notes from a conflict copy were merged";
constexpr const char* kSavedBeside = "Your notes were saved beside your notes file";

// Copies `from` over `to` as a sync client does: a new file, renamed into place.
void syncFile(const fs::path& from, const fs::path& to) {
    const fs::path temp = to.parent_path() / ".syncing.tmp";
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing);
    fs::rename(temp, to);
}

// The labels the file at `path` holds under the master password.
Strings labelsIn(const fs::path& path) {
    const auto notes = NoteReader::load(path.string());
    return notes ? labelsOf(*notes) : Strings{"<not read>"};
}

Strings sorted(Strings labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
}

NoteItemPtr byLabel(const NoteManager& store, const std::string& label) {
    for (const auto& item : store.notes) {
        if (item->label == label) {
            return item;
        }
    }
    ADD_FAILURE() << "no note " << label;
    return std::make_shared<m2::NoteItem>();
}

// Computer A and computer B, each with its notes file in its own synced folder.
class NotesSync : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folderA_);
        fs::create_directories(folderB_);
        ASSERT_TRUE(a_->createNotesFile((folderA_ / kNotesName).string()));
        a_->load();
        fileA_ = a_->notesFileLocation;
        fileB_ = folderB_ / fs::path(fileA_).filename();
    }
    void TearDown() override {
        EXPECT_TRUE(env_.workingFoldersEmpty()) << "nothing of the notes stays behind";
    }

    // A's file reaches B, and B logs on.
    void startB() {
        syncFile(fileA_, fileB_);
        b_->setNotesFile(fileB_.string());
        b_->load();
    }
    // Saves what the store holds, as the writer would soon after.
    void save(NoteManager& store) {
        EXPECT_TRUE(store.flushSave());
        queue_->drain();
    }
    [[nodiscard]] std::size_t told(const std::string& message) const {
        const auto shown = env_.alerts().shown();
        return static_cast<std::size_t>(
            std::count_if(shown.begin(), shown.end(),
                          [&](const auto& alert) { return alert.message == message; }));
    }

    m2::test::NotesEnvironment env_;
    m2::platform::ScopedManualMainQueue queue_;
    fs::path folderA_ = env_.folder() / "a";
    fs::path folderB_ = env_.folder() / "b";
    std::unique_ptr<NoteManager> a_ = std::make_unique<NoteManager>();
    std::unique_ptr<NoteManager> b_ = std::make_unique<NoteManager>();
    fs::path fileA_;
    fs::path fileB_;
};

// A adds a note, B adds one over the file A's reached it with, A adds another over B's: every
// note is in the file both computers read at their next log-on.
TEST_F(NotesSync, NotesAddedOnEitherComputerAreAllKept) {
    startB();
    ASSERT_TRUE(a_->newNote(note("A1")));
    save(*a_);
    syncFile(fileA_, fileB_);

    ASSERT_TRUE(b_->newNote(note("B1")));
    save(*b_);
    EXPECT_EQ(labelsIn(fileB_), (Strings{"B1", "A1"}));
    EXPECT_EQ(sorted(labelsOf(b_->notes)), (Strings{"A1", "B1"})) << "the window shows them";
    syncFile(fileB_, fileA_);

    ASSERT_TRUE(a_->newNote(note("A2")));
    save(*a_);
    EXPECT_EQ(sorted(labelsIn(fileA_)), (Strings{"A1", "A2", "B1"}));
    EXPECT_EQ(told(kMerged), 2u) << "once for each merge";

    // A fresh log-on on either computer.
    NoteManager freshA;
    freshA.setNotesFile(fileA_.string());
    freshA.load();
    EXPECT_EQ(sorted(labelsOf(freshA.notes)), (Strings{"A1", "A2", "B1"}));
    syncFile(fileA_, fileB_);
    b_ = std::make_unique<NoteManager>();
    b_->setNotesFile(fileB_.string());
    b_->load();
    EXPECT_EQ(sorted(labelsOf(b_->notes)), (Strings{"A1", "A2", "B1"}));
    EXPECT_EQ(told(kMerged), 2u) << "reading changes nothing";
}

// Both computers start from notes X and Y; A changes and saves first, its file reaches B, and
// B changes and saves over it.
TEST_F(NotesSync, ChangesMeetByNoteId) {
    using Change = std::function<void(NoteManager&)>;
    const auto retitle = [](const std::string& from, const std::string& to) {
        return Change([from, to](NoteManager& store) {
            const NoteItemPtr item = byLabel(store, from);
            item->label = to;
            EXPECT_TRUE(store.updateNote(item));
        });
    };
    const auto remove = [](const std::string& label) {
        return Change([label](NoteManager& store) {
            EXPECT_TRUE(store.deleteNote(byLabel(store, label)));
            store.save();
        });
    };
    const auto add = [](const std::string& label) {
        return Change([label](NoteManager& store) { EXPECT_TRUE(store.newNote(note(label))); });
    };
    struct Case {
        const char* name;
        Change onA;
        Change onB;
        Strings expected;  // B's file, sorted
    };
    const Case cases[] = {
        {"changed on one side", retitle("X", "X by A"), add("Z"), {"X by A", "Y", "Z"}},
        {"changed on both sides",
         retitle("X", "X by A"),
         retitle("X", "X by B"),
         {"X by A (from another computer)", "X by B", "Y"}},
        {"deleted on one side", remove("Y"), add("Z"), {"X", "Z"}},
        {"deleted on one side, changed on the other",
         remove("Y"),
         retitle("Y", "Y by B"),
         {"X", "Y by B"}},
        {"changed on one side, deleted on the other",
         retitle("Y", "Y by A"),
         remove("Y"),
         {"X", "Y by A"}},
        {"the same change on both sides", retitle("X", "X2"), retitle("X", "X2"), {"X2", "Y"}},
        {"deleted on both sides", remove("Y"), remove("Y"), {"X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a_ = std::make_unique<NoteManager>();
        b_ = std::make_unique<NoteManager>();
        fs::remove(fileA_);
        ASSERT_TRUE(a_->createNotesFile((folderA_ / kNotesName).string()));
        a_->load();
        ASSERT_TRUE(a_->newNote(note("X")));
        ASSERT_TRUE(a_->newNote(note("Y")));
        save(*a_);
        startB();
        ASSERT_EQ(labelsOf(b_->notes), (Strings{"X", "Y"}));

        c.onA(*a_);
        save(*a_);
        syncFile(fileA_, fileB_);
        c.onB(*b_);
        save(*b_);
        EXPECT_EQ(sorted(labelsIn(fileB_)), c.expected);
        EXPECT_EQ(sorted(labelsOf(b_->notes)), c.expected);

        // Saving again finds nothing new to merge.
        const std::size_t merges = told(kMerged);
        b_->save();
        save(*b_);
        EXPECT_EQ(sorted(labelsIn(fileB_)), c.expected);
        EXPECT_EQ(told(kMerged), merges);
    }
}

// Copies a sync client left beside the file, named as Syncthing and Dropbox name them, are
// merged at log-on when they open with the password; the user is told, the copies stay, and
// merging them again at the next log-on adds nothing. Other files beside it are left alone.
TEST_F(NotesSync, ConflictCopiesAreMergedAtLogOnOnce) {
    ASSERT_TRUE(a_->newNote(note("X")));
    save(*a_);
    const NoteItemPtr x = a_->notes[0];

    // The other computer's version: X changed, C added.
    const auto otherX =
        std::make_shared<m2::NoteItem>(x->label, x->category, "changed there", x->id);
    const auto sealedCopy = [&](const std::string& name, const std::vector<NoteItemPtr>& notes,
                                const std::string& password) {
        const fs::path copy =
            m2::test::sealWith("", folderA_, name, password, m2::test::kNotesHint);
        EXPECT_TRUE(NoteReader::save(notes, copy.string(), password, m2::test::kNotesHint));
        return copy;
    };
    const fs::path syncthing =
        sealedCopy(std::string(kNotesName) + ".sync-conflict-20261212-101010-ABCDEFG",
                   {otherX, note("C")}, m2::test::kNotesPassword);
    const fs::path dropbox = sealedCopy(std::string(kNotesName) + " (conflicted copy 2026-12-12)",
                                        {note("D")}, m2::test::kNotesPassword);
    const fs::path notConflict =
        sealedCopy(std::string(kNotesName) + ".backup", {note("E")}, m2::test::kNotesPassword);
    const fs::path foreign =
        sealedCopy(std::string(kNotesName) + ".sync-conflict-20261212-111111-HIJKLMN", {note("F")},
                   m2::test::kOtherPassword);
    std::vector<std::string> before;
    for (const fs::path& file : {syncthing, dropbox, notConflict, foreign}) {
        before.push_back(m2::test::readFile(file));
    }

    const Strings expected{"C", "D", "X", "X (from another computer)"};
    for (int logOn = 0; logOn < 2; ++logOn) {
        SCOPED_TRACE("log-on " + std::to_string(logOn + 1));
        a_->unload();
        a_->load();
        save(*a_);
        EXPECT_EQ(sorted(labelsOf(a_->notes)), expected);
        EXPECT_EQ(sorted(labelsIn(fileA_)), expected);
        EXPECT_EQ(byLabel(*a_, "X (from another computer)")->content, "changed there");
        EXPECT_EQ(byLabel(*a_, "X")->content, x->content) << "ours stays as it was";
        EXPECT_EQ(told(kCopyMerged), 1u);
    }
    std::vector<std::string> after;
    for (const fs::path& file : {syncthing, dropbox, notConflict, foreign}) {
        after.push_back(m2::test::readFile(file));
    }
    EXPECT_EQ(after, before) << "the copies are left for the user";
}

// The file came back under another password (the other computer's master password changed)
// or damaged: it is never replaced; the notes are saved beside it and the user is told.
TEST_F(NotesSync, AChangedFileThatDoesNotOpenIsKeptAndTheNotesGoBesideIt) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> replace;
    } cases[] = {
        {"another password",
         [&](const fs::path& file) {
             const fs::path other = m2::test::sealWith("<morvane><notes/></morvane>", env_.folder(),
                                                       "other", m2::test::kOtherPassword);
             syncFile(other, file);
         }},
        {"damaged",
         [&](const fs::path& file) {
             m2::test::writeFile(env_.folder() / "cut", m2::test::readFile(file).substr(0, 40));
             syncFile(env_.folder() / "cut", file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a_ = std::make_unique<NoteManager>();
        fs::remove_all(folderA_);
        fs::create_directories(folderA_);
        ASSERT_TRUE(a_->createNotesFile((folderA_ / kNotesName).string()));
        a_->load();
        ASSERT_TRUE(a_->newNote(note("X")));
        save(*a_);
        c.replace(fileA_);
        const std::string replaced = m2::test::readFile(fileA_);
        const std::size_t toldBefore = told(kSavedBeside);

        ASSERT_TRUE(a_->newNote(note("Y")));
        save(*a_);
        EXPECT_EQ(m2::test::readFile(fileA_), replaced) << "never written over";
        ASSERT_NE(a_->notesFileLocation, fileA_.string());
        EXPECT_EQ(fs::path(a_->notesFileLocation).parent_path(), folderA_);
        EXPECT_EQ(labelsIn(a_->notesFileLocation), (Strings{"X", "Y"}));
        EXPECT_EQ(told(kSavedBeside), toldBefore + 1);
        EXPECT_TRUE(a_->isSaved());
    }
}

}  // namespace
