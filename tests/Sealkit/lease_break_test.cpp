// A lease the engine takes to see whether a file is in use, broken by another program's open:
// the signal the kernel sends then must not end the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Sealkit/FileOperations.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

// Checks 10,000 times whether the file is in use while a writer keeps opening it, and at each
// check also breaks a lease on purpose: the signal each break sends must not end the process.
void checkWhileLeasesBreak(const fs::path& file) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });
    for (int i = 0; i < 10000; ++i) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        (void)Morvane::FileOperations::inUseByAnother(fd);
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            const int breaker = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (breaker >= 0) {
                ::close(breaker);
            }
            (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        }
        ::close(fd);
    }
    stop = true;
    writer.join();
    std::exit(0);
}

TEST(LeaseBreaks, ALeaseBrokenWhileAFileIsCheckedLeavesTheProcessRunning) {
    TempDir dir;
    const fs::path file = dir / "watched.txt";
    writeFile(file, "plain");
    // The signal is only sent where leases are granted.
    const int probe = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const bool leases = ::fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
    ::close(probe);
    if (!leases) {
        GTEST_SKIP() << "this file system grants no leases: " << std::strerror(errno);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkWhileLeasesBreak(file), testing::ExitedWithCode(0), "");
}

}  // namespace
