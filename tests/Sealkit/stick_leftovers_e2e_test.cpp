// A decryption killed on a FUSE stick leaves its plain temporary; the stick is unmounted,
// other FUSE file systems come and go, and it is mounted again under another device number.
// The next run still knows the leftover as its own and destroys it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Sealkit/Cryptography/FileDecryptor.h"
#include "Sealkit/SealkitFacade.h"
#include "Sealkit/UnfinishedFiles.h"
#include "Shredder/SecureDelete.h"
#include "support/FileSafety.h"
#include "support/ScratchFileSystems.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace Morvane::Security;
using namespace m2::test;
using namespace m2::test::safety;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPlainBytes = 20u << 20;

dev_t deviceOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Starts decrypting `encrypted` in a child and kills it once its plain temporary `temporary`
// holds data; whether it was killed before it finished.
bool killedWhileDecrypting(const fs::path& encrypted, const fs::path& temporary) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::string path = encrypted, hint;
        (void)FileDecryptor(false, kPassword).processFile(path, hint, false, "");
        ::_exit(0);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    bool killed = false;
    while (!killed && Clock::now() < deadline) {
        struct stat st {};
        if (::stat(temporary.c_str(), &st) == 0 && st.st_size > 0) {
            killed = ::kill(child, SIGKILL) == 0;
        } else if (::waitpid(child, nullptr, WNOHANG) == child) {
            return false;  // finished first
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return killed && WIFSIGNALED(status);
}

// An NTFS stick holding one large plain file, "big.txt", with the records of unfinished files
// in a home of the test's own.
class StickLeftovers : public testing::Test {
  protected:
    void SetUp() override {
        if (!stick.mounted()) {
            GTEST_SKIP() << "ntfs-3g cannot be mounted here: " << stick.whyNotMounted();
        }
        writeFile(stick / "big.txt", content);
    }
    ScratchFileSystem stick{ScratchKind::ntfs3g};
    TempDir home;
    const ScopedEnv state{"XDG_STATE_HOME", (home / "state").string()};
    const std::string content = patternText(kPlainBytes);
};

TEST_F(StickLeftovers, AKilledDecryptionsTemporaryGoesAfterTheStickIsMountedAgain) {
    const SealkitOutcome sealed =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(stick / "big.txt", "");
    ASSERT_TRUE(sealed.succeeded()) << sealed.text();
    const std::string encrypted = readFile(sealed.path);

    const fs::path temporary = stick / "big.txt.m2p.cdf";
    ASSERT_TRUE(killedWhileDecrypting(sealed.path, temporary));
    ASSERT_TRUE(pathExists(temporary));
    const dev_t before = deviceOf(stick.root());
    ASSERT_TRUE(stick.mountAgainAfterAnotherFuseMount()) << stick.whyNotMounted();
    ASSERT_NE(deviceOf(stick.root()), before) << "the stick kept its device number";
    ASSERT_TRUE(pathExists(temporary));

    // The next run on any file destroys the leftover first.
    writeFile(home / "other.txt", "another file");
    ASSERT_TRUE(Encryptor(kPassword, "", false, false)
                    .encryptFileOutcome(home / "other.txt", "")
                    .succeeded());
    std::vector<std::string> handed;
    testing::internal::CaptureStderr();
    cleanUnfinishedFiles([&](const std::string& path) {
        handed.push_back(path);
        return CSecureDelete(1).deleteFile(path);
    });
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(handed, std::vector<std::string>{});
    EXPECT_EQ(told, "");
    EXPECT_EQ(listFolder(stick.root()), Names{"big.txt.m2p"});
    EXPECT_EQ(listFolder(home / "state/morvane2/unfinished"), Names{});
    EXPECT_EQ(readFile(stick / "big.txt.m2p"), encrypted);
}

// A stick pulled out while a file on it is encrypted: the result says the disk went away (not
// a bare system error), and the file is whole on the stick when it is back.
TEST_F(StickLeftovers, AStickPulledOutMidFileIsToldAndLosesNothing) {
    const fs::path temporary = stick / "big.txt.m2p.cdf";
    std::thread puller([&] {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        struct stat st {};
        while ((::stat(temporary.c_str(), &st) != 0 || st.st_size == 0) &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(stick.pullOut());
    });
    const SealkitOutcome out =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(stick / "big.txt", "");
    puller.join();
    EXPECT_EQ(out.text(), "fail,The disk holding " + stick.root().string() +
                              " was removed or can no longer be reached. Nothing was lost: try "
                              "again once it is back.," +
                              (stick / "big.txt").string());

    // Back in: the old mount lets go of the stick once its last file is closed.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    bool back = false;
    while (!(back = stick.mountAgainAfterAnotherFuseMount()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(back) << stick.whyNotMounted();
    EXPECT_EQ(readFile(stick / "big.txt"), content);
    EXPECT_FALSE(pathExists(stick / "big.txt.m2p"));
}

}  // namespace
