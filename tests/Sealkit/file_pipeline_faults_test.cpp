/*
 * Checks how encryption and decryption behave when the file system fails them: a full small tmpfs,
 * a read-only mount, a final move that fails, a source swapped out during the move, and a secure
 * deletion that cannot remove or overwrite. Fault injection works by subclassing FileEncryptor,
 * FileDecryptor and CSecureDelete and overriding one protected step each: replaceFile,
 * placeOutput, removePath or writeBytes. Each test then checks the returned code, whether the
 * caller's path was rewritten, the exact folder listing and the bytes of each file left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Sealkit/CipherConstraints.h"
#include "Sealkit/Cryptography/FileDecryptor.h"
#include "Sealkit/Cryptography/FileEncryptor.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "support/TestFiles.h"

using namespace Morvane::Security;

namespace {

const std::string kPassword = "fault password";

// Every encryptor subclass here is built from these user constraints.
CCipherConstraints userConstraints() {
    CCipherConstraints c;
    c.CreateUserConstraint();
    return c;
}

// An encrypted file of `content` made in a scratch folder; its bytes.
std::string encryptedBytes(const std::string& content) {
    // The scratch folder is removed on return; only the bytes are kept, so encrypted input can be
    // written where encryption itself would fail.
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", content);
    const SealkitOutcome out =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(dir / "a.txt", "");
    return m2::test::readFile(out.path);
}

// Every move of the finished output fails as the file system would.
class FailingMoveEncryptor : public FileEncryptor {
  public:
    FailingMoveEncryptor(CCipherConstraints c) : FileEncryptor(false, kPassword, c) {}

  protected:
    // Moves nothing and reports EIO, as a failing rename would.
    bool replaceFile(const std::string&, const std::string&) override {
        errno = EIO;
        return false;
    }
};

class FailingMoveDecryptor : public FileDecryptor {
  public:
    FailingMoveDecryptor() : FileDecryptor(false, kPassword) {}

  protected:
    // Leaves the decrypted output unplaced and reports EIO.
    bool placeOutput(const std::string&) override {
        errno = EIO;
        return false;
    }
};

// Completes the move, then puts another file where the source was, as a second program
// might while the encryption runs.
class SourceSwappingEncryptor : public FileEncryptor {
  public:
    SourceSwappingEncryptor(CCipherConstraints c) : FileEncryptor(false, kPassword, c) {}

  protected:
    // The real move runs first, then another file is renamed over sourcePath. The result is true
    // only if both steps succeed, so the pipeline sees a successful move whose source is no longer
    // its own.
    bool replaceFile(const std::string& from, const std::string& to) override {
        const bool moved = FileEncryptor::replaceFile(from, to);
        m2::test::writeFile(sourcePath + ".new", "someone else's file");
        return moved && std::rename((sourcePath + ".new").c_str(), sourcePath.c_str()) == 0;
    }
};

// Secure deletion that overwrites but cannot remove the file.
class StuckDelete : public CSecureDelete {
  public:
    StuckDelete() : CSecureDelete(1) {}

  protected:
    // The overwrite passes still run; only the final removal fails.
    int removePath(const std::string&) override { return -1; }
};

class StuckDeleteEncryptor : public FileEncryptor {
  public:
    StuckDeleteEncryptor(CCipherConstraints c) : FileEncryptor(false, kPassword, c) {
        // Replaces the deleter after the base constructor has run, so the encryptor shreds through
        // StuckDelete.
        secureDelete = std::make_unique<StuckDelete>();
    }
};

// The full disk is named unless it is the one the home is on.
TEST(PipelineFaults, FullDiskKeepsSourceAndEncryptedFile) {
    // The expected message depends on whether HOME points into the full disk.
    for (const bool homeThere : {false, true}) {
        SCOPED_TRACE(homeThere ? "the home disk" : "another disk");
        // A 150 KiB source and its encrypted output cannot both fit in 256 KiB, so writing the
        // output runs out of space.
        m2::test::SmallTmpfs disk(256 * 1024);
        if (!disk.mounted()) {
            GTEST_SKIP() << "no small tmpfs: " << disk.whyNotMounted();
        }
        const std::string content = m2::test::patternText(150 * 1024);
        const std::string encrypted = encryptedBytes(content);
        ::mkdir((disk / "home").c_str(), 0700);
        const char* ownHome = std::getenv("HOME");
        // If HOME is unset and the home is not on the disk, homeValue stays empty.
        std::optional<std::string> homeValue;
        if (homeThere) {
            homeValue = (disk / "home").string();
        } else if (ownHome != nullptr) {
            homeValue = ownHome;
        }
        const m2::test::ScopedEnv home("HOME", homeValue);
        const std::string full =
            homeThere ? "Hard disk is full" : "The disk at " + disk.path().string() + " is full.";
        m2::test::writeFile(disk / "a.txt", content);
        EXPECT_EQ(Encryptor(kPassword, "", false, false).encryptFile(disk / "a.txt", ""),
                  "fail," + full + "," + (disk / "a.txt").string());
        // The source is unchanged, and the listing shows no partial output or temporary left
        // behind.
        EXPECT_EQ(m2::test::readFile(disk / "a.txt"), content);
        EXPECT_EQ(m2::test::listFolder(disk.path()), (std::vector<std::string>{"a.txt", "home"}));

        ::unlink((disk / "a.txt").c_str());
        m2::test::writeFile(disk / "a.txt.m2p", encrypted);
        EXPECT_EQ(Decryptor(kPassword, "").decryptFile(disk / "a.txt.m2p", ""),
                  "fail," + full + "," + (disk / "a.txt.m2p").string());
        EXPECT_EQ(m2::test::readFile(disk / "a.txt.m2p"), encrypted);
        EXPECT_EQ(m2::test::listFolder(disk.path()),
                  (std::vector<std::string>{"a.txt.m2p", "home"}));
    }
}

TEST(PipelineFaults, ReadOnlyFolderKeepsEverything) {
    m2::test::SmallTmpfs disk(1 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << disk.whyNotMounted();
    }
    const std::string encrypted = encryptedBytes("encrypted content");
    m2::test::writeFile(disk / "a.txt", "plain content");
    m2::test::writeFile(disk / "b.txt.m2p", encrypted);
    // Files are written before the mount turns read-only; every write after this fails with EROFS.
    ASSERT_TRUE(disk.setReadOnly(true));

    // The reason given is the text for the system error EROFS, not a message specific to this
    // tool.
    EXPECT_EQ(Encryptor(kPassword, "", false, false).encryptFile(disk / "a.txt", ""),
              "fail," + CMorvaneResult::getStringResult(CMorvaneResult::systemErrorCode(EROFS)) +
                  "," + (disk / "a.txt").string());
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile(disk / "b.txt.m2p", ""),
              "fail," + CMorvaneResult::getStringResult(CMorvaneResult::systemErrorCode(EROFS)) +
                  "," + (disk / "b.txt.m2p").string());
    EXPECT_EQ(m2::test::readFile(disk / "a.txt"), "plain content");
    EXPECT_EQ(m2::test::readFile(disk / "b.txt.m2p"), encrypted);
    EXPECT_EQ(m2::test::listFolder(disk.path()), (std::vector<std::string>{"a.txt", "b.txt.m2p"}));
}

TEST(PipelineFaults, FailedFinalMoveKeepsSourceAndEncryptedFile) {
    m2::test::TempDir dir;
    const std::string encrypted = encryptedBytes("encrypted content");
    m2::test::writeFile(dir / "a.txt.m2p", encrypted);
    // The decryption fails at placement: the caller's path stays on the encrypted file, and that
    // file is untouched.
    FailingMoveDecryptor decryptor;
    std::string path = dir / "a.txt.m2p", hint;
    EXPECT_EQ(decryptor.processFile(path, hint, false, ""), CMorvaneResult::systemErrorCode(EIO));
    EXPECT_EQ(path, (dir / "a.txt.m2p").string());
    EXPECT_EQ(m2::test::readFile(dir / "a.txt.m2p"), encrypted);

    // An older encrypted file already holds the name the output would take, and neither file may
    // be touched by the failed move.
    const std::string working = dir / "M2PID0x1001.dat";
    m2::test::writeFile(working, "notes");
    m2::test::writeFile(working + ".m2p", "older notes");
    FailingMoveEncryptor encryptor(userConstraints());
    path = working;
    // The encryptor returns this code when its final move fails in this case, rather than the EIO
    // code the decryptor returns above.
    EXPECT_EQ(encryptor.processFile(path, hint, false, ""), -15);
    EXPECT_EQ(path, working);
    EXPECT_EQ(m2::test::readFile(working), "notes");
    EXPECT_EQ(m2::test::readFile(working + ".m2p"), "older notes");
    EXPECT_EQ(m2::test::listFolder(dir.path()),
              (std::vector<std::string>{"M2PID0x1001.dat", "M2PID0x1001.dat.m2p", "a.txt.m2p"}));
}

TEST(PipelineFaults, AFileThatReplacedTheSourceIsNotDestroyed) {
    m2::test::TempDir dir;
    const std::string working = dir / "M2PID0x1001.dat";
    m2::test::writeFile(working, "notes");
    SourceSwappingEncryptor encryptor(userConstraints());
    std::string path = working, hint;
    // The encryption still reports success, but the file swapped into the source's place is kept
    // instead of shredded.
    EXPECT_EQ(encryptor.processFile(path, hint, false, ""), 0);
    EXPECT_EQ(m2::test::readFile(working), "someone else's file");
    EXPECT_EQ(m2::test::listFolder(dir.path()),
              (std::vector<std::string>{"M2PID0x1001.dat", "M2PID0x1001.dat.m2p"}));
}

TEST(PipelineFaults, FailedSecureDeletionStillRemovesThePlainSource) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "plain content");
    StuckDeleteEncryptor encryptor(userConstraints());
    std::string path = dir / "a.txt", hint;
    // Removal fails, yet success is reported: the caller's path moves to the .m2p file and the
    // plain name is gone from the listing.
    EXPECT_EQ(encryptor.processFile(path, hint, false, ""), 0);
    EXPECT_EQ(path, (dir / "a.txt.m2p").string());
    EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"a.txt.m2p"});
    // A round trip confirms the encrypted file is complete.
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile(path, ""),
              "ok,OK," + dir.path().string() + "//a.txt");
    EXPECT_EQ(m2::test::readFile(dir / "a.txt"), "plain content");
}

// An overwrite of the plain file that fails part-way is not "ok": the encrypted file, already
// complete, stays; so does the plain file's name, and the reason is the system's.
TEST(PipelineFaults, AFailedOverwriteOfThePlainFileIsNeverOk) {
    // Every write returns zero bytes with EIO, so the overwrite fails on its first write.
    class FailingWrite : public CSecureDelete {
      public:
        FailingWrite() : CSecureDelete(1) {}

      protected:
        std::size_t writeBytes(FILE*, const unsigned char*, std::size_t) override {
            errno = EIO;
            return 0;
        }
    };
    class FailingWriteEncryptor : public FileEncryptor {
      public:
        explicit FailingWriteEncryptor(CCipherConstraints c) : FileEncryptor(false, kPassword, c) {
            secureDelete = std::make_unique<FailingWrite>();
        }
    };
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "plain content");
    FailingWriteEncryptor encryptor(userConstraints());
    std::string path = dir / "a.txt", hint;
    // The caller's path stays on a.txt and both files remain. Decrypting afterwards must therefore
    // take a copy name, because a.txt still exists.
    EXPECT_EQ(encryptor.processFile(path, hint, false, ""), CMorvaneResult::systemErrorCode(EIO));
    EXPECT_EQ(path, (dir / "a.txt").string());
    EXPECT_EQ(m2::test::listFolder(dir.path()), (std::vector<std::string>{"a.txt", "a.txt.m2p"}));
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile(dir / "a.txt.m2p", ""),
              "ok,File already exists and has been renamed to <filename>_(number).extension," +
                  dir.path().string() + "//a_(copy 1).txt");
    EXPECT_EQ(m2::test::readFile(dir / "a_(copy 1).txt"), "plain content");
}

}  // namespace
