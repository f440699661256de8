#pragma once
// Encryption, decryption, shredding, a batch, a notes save and a seal-back with a Save As on
// a file system a user's files live on besides the home disk, judged on the bytes: each
// result decrypts to the original and nothing plain is left beside it. Included by the test
// programs that instantiate FileSystems over the kinds they can mount.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "app/notes/NoteManager.h"
#include "app/notes/NoteReader.h"
#include "app/services/SecurityManagerExtensions.h"
#include "support/MemoryCollectionView.h"
#include "support/NotesTesting.h"
#include "support/ScratchFileSystems.h"
#include "support/TestFiles.h"

namespace m2::test::filesystems {

namespace fs = std::filesystem;

inline const std::string kPassword = "stick password";
using Names = std::vector<std::string>;

// The plain content of a sealed file, decrypted from a copy on the home disk.
inline std::string plainOf(const fs::path& sealed) {
    TempDir elsewhere;
    const fs::path copy = elsewhere / sealed.filename().string();
    fs::copy_file(sealed, copy);
    const SealkitOutcome out = Decryptor(kPassword, "").decryptFileOutcome(copy, "");
    return out.succeeded() ? readFile(out.path) : "(" + out.text() + ")";
}

class FileSystems : public testing::TestWithParam<ScratchKind> {
  protected:
    void SetUp() override {
        if (!disk_.mounted()) {
            GTEST_SKIP() << kindName(GetParam())
                         << " cannot be mounted here: " << disk_.whyNotMounted();
        }
        if (!disk_.readsBackWhatItWrote()) {
            GTEST_SKIP() << kindName(GetParam())
                         << " reads back wrong bytes of a file open for writing; the engine "
                            "refuses to work there (FileSystems.WrongBytesReadBackLoseNothing)";
        }
    }

    NotesEnvironment env_;  // settings and private folders of their own
    ScratchFileSystem disk_{GetParam()};
};

TEST_P(FileSystems, EncryptDecryptAndShredKeepOnlyTheirResult) {
    const std::string content = patternText(300 * 1000 + 7);
    writeFile(disk_ / "report.txt", content);
    writeFile(disk_ / "empty.txt", "");
    Encryptor encryptor(kPassword, "", false, false);
    for (const char* name : {"report.txt", "empty.txt"}) {
        const SealkitOutcome out = encryptor.encryptFileOutcome(disk_ / name, "");
        ASSERT_TRUE(out.succeeded()) << out.text();
    }
    EXPECT_EQ(listFolder(disk_.root()), (Names{"empty.txt.m2p", "report.txt.m2p"}));
    EXPECT_EQ(plainOf(disk_ / "report.txt.m2p"), content);
    EXPECT_EQ(plainOf(disk_ / "empty.txt.m2p"), "");

    const SealkitOutcome back =
        Decryptor(kPassword, "").decryptFileOutcome(disk_ / "report.txt.m2p", "");
    ASSERT_TRUE(back.succeeded()) << back.text();
    EXPECT_EQ(readFile(disk_ / "report.txt"), content);
    EXPECT_EQ(listFolder(disk_.root()), (Names{"empty.txt.m2p", "report.txt"}));

    // A second decryption of the same name lands under a copy name, never over the file.
    writeFile(disk_ / "again.txt", "again");
    ASSERT_TRUE(encryptor.encryptFileOutcome(disk_ / "again.txt", "").succeeded());
    writeFile(disk_ / "again.txt", "the user's new file");
    const SealkitOutcome copy =
        Decryptor(kPassword, "").decryptFileOutcome(disk_ / "again.txt.m2p", "");
    ASSERT_TRUE(copy.succeeded()) << copy.text();
    EXPECT_EQ(readFile(disk_ / "again.txt"), "the user's new file");
    EXPECT_EQ(readFile(disk_ / "again_(copy 1).txt"), "again");

    Shredder shredder;
    for (const std::string& name : listFolder(disk_.root())) {
        EXPECT_TRUE(shredder.shredFile(disk_ / name)) << name;
    }
    EXPECT_EQ(listFolder(disk_.root()), Names{});
}

TEST_P(FileSystems, ABatchOfAHundredFilesRoundTrips) {
    constexpr int kFiles = 100;
    fs::create_directory(disk_ / "batch");
    for (int i = 0; i < kFiles; ++i) {
        writeFile(disk_ / ("batch/file " + std::to_string(i) + ".txt"), patternText(i * 97));
    }
    Encryptor encryptor(kPassword, "", false, false);
    for (int i = 0; i < kFiles; ++i) {
        const SealkitOutcome out =
            encryptor.encryptFileOutcome(disk_ / ("batch/file " + std::to_string(i) + ".txt"), "");
        ASSERT_TRUE(out.succeeded()) << out.text();
    }
    const Names sealed = listFolder(disk_ / "batch");
    ASSERT_EQ(sealed.size(), static_cast<std::size_t>(kFiles));
    for (const std::string& name : sealed) {
        ASSERT_TRUE(name.ends_with(".txt.m2p")) << name;
    }
    Decryptor decryptor(kPassword, "");
    for (const std::string& name : sealed) {
        const SealkitOutcome out = decryptor.decryptFileOutcome(disk_ / ("batch/" + name), "");
        ASSERT_TRUE(out.succeeded()) << out.text();
    }
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(readFile(disk_ / ("batch/file " + std::to_string(i) + ".txt")),
                  patternText(i * 97));
    }
    EXPECT_EQ(listFolder(disk_ / "batch").size(), static_cast<std::size_t>(kFiles));
}

