#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/library/CatalogueWriter.h"
#include "app/notes/NoteManager.h"
#include "app/notes/NoteReader.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "support/LibraryTesting.h"
#include "support/MemoryCollectionView.h"
#include "support/NotesTesting.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::NoteItem;
using m2::NoteItemPtr;
using m2::NoteManager;
using m2::NoteReader;
using Strings = std::vector<std::string>;

namespace {

using m2::test::note;

using m2::test::SmallDisk;

// A notes store on a new notes file, on the small disk when there is one; the test plays the
// main thread.
class NotesWriter : protected SmallDisk, public testing::Test {
  protected:
    m2::platform::ScopedManualMainQueue mainQueue;
    m2::test::NotesEnvironment env;
    std::unique_ptr<NoteManager> store;

    void SetUp() override {
        const fs::path folder = mount.mounted() ? mount.path() : env.folder();
        store = std::make_unique<NoteManager>();
        store->notesView = std::make_shared<m2::test::MemoryCollectionView>();
        ASSERT_TRUE(store->createNotesFile((folder / "M2_SecureNotes.m2n").string()));
        store->load();
    }
    void TearDown() override {
        store.reset();
        settle();  // every job's last step runs on this test's main queue
        EXPECT_TRUE(env.workingFoldersEmpty()) << "nothing of the notes stays behind";
    }

    // Plays the main thread until no write is on its way.
    void settle() { ASSERT_TRUE(m2::test::settleJobs(mainQueue.queue())); }
    [[nodiscard]] Strings onDisk() const {
        const auto notes = NoteReader::load(store->notesFileLocation);
        return notes ? m2::test::labelsOf(*notes) : Strings{"<absent>"};
    }
    [[nodiscard]] Strings alertMessages() const {
        Strings out;
        for (const auto& alert : env.alerts().shown()) {
            out.push_back(alert.message);
        }
        return out;
    }
};

TEST_F(NotesWriter, ABurstOfSavesEndsAsTheLastStateOnDisk) {
    ASSERT_TRUE(store->newNote(note("a")));
    const NoteItemPtr b = note("b");
    ASSERT_TRUE(store->newNote(b));
    mainQueue->drain();  // a write starts while more changes follow
    b->label = "b2";
    ASSERT_TRUE(store->updateNote(b));
    ASSERT_TRUE(store->newNote(note("c")));
    EXPECT_FALSE(store->isSaved()) << "nothing is on disk yet";
    settle();
    EXPECT_EQ(onDisk(), (Strings{"a", "b2", "c"}));
    EXPECT_TRUE(store->isSaved());
    EXPECT_TRUE(alertMessages().empty());
}

// Log Off (and the idle lock) and Quit do not end before a pending write is on disk.
TEST_F(NotesWriter, LogOffAndQuitWriteAPendingSave) {
    ASSERT_TRUE(store->newNote(note("before log off")));
    store->unload();
    EXPECT_EQ(onDisk(), Strings{"before log off"});
    store->load();
    EXPECT_EQ(m2::test::labelsOf(store->notes), Strings{"before log off"});

    ASSERT_TRUE(store->newNote(note("before quit")));
    mainQueue->drain();  // the write may be on its way already
    EXPECT_TRUE(m2::CatalogueWriter::writeAllOrAsk());
    EXPECT_EQ(onDisk(), (Strings{"before log off", "before quit"}));
    EXPECT_TRUE(store->isSaved());
}

// A full disk: the failure is told once, the list stays unsaved in memory and the file as it
// was; a later try writes it once there is room.
TEST_F(NotesWriter, AFailedWriteIsToldOnceAndTriedAgain) {
    if (!mount.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << mount.whyNotMounted();
    }
    ASSERT_TRUE(store->newNote(note("kept")));
    settle();
    mount.fill();
    ASSERT_TRUE(store->newNote(note("first")));
    settle();
    ASSERT_TRUE(store->newNote(note("second")));
    settle();
    EXPECT_EQ(alertMessages(), Strings{"Could not save Note file"});
    const std::string details = env.alerts().shown().at(0).informativeText.value_or("");
    EXPECT_NE(details.find("disk may be full"), std::string::npos) << details;
    EXPECT_FALSE(store->isSaved());
    EXPECT_EQ(onDisk(), Strings{"kept"});

    fs::remove(mount.path() / ".filler");
    mainQueue->advance(m2::CatalogueWriter::retryDelay);
    settle();
    EXPECT_EQ(onDisk(), (Strings{"kept", "first", "second"}));
    EXPECT_TRUE(store->isSaved());
    EXPECT_EQ(alertMessages().size(), 1u);
}

}  // namespace
