// The file systems a normal user can mount (FUSE through fusermount, the shared tmpfs).
#include "support/FileSystemCases.h"

namespace m2::test::filesystems {
namespace {

// Where a file system gives back other bytes than were written, the engine's check of its
// output fails: nothing is encrypted or decrypted there, and nothing is lost.
TEST(FileSystems, WrongBytesReadBackLoseNothing) {
    NotesEnvironment env;
    ScratchFileSystem disk(ScratchKind::fusefat);
    if (!disk.mounted() || disk.readsBackWhatItWrote()) {
        GTEST_SKIP() << "no file system here reads back wrong bytes (fusefat: "
                     << (disk.mounted() ? "reads back right" : disk.whyNotMounted()) << ")";
    }
    const std::string content = patternText(300 * 1000 + 7);
    writeFile(disk / "report.txt", content);
    const SealkitOutcome out =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(disk / "report.txt", "");
    EXPECT_FALSE(out.succeeded());
    EXPECT_EQ(out.path, (disk / "report.txt").string());
    EXPECT_EQ(readFile(disk / "report.txt"), content);
    EXPECT_EQ(listFolder(disk.root()), Names{"report.txt"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSystems,
                         testing::Values(ScratchKind::tmpfs, ScratchKind::bindfs,
                                         ScratchKind::ntfs3g, ScratchKind::exfatFuse,
                                         ScratchKind::fusefat),
                         nameOf);

}  // namespace
}  // namespace m2::test::filesystems
