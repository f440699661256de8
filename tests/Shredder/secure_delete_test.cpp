/*
 * Checks the shredder's deleteFile and destroy through a subclass whose write, sync and remove
 * hooks record each call and can fail a chosen one. A successful shred is expected to write the
 * last byte first, then the whole file block by block, sync, rename the file to its name made of
 * Zs, and remove it last. Any failure must leave the file under its own name. Other cases cover
 * the Z-name rule, refusal of anything but a regular file, a bystander already holding the Z name,
 * a read-only mount, and a sparse file on a full disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Shredder/SecureDelete.h"
#include "support/TestFiles.h"

using Morvane::Security::CSecureDelete;

namespace {

// Block size the expected writes are cut into: a file of 2*kBlock+7 bytes gets full blocks at 0
// and kBlock and a 7-byte one at 2*kBlock.
constexpr std::uint64_t kBlock = CSecureDelete::kBlockSize;

// One write as the hook saw it: the file offset before it and its byte count. The defaulted
// equality lets whole vectors of writes be compared in one EXPECT_EQ.
struct Write {
    std::uint64_t offset, count;
    bool operator==(const Write&) const = default;
};

// Records every write, the sync and what the file holds under which name at removal.
class RecordingDelete : public CSecureDelete {
  public:
    RecordingDelete() : CSecureDelete(1) {}

    std::vector<Write> writes;
    std::vector<std::string> events;
    std::string removedName, contentAtRemoval;
    std::size_t failWriteNumber = 0;  // 1-based; 0 = never
    bool failSync = false, failRemove = false;

  protected:
    // ftello is read before the write, so each entry says where the write lands. On the chosen
    // write it returns 0 without writing, and the tests expect deleteFile to answer false for
    // that.
    std::size_t writeBytes(FILE* file, const unsigned char* data, std::size_t count) override {
        writes.push_back({static_cast<std::uint64_t>(::ftello(file)), count});
        events.emplace_back("write");
        if (writes.size() == failWriteNumber) {
            return 0;
        }
        return CSecureDelete::writeBytes(file, data, count);
    }
    bool syncFile(FILE* file) override {
        events.emplace_back("sync");
        // A forced failure skips the real sync altogether, because && stops at it.
        return !failSync && CSecureDelete::syncFile(file);
    }
    int removePath(const std::string& path) override {
        events.emplace_back("remove");
        removedName = path;
        // Reads the file at the moment of removal, under whatever name it has then, so a test can
        // see that every byte was overwritten before the file goes.
        contentAtRemoval = m2::test::readFile(path);
        return failRemove ? -1 : CSecureDelete::removePath(path);
    }
};

// The writes a successful shred must make: one byte at size-1, then blocks from 0. For size
// kBlock+1 that is {kBlock,1}, {0,kBlock}, {kBlock,1}. An empty file gets no writes.
std::vector<Write> expectedWrites(std::uint64_t size) {
    std::vector<Write> out;
    if (size == 0) {
        return out;
    }
    out.push_back({size - 1, 1});
    for (std::uint64_t at = 0; at < size; at += kBlock) {
        out.push_back({at, std::min(kBlock, size - at)});
    }
    return out;
}

TEST(SecureDelete, OverwritesLastByteThenWholeFileSyncsRenamesAndRemoves) {
    // Sizes on and around the block boundary, plus empty and one-byte files.
    for (const std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 7}) {
        SCOPED_TRACE(size);
        m2::test::TempDir dir;
        const std::string path = dir / "report.txt";
        m2::test::writeFile(path, m2::test::patternText(size));

        RecordingDelete shredder;
        EXPECT_TRUE(shredder.deleteFile(path));
        EXPECT_EQ(shredder.writes, expectedWrites(size));
        // Every character of report.txt except the dot becomes Z.
        EXPECT_EQ(shredder.removedName, (dir / "ZZZZZZ.ZZZ").string());
        EXPECT_EQ(shredder.contentAtRemoval, std::string(size, '\xFF'));
        ASSERT_FALSE(shredder.events.empty());
        EXPECT_EQ(shredder.events.back(), "remove");
        // The sync must come directly before the removal.
        EXPECT_EQ(shredder.events[shredder.events.size() - 2], "sync");
        EXPECT_TRUE(m2::test::listFolder(dir.path()).empty());
    }
}

TEST(SecureDelete, ZeroNameKeepsDotsAndFolder) {
    const struct {
        const char *path, *expected;
    } cases[] = {
        {"/Users/x/report.txt", "/Users/x/ZZZZZZ.ZZZ"},
        {"/d/.x", "/d/.Z"},
        {"/my.docs/readme", "/my.docs/ZZZZZZ"},
        {"/d/a.b.c", "/d/Z.Z.Z"},
        {"/d/ZZ.Z", "/d/ZZ.Z"},
        {"name", "ZZZZ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSecureDelete::zeroName(c.path), c.expected) << c.path;
    }
}

TEST(SecureDelete, RefusesWhatIsNotARegularFileAndChangesNothing) {
    m2::test::TempDir dir;
    const std::string target = dir / "target.txt";
    m2::test::writeFile(target, "keep me");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto before = m2::test::listFolder(dir.path());

    for (const char* name : {"missing", "link", "folder", "fifo"}) {
        CSecureDelete shredder(1);
        EXPECT_FALSE(shredder.deleteFile(dir / name)) << name;
    }
    // /dev/null exists but is a device, so it is refused as well.
    EXPECT_FALSE(CSecureDelete(1).deleteFile("/dev/null"));
    EXPECT_EQ(m2::test::listFolder(dir.path()), before);
    EXPECT_EQ(m2::test::readFile(target), "keep me");
}

TEST(SecureDelete, BystanderWithTheZeroNameSurvives) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "ab.txt", "secret");
    // ZZ.ZZZ is exactly what ab.txt would be renamed to. With that name taken, the file is
    // expected to be removed under its own name, and the bystander must be left untouched.
    m2::test::writeFile(dir / "ZZ.ZZZ", "bystander");

    RecordingDelete shredder;
    EXPECT_TRUE(shredder.deleteFile(dir / "ab.txt"));
    EXPECT_EQ(shredder.removedName, (dir / "ab.txt").string());
    EXPECT_EQ(shredder.contentAtRemoval, std::string(6, '\xFF'));
    EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"ZZ.ZZZ"});
    EXPECT_EQ(m2::test::readFile(dir / "ZZ.ZZZ"), "bystander");
}

TEST(SecureDelete, FailuresKeepTheFileUnderItsOwnName) {
    // The first write is the last-byte write, so failing it changes nothing. Failing the second
    // write, the first block, leaves only the last byte as 0xFF.
    const struct {
        const char* what;
        std::size_t failWrite;
        bool failSync, failRemove;
        std::string contentAfter;
    } cases[] = {
        {"first write", 1, false, false, "secret"},
        {"second write", 2, false, false, "secre\xFF"},
        {"sync", 0, true, false, std::string(6, '\xFF')},
        {"removal", 0, false, true, std::string(6, '\xFF')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m2::test::TempDir dir;
        const std::string path = dir / "ab.txt";
        m2::test::writeFile(path, "secret");

        RecordingDelete shredder;
        shredder.failWriteNumber = c.failWrite;
        shredder.failSync = c.failSync;
        // Even when removal fails after the rename to the Z name, only ab.txt may remain
        // afterwards.
        shredder.failRemove = c.failRemove;
        EXPECT_FALSE(shredder.deleteFile(path));
        EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"ab.txt"});
        EXPECT_EQ(m2::test::readFile(path), c.contentAfter);
    }
}

TEST(SecureDelete, ReadOnlyMountAnswersFalse) {
    // A 1 MiB tmpfs; the test is skipped where one cannot be mounted.
    m2::test::SmallTmpfs mount(1 << 20);
    if (!mount.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << mount.whyNotMounted();
    }
    m2::test::writeFile(mount / "a.txt", "secret");
    ASSERT_TRUE(mount.setReadOnly(true));
    EXPECT_FALSE(CSecureDelete(1).deleteFile(mount / "a.txt"));
    EXPECT_EQ(m2::test::readFile(mount / "a.txt"), "secret");
}

// Only the data a sparse file holds is overwritten, so a full disk needs no room for its
// holes: the shred finishes, and none of the data is left.
TEST(SecureDelete, ASparseFileOnAFullDiskHasAllItsDataOverwritten) {
    // 8 MiB holds the 2 MiB of data but could never hold the file's 50 MiB apparent size.
    m2::test::SmallTmpfs disk(8 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << disk.whyNotMounted();
    }
    const std::string marked(1 << 20, 'M');
    const std::string path = disk / "sparse.bin";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(marked.data(), 1, marked.size(), file), marked.size());
        // Writing at 40 MiB leaves a hole from 1 MiB to 40 MiB, and truncating to 50 MiB adds a
        // hole at the end. The result is two 1 MiB stretches of data in a 50 MiB file.
        ASSERT_EQ(::fseeko(file, 40 << 20, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(marked.data(), 1, marked.size(), file), marked.size());
        ASSERT_EQ(std::fclose(file), 0);
        ASSERT_EQ(::truncate(path.c_str(), 50 << 20), 0);
    }
    // With no free space left, any write into a hole would need blocks the disk does not have.
    disk.fill();
    RecordingDelete deleter;
    ASSERT_EQ(deleter.destroy(path), CSecureDelete::Outcome::deleted);
    std::uint64_t written = 0;
    for (const Write& write : deleter.writes) {
        written += write.count;
    }
    EXPECT_EQ(written, 2 * marked.size() + 1);  // the two stretches of data, their last byte first
    EXPECT_EQ(deleter.contentAtRemoval.size(), 50u << 20);
    EXPECT_EQ(deleter.contentAtRemoval.find('M'), std::string::npos);
    // At 2 MiB, inside the first hole, the file still reads as zeros, so the holes were never
    // written.
    EXPECT_EQ(deleter.contentAtRemoval.substr(2 << 20, 4096), std::string(4096, '\0'));
    EXPECT_FALSE(m2::test::pathExists(path));
}

}  // namespace
