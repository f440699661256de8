// Two local users and what one of them can make the engine do to the other's files: root sets
// the files up and runs the engine as a second user in a child process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "Sealkit/UnfinishedFiles.h"
#include "support/FileSafety.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace Morvane::Security;
using namespace m2::test;
using namespace m2::test::safety;

namespace {

constexpr uid_t kOwner = 40001;  // the user whose files are at stake
constexpr uid_t kOther = 40002;  // the user who runs the engine
constexpr gid_t kGroup = 40000;  // the group both share

void own(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Runs `work` as the other user (in the shared group) with its own state folder; answers what
// it wrote to its standard output.
std::string asOtherUser(const fs::path& state, const std::function<std::string()>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return "(no pipe)";
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const gid_t groups[] = {kGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0 ||
            ::setenv("XDG_STATE_HOME", state.c_str(), 1) != 0) {
            ::_exit(2);
        }
        ::umask(002);
        const std::string answer = work();
        (void)!::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "(the child failed)";
}

class SharedFolder : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make files of two users";
        }
        own(dir_.path(), 0, 0, 0755);
        fs::create_directory(state_);
        own(state_, kOther, kGroup, 0700);
    }
    TempDir dir_;
    const fs::path state_ = dir_ / "state";
};

// In a sticky group folder (3775) a member may write another member's file but not remove it:
// encrypting or shredding it would destroy it under its own name, so both are refused.
TEST_F(SharedFolder, AnotherUsersFileInAStickyFolderIsLeftAsItIs) {
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    own(shared, 0, kGroup, 03775);
    const fs::path file = shared / "plan.txt";
    writeFile(file, "the owner's plan");
    own(file, kOwner, kGroup, 0664);

    const std::string answers = asOtherUser(state_, [&] {
        const SealkitOutcome sealed =
            Encryptor(kPassword, "", false, false).encryptFileOutcome(file, "");
        return sealed.text() + "\n" + (Shredder().shredFile(file) ? "shredded" : "kept");
    });
    EXPECT_EQ(answers, "fail," + CMorvaneResult::getStringResult(kOthersFileInSharedFolder) + "," +
                           file.string() + "\nkept");
    EXPECT_EQ(readFile(file), "the owner's plan");
    EXPECT_EQ(listFolder(shared), Names{"plan.txt"});

    // The folder's owner, and the file's, may remove it: for them it goes as usual.
    own(file, kOther, kGroup, 0664);
    const std::string own = asOtherUser(state_, [&] {
        return Encryptor(kPassword, "", false, false).encryptFileOutcome(file, "").text();
    });
    EXPECT_EQ(own, "ok,OK," + file.string() + ".m2p");
    EXPECT_EQ(listFolder(shared), Names{"plan.txt.m2p"});
}

// A records folder that another user made first (a group-writable home lets them) is never
// trusted: its record naming the user's file destroys nothing, and no temporary is written
// under it.
TEST_F(SharedFolder, ARecordsFolderMadeByAnotherUserIsNeverTrusted) {
    const fs::path docs = dir_ / "docs";
    fs::create_directory(docs);
    own(docs, kOther, kGroup, 0700);
    const fs::path taxes = docs / "taxes.txt.cdf";
    writeFile(taxes, "the user's own file");
    own(taxes, kOther, kGroup, 0600);

    const fs::path records = state_ / "morvane2" / "unfinished";
    fs::create_directories(records);
    own(state_ / "morvane2", kOwner, kGroup, 0700);
    own(records, kOwner, kGroup, 0700);
    writeFile(records / "record-planted", forgedRecord(taxes));
    own(records / "record-planted", kOther, kGroup, 0600);
    // Reachable by the other user, as a group-writable home makes it.
    own(state_, kOther, kGroup, 0770);
    own(state_ / "morvane2", kOwner, kGroup, 0777);
    own(records, kOwner, kGroup, 0777);

    const std::string answers = asOtherUser(state_, [&] {
        std::vector<std::string> handed;
        cleanUnfinishedFiles([&](const std::string& path) {
            handed.push_back(path);
            return true;
        });
        UnfinishedRecord record;
        const bool made = record.begin((docs / "other.cdf").string());
        return std::to_string(handed.size()) + (made ? " recorded" : " refused") +
               (record.refusedFolder() ? " as not ours" : "");
    });
    EXPECT_EQ(answers, "0 refused as not ours");
    EXPECT_EQ(readFile(taxes), "the user's own file");
}

}  // namespace
