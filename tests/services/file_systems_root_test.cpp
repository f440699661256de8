// The file systems only root can mount here: exFAT through exfat-fuse (its mount program
// asks fusermount for an option that fusermount refuses a normal user), and the kernel's own
// vfat and exFAT on a loop device, where the kernel has them.
#include "support/FileSystemCases.h"

namespace m2::test::filesystems {
namespace {

INSTANTIATE_TEST_SUITE_P(AsRoot, FileSystems,
                         testing::Values(ScratchKind::exfatFuse, ScratchKind::vfatKernel,
                                         ScratchKind::exfatKernel),
                         nameOf);

}  // namespace
}  // namespace m2::test::filesystems
