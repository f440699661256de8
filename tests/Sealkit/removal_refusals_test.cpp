// A plain file whose name could not be taken away after it is overwritten is neither encrypted
// nor shredded: it stays byte for byte as it was, and the result says why. (Another user's file
// in a shared sticky folder needs a second user: see the root test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Sealkit/CipherConstraints.h"
#include "Sealkit/Cryptography/FileEncryptor.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "support/FileSafety.h"
#include "support/PrivateMounts.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace Morvane::Security;
using m2::test::listFolder;
using m2::test::readFile;
using m2::test::writeFile;
using m2::test::safety::kPassword;
using m2::test::safety::Names;

namespace {

std::string textOf(int code) {
    return CMorvaneResult::getStringResult(code);
}

// Encrypting and shredding `plain` both refuse with `message`, and nothing in `folder` changes.
void expectRefusedUnchanged(const fs::path& folder, const fs::path& plain,
                            const std::string& message) {
    const Names before = listFolder(folder);
    const std::string content = readFile(plain);
    const SealkitOutcome out = Encryptor(kPassword, "", false, false).encryptFileOutcome(plain, "");
    EXPECT_EQ(out.text(), "fail," + message + "," + plain.string());
    EXPECT_FALSE(Shredder().shredFile(plain));
    EXPECT_EQ(listFolder(folder), before);
    EXPECT_EQ(readFile(plain), content);
}

TEST(RemovalRefusals, ASingleFileBindMountIsLeftAsItIs) {
    std::string why;
    if (!m2::test::privateMountsAvailable(&why)) {
        GTEST_SKIP() << "no private mounts: " << why;
    }
    m2::test::TempDir dir;
    fs::create_directory(dir / "shared");
    fs::create_directory(dir / "elsewhere");
    writeFile(dir / "elsewhere/origin.txt", "the file it is mounted from");
    writeFile(dir / "shared/a.txt", "hidden under the mount");
    ASSERT_EQ(m2::test::privilegedMount((dir / "elsewhere/origin.txt").c_str(),
                                        (dir / "shared/a.txt").c_str(), nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    expectRefusedUnchanged(dir / "shared", dir / "shared/a.txt", textOf(kMountedFile));
    EXPECT_EQ(readFile(dir / "shared/a.txt"), "the file it is mounted from");
    ASSERT_EQ(m2::test::privilegedUnmount((dir / "shared/a.txt").c_str(), 0), 0);
    EXPECT_EQ(readFile(dir / "shared/a.txt"), "hidden under the mount");
    EXPECT_EQ(readFile(dir / "elsewhere/origin.txt"), "the file it is mounted from");
}

TEST(RemovalRefusals, AWritableFileInAFolderThatIsNotIsLeftAsItIs) {
    m2::test::TempDir dir;
    fs::create_directory(dir / "closed");
    writeFile(dir / "closed/a.txt", "plain content");
    ::chmod((dir / "closed").c_str(), 0555);
    expectRefusedUnchanged(dir / "closed", dir / "closed/a.txt", textOf(kAccessDenied));
    ::chmod((dir / "closed").c_str(), 0755);
}

// Its name could be removed when it was looked at, but no longer once it is overwritten: the
// encrypted file, complete, is kept and the result is a failure that says so.
TEST(RemovalRefusals, ARemovalThatFailsAfterTheOverwriteIsNeverOk) {
    class FolderClosedMeanwhile : public CSecureDelete {
      public:
        FolderClosedMeanwhile() : CSecureDelete(1) {}

      protected:
        bool syncFile(FILE* file) override {
            ::chmod(folder.c_str(), 0555);
            return CSecureDelete::syncFile(file);
        }

      public:
        fs::path folder;
    };
    class Encrypting : public FileEncryptor {
      public:
        Encrypting(CCipherConstraints c, const fs::path& folder)
            : FileEncryptor(false, kPassword, c) {
            auto closing = std::make_unique<FolderClosedMeanwhile>();
            closing->folder = folder;
            secureDelete = std::move(closing);
        }
    };
    m2::test::TempDir dir;
    fs::create_directory(dir / "work");
    writeFile(dir / "work/a.txt", "plain content");
    CCipherConstraints user;
    user.CreateUserConstraint();
    std::string path = dir / "work/a.txt", hint;
    EXPECT_EQ(Encrypting(user, dir / "work").processFile(path, hint, false, ""),
              kPlainFileNotRemoved);
    ::chmod((dir / "work").c_str(), 0755);
    EXPECT_EQ(path, (dir / "work/a.txt").string());
    EXPECT_EQ(listFolder(dir / "work"), (Names{"a.txt", "a.txt.m2p"}));
    EXPECT_EQ(readFile(dir / "work/a.txt"), std::string(13, '\xFF'));
    fs::remove(dir / "work/a.txt");
    const SealkitOutcome back =
        Decryptor(kPassword, "").decryptFileOutcome(dir / "work/a.txt.m2p", "");
    ASSERT_TRUE(back.succeeded()) << back.text();
    EXPECT_EQ(readFile(dir / "work/a.txt"), "plain content");
}

}  // namespace
