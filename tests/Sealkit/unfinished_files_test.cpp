// What a later run does with the recorded unfinished files of earlier ones: only a file that
// is still the one a dead run made is destroyed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Sealkit/UnfinishedFiles.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::listFolder;
using m2::test::pathExists;
using m2::test::readFile;
using m2::test::writeFile;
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

}  // namespace