TEST_P(FileSystems, NotesAreSavedToAStick) {
    m2::NoteManager store;
    store.notesView = std::make_shared<MemoryCollectionView>();
    ASSERT_TRUE(store.createNotesFile((disk_ / "M2_SecureNotes.m2n").string()));
    store.load();
    for (const char* label : {"first", "second"}) {
        auto item = std::make_shared<m2::NoteItem>();
        item->label = label;
        item->content = std::string("text of ") + label;
        ASSERT_TRUE(store.newNote(item));
    }
    EXPECT_TRUE(store.flushSave());
    const auto notes = m2::NoteReader::load(store.notesFileLocation);
    ASSERT_TRUE(notes);
    EXPECT_EQ(labelsOf(*notes), (Names{"first", "second"}));
    EXPECT_EQ(listFolder(disk_.root()), Names{"M2_SecureNotes.m2n.m2p"});
    EXPECT_TRUE(env_.workingFoldersEmpty());
}

// The edited copy lives in the private working folder on the home disk; its Save As is sealed
// beside the document on the stick, and no plain copy stays anywhere.
TEST_P(FileSystems, ASaveAsIsSealedBesideTheDocument) {
    writeFile(disk_ / "doc.txt", "the document");
    ASSERT_TRUE(Encryptor(kPassword, "", false, false)
                    .encryptFileOutcome(disk_ / "doc.txt", "")
                    .succeeded());
    TempDir working;
    writeFile(working / "other.txt", "saved as another file");
    const m2::SealBackResult placed = m2::SecurityManagerExtensions().sealEditedFile(
        (working / "other.txt").string(), (disk_ / "doc.txt.m2p").string(), kPassword, "",
        m2::SecurityManagerExtensions::Placement::besideDestination);
    ASSERT_TRUE(placed.ok()) << placed.reason << " at " << placed.location;
    EXPECT_EQ(placed.location, (disk_ / "other.txt.m2p").string());
    EXPECT_EQ(listFolder(disk_.root()), (Names{"doc.txt.m2p", "other.txt.m2p"}));
    EXPECT_EQ(plainOf(disk_ / "other.txt.m2p"), "saved as another file");
    EXPECT_EQ(plainOf(disk_ / "doc.txt.m2p"), "the document");
    EXPECT_EQ(listFolder(working.path()), Names{});

    // And once more: the name is taken, so a copy name.
    writeFile(working / "other.txt", "saved again");
    const m2::SealBackResult again = m2::SecurityManagerExtensions().sealEditedFile(
        (working / "other.txt").string(), (disk_ / "doc.txt.m2p").string(), kPassword, "",
        m2::SecurityManagerExtensions::Placement::besideDestination);
    ASSERT_TRUE(again.ok()) << again.reason << " at " << again.location;
    EXPECT_EQ(plainOf(disk_ / "other.txt.m2p"), "saved as another file");
    EXPECT_EQ(plainOf(again.location), "saved again");
    EXPECT_EQ(listFolder(disk_.root()).size(), 3u);
}

inline std::string nameOf(const testing::TestParamInfo<ScratchKind>& info) {
    return kindName(info.param);
}

}  // namespace m2::test::filesystems
