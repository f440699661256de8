// What a later run does with the recorded unfinished files of earlier ones: only a file that
// is still the one a dead run made is destroyed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Sealkit/CipherConstraints.h"
#include "Sealkit/Cryptography/FileDecryptor.h"
#include "Sealkit/Cryptography/FileEncryptor.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "Sealkit/UnfinishedFiles.h"
#include "support/FileSafety.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::listFolder;
using m2::test::pathExists;
using m2::test::readFile;
using m2::test::writeFile;
using namespace Morvane::Security;
using Morvane::Security::cleanUnfinishedFiles;
using Morvane::Security::UnfinishedRecord;
using Morvane::Security::unfinishedRecordFolder;

namespace {

// A run that makes the file at path under a record and dies before it finishes.
void killedRunMakes(const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        UnfinishedRecord record;
        if (!record.begin(path.string())) {
            ::_exit(1);
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        record.identify(fd);
        (void)!::write(fd, "plain", 5);
        ::_exit(0);  // the record is never ended
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
}

TEST(UnfinishedFiles, OnlyTheFileADeadRunMadeIsDestroyed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file, UnfinishedRecord& live)> before;
        bool destroyed;       // the sweep hands the file to be destroyed
        bool recordStays;     // a later run looks again
        const char* content;  // what the file holds afterwards ("" when it is gone)
    };
    const Case cases[] = {
        {"a dead run's file", [](const fs::path& f, UnfinishedRecord&) { killedRunMakes(f); }, true,
         false, ""},
        {"replaced by the user's own file since",
         [](const fs::path& f, UnfinishedRecord&) {
             killedRunMakes(f);
             fs::remove(f);
             // Later than the kernel's clock tick for file times, as any user is: the new file
             // may get the old one's inode number, but not its birth time.
             ::usleep(50 * 1000);
             writeFile(f, "the user's");
         },
         false, false, "the user's"},
        {"still being written by a live run",
         [](const fs::path& f, UnfinishedRecord& live) {
             ASSERT_TRUE(live.begin(f.string()));
             const int fd = ::open(f.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             live.identify(fd);
             (void)!::write(fd, "plain", 5);
             ::close(fd);
         },
         false, true, "plain"},
        {"on a disk not mounted now",
         [](const fs::path& f, UnfinishedRecord&) {
             killedRunMakes(f);
             fs::rename(f.parent_path(), f.parent_path().string() + " elsewhere");
         },
         false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m2::test::TempDir dir;
        const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
        fs::create_directory(dir / "stick");
        const fs::path file = dir / "stick" / "doc.txt.m2p.cdf";
        UnfinishedRecord live;
        c.before(file, live);
        std::vector<std::string> handed;
        cleanUnfinishedFiles([&](const std::string& path) {
            handed.push_back(path);
            return ::unlink(path.c_str()) == 0;
        });
        EXPECT_EQ(handed, c.destroyed ? std::vector<std::string>{file.string()}
                                      : std::vector<std::string>{});
        EXPECT_EQ(pathExists(file) ? readFile(file) : "", c.content);
        EXPECT_EQ(listFolder(unfinishedRecordFolder()).size(), c.recordStays ? 1u : 0u);
    }
}

// Runs a sweep that hands every file to a destroyer which only notes it, bounded in time (a
// sweep that blocks is ended by the alarm); answers the files handed and what it told.
struct Sweep {
    std::vector<std::string> handed;
    std::string told;
};
Sweep sweep() {
    Sweep result;
    testing::internal::CaptureStderr();
    ::alarm(20);
    cleanUnfinishedFiles([&](const std::string& path) {
        result.handed.push_back(path);
        return ::unlink(path.c_str()) == 0;
    });
    ::alarm(0);
    result.told = testing::internal::GetCapturedStderr();
    return result;
}

// Records are trusted only from a folder of the user's own that no one else can write into:
// from anything else nothing is destroyed, not even a real leftover, and the user is told.
TEST(UnfinishedFiles, ARecordsFolderThatIsNotOursIsNeverTrusted) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder)> spoil;
    } cases[] = {
        {"open to everyone", [](const fs::path& f) { ::chmod(f.c_str(), 0777); }},
        {"open to the group", [](const fs::path& f) { ::chmod(f.c_str(), 0770); }},
        {"below a program folder others can write into",
         [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0777); }},
        {"a link to a private folder elsewhere",
         [](const fs::path& f) {
             fs::rename(f, f.parent_path() / "elsewhere");
             fs::create_directory_symlink("elsewhere", f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m2::test::TempDir dir;
        const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
        fs::create_directory(dir / "stick");
        const fs::path file = dir / "stick" / "doc.txt.m2p.cdf";
        killedRunMakes(file);
        const fs::path folder = unfinishedRecordFolder();
        c.spoil(folder);
        const Sweep swept = sweep();
        EXPECT_EQ(swept.handed, std::vector<std::string>{});
        EXPECT_EQ(readFile(file), "plain");
        EXPECT_NE(swept.told.find(folder.string()), std::string::npos) << swept.told;
        UnfinishedRecord record;
        EXPECT_FALSE(record.begin((dir / "stick" / "other.cdf").string()));
        EXPECT_TRUE(record.refusedFolder());
        EXPECT_FALSE(pathExists(dir / "stick" / "other.cdf"));
    }
}

// In the user's own folder, whatever is not a small record of a temporary is skipped and told,
// and the real leftover beside it still goes.
TEST(UnfinishedFiles, OnlySmallRecordsOfTemporariesAreActedOn) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& users)> plant;
        bool told;
    } cases[] = {
        {"a FIFO named like a record",
         [](const fs::path& f, const fs::path&) {
             ASSERT_EQ(::mkfifo((f / "record-fifo").c_str(), 0600), 0);
         },
         true},
        {"a record too large to be one",
         [](const fs::path& f, const fs::path&) {
             writeFile(f / "record-huge", std::string(1 << 20, ' '));
         },
         true},
        {"a link named like a record",
         [](const fs::path& f, const fs::path& users) {
             fs::create_symlink(users, f / "record-link");
         },
         true},
        {"a record naming the user's own file, identity and all",
         [](const fs::path& f, const fs::path& users) {
             writeFile(f / "record-planted", m2::test::safety::forgedRecord(users));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m2::test::TempDir dir;
        const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
        fs::create_directory(dir / "stick");
        const fs::path leftover = dir / "stick" / "doc.txt.m2p.cdf";
        const fs::path users = dir / "taxes.txt";
        writeFile(users, "the user's taxes");
        killedRunMakes(leftover);
        c.plant(unfinishedRecordFolder(), users);
        const Sweep swept = sweep();
        EXPECT_EQ(swept.handed, std::vector<std::string>{leftover.string()});
        EXPECT_EQ(readFile(users), "the user's taxes");
        EXPECT_EQ(swept.told.find("is not a record") != std::string::npos, c.told) << swept.told;
    }
}

// Where a named temporary is needed and its record cannot be made, nothing is written and the
// result says why.
TEST(UnfinishedFiles, NoNamedTemporaryWithoutItsRecord) {
    CCipherConstraints user;
    user.CreateUserConstraint();
    class Encrypting : public FileEncryptor {
      public:
        explicit Encrypting(CCipherConstraints c) : FileEncryptor(false, "password", c) {
            useUnnamedFiles = false;
        }
    };
    class Decrypting : public FileDecryptor {
      public:
        Decrypting() : FileDecryptor(false, "password") { useUnnamedFiles = false; }
    };
    const struct {
        const char* what;
        std::function<void(const fs::path& state)> spoil;
        int code;
    } cases[] = {
        {"no state folder can be made",
         [](const fs::path& s) { writeFile(s, "a file where the folder goes"); },
         kUnfinishedNotRecorded},
        {"a state folder that cannot be written",
         [](const fs::path& s) {
             fs::create_directory(s);
             ::chmod(s.c_str(), 0555);
         },
         kUnfinishedNotRecorded},
        {"a records folder open to others",
         [](const fs::path& s) {
             fs::create_directories(s / "morvane2/unfinished");
             ::chmod((s / "morvane2/unfinished").c_str(), 0777);
         },
         kUnfinishedFolderNotPrivate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m2::test::TempDir dir;
        const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
        fs::create_directory(dir / "docs");
        writeFile(dir / "docs/a.txt", "plain content");
        const SealkitOutcome sealed =
            Encryptor("password", "", false, false).encryptFileOutcome(dir / "docs/a.txt", "");
        ASSERT_TRUE(sealed.succeeded()) << sealed.text();
        std::string path = sealed.path, hint;
        c.spoil(dir / "state");
        writeFile(dir / "docs/b.txt", "more plain content");
        std::string plain = dir / "docs/b.txt";
        testing::internal::CaptureStderr();
        EXPECT_EQ(Encrypting(user).processFile(plain, hint, false, ""), c.code);
        EXPECT_EQ(Decrypting().processFile(path, hint, false, ""), c.code);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(listFolder(dir / "docs"), (std::vector<std::string>{"a.txt.m2p", "b.txt"}));
        EXPECT_EQ(readFile(dir / "docs/b.txt"), "more plain content");
        ::chmod((dir / "state").c_str(), 0755);
    }
}

}  // namespace
