// What the file system holds about a file (its ACL, its "user." extended attributes, its
// mode in a group folder) comes back with it after an encrypt-decrypt round trip, and where a
// drive cannot hold it the user is told which.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sealkit/FileAttributes.h"
#include "Sealkit/SealkitFacade.h"
#include "support/CommandOutput.h"
#include "support/ScratchFileSystems.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::readFile;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

const std::string kPassword = "attributes password";
constexpr char kAcl[] = "system.posix_acl_access";

// The raw value of an attribute; "(none)" when the file has none of that name.
std::string attribute(const fs::path& file, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(file.c_str(), name, value.data(), value.size());
    if (size < 0) {
        return "(none)";
    }
    value.resize(static_cast<std::size_t>(size));
    return value;
}

mode_t modeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives `file` an ACL entry for another user (root) with setfacl; false when it cannot.
bool addAclEntry(const fs::path& file, std::string& why) {
    if (!fs::exists("/usr/bin/setfacl")) {
        why = "setfacl is not installed (package acl)";
        return false;
    }
    int status = -1;
    why = m2test::programOutput({"/usr/bin/setfacl", "-m", "u:root:rw", file.string()},
                                {"PATH=/usr/bin:/bin"}, file.parent_path().string(), &status);
    return status == 0;
}

// The round trip as a user does it, the umask given.
SealkitOutcome roundTrip(const fs::path& plain, mode_t mask) {
    const mode_t before = ::umask(mask);
    const SealkitOutcome sealed =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(plain.string(), "");
    SealkitOutcome opened = sealed;
    if (sealed.succeeded()) {
        opened = Decryptor(kPassword, "").decryptFileOutcome(sealed.path, "");
    }
    ::umask(before);
    return opened;
}

// The home disk, with unnamed outputs, and bindfs, a FUSE file system where the outputs are
// written under temporary names.
class RoundTrip : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam() && !bindfs_->mounted()) {
            GTEST_SKIP() << "bindfs cannot be mounted here: " << bindfs_->whyNotMounted();
        }
    }
    [[nodiscard]] fs::path folder() const { return GetParam() ? bindfs_->root() : home_.path(); }

    TempDir home_;
    std::unique_ptr<m2::test::ScratchFileSystem> bindfs_ =
        GetParam() ? std::make_unique<m2::test::ScratchFileSystem>(m2::test::ScratchKind::bindfs)
                   : nullptr;
};

TEST_P(RoundTrip, AclAndExtendedAttributesComeBack) {
    const fs::path plain = folder() / "photo.jpg";
    writeFile(plain, "pixels");
    ::chmod(plain.c_str(), 0640);
    std::string why;
    if (!addAclEntry(plain, why)) {
        GTEST_SKIP() << "no ACL here: " << why;
    }
    ASSERT_EQ(::setxattr(plain.c_str(), "user.origin", "camera", 6, 0), 0);
    const std::string acl = attribute(plain, kAcl);
    const mode_t mode = modeOf(plain);

    const SealkitOutcome sealed =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(plain.string(), "");
    ASSERT_TRUE(sealed.succeeded()) << sealed.text();
    // The encrypted file holds them meanwhile, so they are not only in memory.
    EXPECT_EQ(attribute(sealed.path, kAcl), acl);
    EXPECT_EQ(attribute(sealed.path, "user.origin"), "camera");
    EXPECT_EQ(sealed.notice, "");

    const SealkitOutcome opened = Decryptor(kPassword, "").decryptFileOutcome(sealed.path, "");
    ASSERT_TRUE(opened.succeeded()) << opened.text();
    EXPECT_EQ(readFile(plain), "pixels");
    EXPECT_EQ(attribute(plain, kAcl), acl);
    EXPECT_EQ(attribute(plain, "user.origin"), "camera");
    EXPECT_EQ(modeOf(plain), mode);
    EXPECT_EQ(opened.notice, "");
}

// A group folder (setgid, group-writable): a member's file stays writable for the group when
// the umask allows it, and follows the umask when it does not.
TEST_P(RoundTrip, AGroupFoldersFileKeepsItsGroupAccessUnderTheUmask) {
    struct Case {
        mode_t mask;
        mode_t before;
        mode_t after;
    };
    const std::vector<Case> cases = {
        {002, 0664, 0664},
        {002, 0660, 0660},
        {022, 0664, 0644},
        {077, 0664, 0600},
    };
    const fs::path shared = folder() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.mask) + ", mode " + std::to_string(c.before));
        const fs::path plain = shared / "minutes.odt";
        writeFile(plain, "minutes");
        ASSERT_EQ(::chmod(plain.c_str(), c.before), 0);
        const SealkitOutcome opened = roundTrip(plain, c.mask);
        ASSERT_TRUE(opened.succeeded()) << opened.text();
        EXPECT_EQ(modeOf(plain), c.after);
        fs::remove(plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Where, RoundTrip, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "bindfs" : "homeDisk");
                         });

// A drive that holds no attributes (a FAT stick): the user is told which were not kept.
TEST(FileAttributes, ADriveThatCannotHoldThemNamesWhatWasNotKept) {
    TempDir dir;
    const fs::path plain = dir / "notes.txt";
    writeFile(plain, "notes");
    std::string why;
    const bool withAcl = addAclEntry(plain, why);
    ASSERT_EQ(::setxattr(plain.c_str(), "user.origin", "scanner", 7, 0), 0);
    ASSERT_EQ(::setxattr(plain.c_str(), "user.tag", "red", 3, 0), 0);

    m2::test::ScratchFileSystem stick(m2::test::ScratchKind::fusefat);
    if (!stick.mounted()) {
        GTEST_SKIP() << "fusefat cannot be mounted here: " << stick.whyNotMounted();
    }
    writeFile(stick / "copy.txt", "");
    const int from = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open((stick / "copy.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    const std::string told = Morvane::Security::FileAttributes::of(from).giveTo(to);
    ::close(from);
    ::close(to);
    const std::string attributes = "its extended attributes (user.origin, user.tag)";
    EXPECT_EQ(told, withAcl ? "This drive could not keep its access control list (ACL) and " +
                                  attributes + ": the file no longer has them."
                            : "This drive could not keep " + attributes +
                                  ": the file no longer has them.");
    // A file with none has nothing to tell.
    const int bare = ::open((stick / "copy.txt").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(Morvane::Security::FileAttributes::of(bare).giveTo(bare), "");
    ::close(bare);
}

}  // namespace
