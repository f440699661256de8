/*
 * Tests the rekeying journal: the message that counts what an unfinished change left, a write and
 * read round trip of awkward paths with owner-only permissions, removal when an empty journal is
 * written, the fallback copy in the state folder when the journal's own folder is not writable,
 * and files that must read as no journal.
 */
#include "app/library/RekeyingJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::RekeyingJournal;

namespace {

// Ids run "0" up to documents - 1, with paths "/home/u/doc<i>"; the notes path is set only when
// notes is true.
RekeyingJournal journalWith(std::size_t documents, bool notes) {
    RekeyingJournal journal;
    if (notes) {
        journal.notesPath = "/home/u/notes.m2n.m2p";
    }
    for (std::size_t i = 0; i < documents; ++i) {
        journal.documents.push_back({std::to_string(i), "/home/u/doc" + std::to_string(i)});
    }
    return journal;
}

// The wording switches between "document" and "documents" and between "is" and "are", and drops
// the count when only the notes are left, e.g. 1 and false give "1 document is".
TEST(RekeyingJournal, TheMessageCountsWhatIsLeft) {
    const struct {
        std::size_t documents;
        bool notes;
        const char* what;
    } cases[] = {
        {3, true, "3 documents and your notes are"},
        {1, true, "1 document and your notes are"},
        {0, true, "your notes are"},
        {2, false, "2 documents are"},
        {1, false, "1 document is"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m2::unfinishedChangeMessage(journalWith(c.documents, c.notes)),
                  std::string("A change of your master password did not finish: ") + c.what +
                      " still under your previous master password.");
    }
}

TEST(RekeyingJournal, AnyPathReadsBackAndAnEmptyJournalGoes) {
    m2::test::TempDir dir;
    const fs::path path = dir / "journal";
    RekeyingJournal journal;
    // Spaces, a tab, a newline, backslashes and an empty id all have to read back unchanged.
    journal.notesPath = "/a b/notes\twith tab.m2p";
    journal.documents = {{"id\\1", "/x/line\nbreak.m2p"}, {"", "/x/back\\slash\\n.m2p"}};
    ASSERT_TRUE(m2::writeRekeyingJournal(path, journal));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the journal: the mode's permission bits are 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto read = m2::readRekeyingJournal(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->notesPath, journal.notesPath);
    ASSERT_EQ(read->documents.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read->documents[i].id, journal.documents[i].id);
        EXPECT_EQ(read->documents[i].path, journal.documents[i].path);
    }

    // Writing an empty journal removes the file, a missing file reads as none, and writing an
    // empty journal where none exists still succeeds.
    ASSERT_TRUE(m2::writeRekeyingJournal(path, RekeyingJournal{}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(m2::readRekeyingJournal(path));
    EXPECT_TRUE(m2::writeRekeyingJournal(path, RekeyingJournal{}));  // none there is fine
}

// A folder that cannot be written (a read-only or full Documents folder) keeps no journal:
// it goes to the private state folder, is read from there until it can be written where it
// belongs again, and an empty journal leaves neither.
TEST(RekeyingJournal, AJournalThatCannotBeWrittenIsKeptInTheStateFolder) {
    m2::test::TempDir dir;
    // XDG_STATE_HOME points into the temporary folder, so the fallback copy is made there.
    const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
    fs::create_directories(dir / "docs");
    const fs::path path = dir / "docs" / "passwordChange.journal";
    const fs::path fallback = m2::fallbackJournalPath(path);
    EXPECT_NE(fallback, m2::fallbackJournalPath(dir / "other" / "passwordChange.journal"))
        << "each journal has its own";

    // With the docs folder left readable but not writable, keepJournal still succeeds, by writing
    // the fallback instead of the journal.
    fs::permissions(dir / "docs", fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(m2::keepJournal(path, journalWith(2, true)));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(fallback));
    auto read = m2::readKeptJournal(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->documents.size(), 2u);

    // Once others can write the state folder, what lies there may be theirs.
    fs::permissions(dir / "state/morvane2", fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(m2::readKeptJournal(path));
    fs::permissions(dir / "state/morvane2", fs::perms::group_write, fs::perm_options::remove);

    // Once the folder is writable again, a journal with no documents but a notes path is still
    // kept, at its own path, and the fallback copy is removed.
    fs::permissions(dir / "docs", fs::perms::owner_all);
    ASSERT_TRUE(m2::keepJournal(path, journalWith(0, true)));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fallback)) << "the newer one is where it belongs";
    read = m2::readKeptJournal(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->documents.size(), 0u);
    EXPECT_FALSE(read->notesPath.empty());

    ASSERT_TRUE(m2::keepJournal(path, RekeyingJournal{}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(m2::readKeptJournal(path));
}

TEST(RekeyingJournal, AFileThatIsNotOneReadsAsNone) {
    m2::test::TempDir dir;
    // None of these may read as a journal: an empty file, a wrong first line, and files whose
    // first line matches but whose other lines the reader rejects.
    const char* const texts[] = {
        "",
        "something else\n",
        "morvane2 password change 1\nfolder\t/x\n",
        "morvane2 password change 1\ndocument\t/x\n",
        "morvane2 password change 1\nnotes\t/x\\q\n",
        "morvane2 password change 1\nnotes\t\n",
    };
    for (const char* text : texts) {
        m2::test::writeFile(dir / "journal", text);
        EXPECT_FALSE(m2::readRekeyingJournal(dir / "journal")) << text;
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(m2::readRekeyingJournal(dir / "fifo"));  // and does not wait for a writer
}

}  // namespace
