/*
 * Drives the open, edit and seal-back cycle of SecurityManagerExtensions against the real
 * encryption engine: a sealed document is decrypted into its own private working folder, edited,
 * sealed back over the original, and then the folder is removed. The fixture gives each test a
 * fresh temporary tree and points XDG_RUNTIME_DIR at its run folder, so temp() is where working
 * folders appear. It also redirects the documents folder. Other tests cover a wrong password, two
 * documents of one name, a document too large for the runtime folder, unsafe or missing input, a
 * refused seal-back, hidden extensions, shredding and the read-only flag.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Sealkit/SealkitFacade.h"
#include "app/services/SecurityManagerExtensions.h"
#include "app/services/Settings.h"
#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::SecurityManagerExtensions;
using m2::securityResult;
using namespace m2::test;

namespace {

constexpr const char* kPassword = "correct horse";
constexpr const char* kHint = "the usual";

// Makes `folder` refuse new entries, for root too (the immutable flag; permission bits bind
// only other users). Answers false where the file system cannot do that.
bool makeUnwritable(const fs::path& folder) {
    ::chmod(folder.c_str(), 0555);
    // Without root the 0555 bits already refuse new entries, so no flag is needed.
    if (::geteuid() != 0) {
        return true;
    }
    const m2::platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    int flags = 0;
    // Fails when the folder cannot be opened or the file system keeps no inode flags, so the
    // caller can skip the test.
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    flags |= FS_IMMUTABLE_FL;
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

void makeWritable(const fs::path& folder) {
    const m2::platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    int flags = 0;
    // The flag is cleared only when present, and a failed clear is ignored; the mode goes back to
    // 0755 either way.
    if (fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
    }
    ::chmod(folder.c_str(), 0755);
}

class SecurityManagerExtensionsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The run folder gets 0700 because a runtime folder must be private to its user; the
        // working folders are made beneath it.
        fs::create_directories(dir_ / "run");
        ::chmod((dir_ / "run").c_str(), 0700);
        fs::create_directories(dir_ / "docs");
        // Points the documents folder into the temporary tree instead of the user's own.
        m2::platform::setDocumentsFolderOverride(dir_ / "Documents");
    }
    // Clearing the override keeps it from reaching later tests.
    void TearDown() override { m2::platform::setDocumentsFolderOverride(std::nullopt); }

    // The private folder the operations create under the runtime folder; each opened document gets
    // its own sub-folder here.
    [[nodiscard]] fs::path temp() const { return dir_ / "run/morvane2"; }
    // The working sub-folder of a location the operations answer.
    [[nodiscard]] static fs::path workingFolder(const std::string& location) {
        // Answered locations join the folder and the name with a doubled slash, so the path is
        // normalized before its parent is taken.
        return fs::path(location).lexically_normal().parent_path();
    }

    // A sealed document made by the real engine; answers its path.
    [[nodiscard]] fs::path seal(const std::string& name, const std::string& content) const {
        const fs::path plain = dir_ / "docs" / name;
        writeFile(plain, content);
        Encryptor encryptor(kPassword, kHint, false, false);
        const SealkitOutcome outcome = encryptor.encryptFileOutcome(plain.string(), kHint);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; a failed seal still answers the outcome's path.
        EXPECT_TRUE(outcome.succeeded()) << outcome.message;
        return outcome.path;
    }

    // Declared before runtime_, which reads its path; members are built in declaration order.
    TempDir dir_;
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_ / "run").string()};
    const SecurityManagerExtensions& sme_ = SecurityManagerExtensions::instance();
};

TEST_F(SecurityManagerExtensionsTest, OpenEditAndSealBackOverTheOriginal) {
    const fs::path sealed = seal("Invoice 1,2.txt", "first draft");
    // Mode 0640 is set so the end of the test can check that sealing back keeps the original's
    // permission bits.
    ASSERT_EQ(::chmod(sealed.c_str(), 0640), 0);

    const auto opened = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    ASSERT_EQ(opened.result, securityResult::OK) << opened.reason;
    const fs::path folder = workingFolder(opened.location);
    EXPECT_TRUE(folder.filename().string().starts_with("document-")) << folder;
    // The location is the working folder, a doubled slash, then the document's plain name with its
    // commas kept.
    EXPECT_EQ(opened.location, folder.string() + "//Invoice 1,2.txt");
    EXPECT_EQ(opened.reason, "");
    EXPECT_EQ(readFile(opened.location), "first draft");
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{"Invoice 1,2.txt"});
    EXPECT_TRUE(fs::exists(sealed)) << "the document itself stays sealed";

    writeFile(opened.location, "second draft, longer than the first");
    // The lock file is what an editor leaves behind. Sealing back removes only the plain and
    // sealed copies, and removeWorkingFolder then clears the rest.
    writeFile(folder / ".~lock.Invoice 1,2.txt#", "an editor's lock file");
    EXPECT_EQ(sme_.encryptTempBackToOriginal(opened.location, sealed.string(), kPassword, kHint),
              securityResult::OK);
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{".~lock.Invoice 1,2.txt#"})
        << "no plain or sealed copy left behind";
    EXPECT_EQ(sme_.removeWorkingFolder(opened.location), securityResult::OK);
    EXPECT_TRUE(listFolder(temp()).empty());
    EXPECT_EQ(listFolder(dir_ / "docs"), std::vector<std::string>{sealed.filename().string()});
    EXPECT_EQ(permissionBits(sealed), 0640u);

    // A second opening reads the edit back, which shows the seal-back replaced the sealed content.
    const auto again = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    ASSERT_EQ(again.result, securityResult::OK) << again.reason;
    EXPECT_EQ(readFile(again.location), "second draft, longer than the first");
}

TEST_F(SecurityManagerExtensionsTest, WrongPasswordOpensNothingAndLeavesNoCopy) {
    const fs::path sealed = seal("a.txt", "secret");
    const std::string before = readFile(sealed);
    const auto opened = sme_.decryptToTempLocation(sealed.string(), "wrong password", kHint);
    // The location still names the copied sealed file in its sub-folder of temp(), although both
    // have already been removed.
    EXPECT_EQ(opened.result, securityResult::CouldNotOpenFile);
    EXPECT_EQ(opened.reason, "Password incorrect ");
    EXPECT_EQ(fs::path(opened.location).filename(), "a.txt.m2p");
    EXPECT_EQ(workingFolder(opened.location).parent_path(), temp());
    EXPECT_TRUE(listFolder(temp()).empty()) << "the copy and its sub-folder are gone";
    EXPECT_EQ(readFile(sealed), before);
}

TEST_F(SecurityManagerExtensionsTest, DocumentsOfOneNameOpenAtOnceInSeparateSubFolders) {
    const fs::path first = seal("same.txt", "first folder's");
    fs::create_directories(dir_ / "docs/other");
    const fs::path plain = dir_ / "docs/other/same.txt";
    writeFile(plain, "second folder's");
    Encryptor encryptor(kPassword, kHint, false, false);
    const fs::path second = encryptor.encryptFileOutcome(plain.string(), kHint).path;

    const auto a = sme_.decryptToTempLocation(first.string(), kPassword, kHint);
    const auto b = sme_.decryptToTempLocation(second.string(), kPassword, kHint);
    // The Notes purpose opens the same document again at the same time, in a folder whose name
    // starts with notes- instead of document-.
    const auto notes = sme_.decryptToTempLocation(first.string(), kPassword, kHint,
                                                  m2::platform::WorkingFolderPurpose::Notes);
    ASSERT_EQ(a.result, securityResult::OK) << a.reason;
    ASSERT_EQ(b.result, securityResult::OK) << b.reason;
    ASSERT_EQ(notes.result, securityResult::OK) << notes.reason;
    EXPECT_NE(workingFolder(a.location), workingFolder(b.location));
    EXPECT_TRUE(workingFolder(notes.location).filename().string().starts_with("notes-"));
    EXPECT_EQ(readFile(a.location), "first folder's");
    EXPECT_EQ(readFile(b.location), "second folder's");
    EXPECT_EQ(readFile(notes.location), "first folder's");
    for (const auto* opened : {&a, &b, &notes}) {
        // Each working folder is 0700, whatever its purpose.
        EXPECT_EQ(permissionBits(workingFolder(opened->location)), 0700u);
        EXPECT_EQ(sme_.removeWorkingFolder(opened->location), securityResult::OK);
    }
    EXPECT_TRUE(listFolder(temp()).empty());
    EXPECT_EQ(sme_.removeWorkingFolder(first.string()), securityResult::CouldNotShredFile)
        << "a path outside the private folder is refused";
    EXPECT_TRUE(fs::exists(first));
}

TEST_F(SecurityManagerExtensionsTest, ADocumentLargerThanTheRuntimeFolderOpensFromTheDisk) {
    // A 2 MiB tmpfs becomes the runtime folder while the document is 3 MiB, so the plain copy
    // cannot fit there and goes under XDG_CACHE_HOME.
    const SmallTmpfs small(2 * 1024 * 1024);
    if (!small.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << small.whyNotMounted();
    }
    const ScopedEnv runtime("XDG_RUNTIME_DIR", small.path().string());
    const ScopedEnv cache("XDG_CACHE_HOME", (dir_ / "cache").string());
    const std::string content = patternText(3 * 1024 * 1024);
    const fs::path sealed = seal("large.bin", content);

    const auto opened = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    ASSERT_EQ(opened.result, securityResult::OK) << opened.reason;
    // On the user's own disk, never under /tmp, which is emptied at boot without overwriting.
    EXPECT_EQ(workingFolder(opened.location).parent_path(), dir_ / "cache/morvane2/working");
    EXPECT_EQ(readFile(opened.location), content);
    EXPECT_EQ(sme_.removeWorkingFolder(opened.location), securityResult::OK);
}

TEST_F(SecurityManagerExtensionsTest, UnsafeTemporaryFolderOrMissingDocumentCannotBeCopied) {
    const fs::path sealed = seal("c.txt", "content c");
    // When temp() already exists with 0755, so that others can read it, it is refused outright: no
    // location is answered and nothing is created inside it.
    fs::create_directory(temp());
    ::chmod(temp().c_str(), 0755);
    const auto unsafe = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    EXPECT_EQ(unsafe.result, securityResult::CouldNotCopyToTempLocation);
    EXPECT_EQ(unsafe.location, "");
    EXPECT_TRUE(listFolder(temp()).empty());

    ::chmod(temp().c_str(), 0700);
    // With the mode back to 0700, a document that does not exist fails with the same code and
    // likewise leaves no sub-folder.
    const auto missing =
        sme_.decryptToTempLocation((dir_ / "docs/absent.m2p").string(), kPassword, kHint);
    EXPECT_EQ(missing.result, securityResult::CouldNotCopyToTempLocation);
    EXPECT_TRUE(listFolder(temp()).empty());
}

TEST_F(SecurityManagerExtensionsTest, FailedSealBackLeavesTheOriginalIntact) {
    const fs::path sealed = seal("d.txt", "original");
    const std::string before = readFile(sealed);

    // Nothing to encrypt: nothing else is touched.
    EXPECT_EQ(sme_.encryptTempBackToOriginal((dir_ / "run/none.txt").string(), sealed.string(),
                                             kPassword, kHint),
              securityResult::CouldNotReencrypt);
    EXPECT_EQ(readFile(sealed), before);

    // The destination's folder refuses the new file: the old sealed file stays as it was.
    const auto opened = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    ASSERT_EQ(opened.result, securityResult::OK);
    writeFile(opened.location, "edited");
    // Called after the working copy is edited, so only the seal-back meets the unwritable folder.
    if (!makeUnwritable(dir_ / "docs")) {
        GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
    }
    const auto answer =
        sme_.encryptTempBackToOriginal(opened.location, sealed.string(), kPassword, kHint);
    // Undone at once, before any check, so the folder is writable again whatever the checks find.
    makeWritable(dir_ / "docs");
    EXPECT_EQ(answer, securityResult::CouldNotReencrypt);
    EXPECT_EQ(readFile(sealed), before);
    // Only the original sealed name remains in docs, with no partial or replacement file beside
    // it.
    EXPECT_EQ(listFolder(dir_ / "docs"), std::vector<std::string>{"d.txt.m2p"});
    // The edit is not lost: its sealed form waits in the working folder.
    EXPECT_EQ(listFolder(workingFolder(opened.location)), std::vector<std::string>{"d.txt.m2p"});
}

TEST_F(SecurityManagerExtensionsTest, HiddenExtensionStillSealsBackToTheDestinationPath) {
    const fs::path sealed = seal("e.txt", "content e");
    const auto opened = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    ASSERT_EQ(opened.result, securityResult::OK);
    // The setting is switched on only after opening; the sealed file still lands as e.txt.m2p
    // beside the original.
    m2::Settings::instance().setHideFileExtensions(true);
    writeFile(opened.location, "edited e");
    EXPECT_EQ(sme_.encryptTempBackToOriginal(opened.location, sealed.string(), kPassword, kHint),
              securityResult::OK);
    EXPECT_EQ(listFolder(dir_ / "docs"), std::vector<std::string>{"e.txt.m2p"});
    // Unlike the first test, no lock file was added, so the working folder ends empty after a
    // successful seal-back.
    EXPECT_TRUE(listFolder(workingFolder(opened.location)).empty());
    const auto again = sme_.decryptToTempLocation(sealed.string(), kPassword, kHint);
    ASSERT_EQ(again.result, securityResult::OK);
    EXPECT_EQ(readFile(again.location), "edited e");
}

TEST_F(SecurityManagerExtensionsTest, ShredRemovesAndReadOnlyFlagAnswers) {
    const fs::path file = dir_ / "docs/f.txt";
    writeFile(file, "x");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    // removeReadonlyAttribute answers whether the file was read-only: it is false for a writable
    // 0644 file, whose bits stay unchanged.
    EXPECT_FALSE(sme_.removeReadonlyAttribute(file.string())) << "not locked";
    EXPECT_EQ(permissionBits(file), 0644u);
    sme_.addReadonlyAttribute(file.string());
    // Adding the flag drops every write bit, turning 0644 into 0444; removing it gives back only
    // the owner's write bit, turning 0444 into 0644.
    EXPECT_EQ(permissionBits(file), 0444u);
    EXPECT_TRUE(sme_.removeReadonlyAttribute(file.string())) << "was locked";
    EXPECT_EQ(permissionBits(file), 0644u);
    // A missing file answers false, and adding the flag to it must not fail the test.
    EXPECT_FALSE(sme_.removeReadonlyAttribute((dir_ / "missing").string()));
    sme_.addReadonlyAttribute((dir_ / "missing").string());

    EXPECT_EQ(sme_.shredFile(file.string()), securityResult::OK);
    EXPECT_FALSE(fs::exists(file));
    // Shredding a file that is already gone answers CouldNotShredFile.
    EXPECT_EQ(sme_.shredFile(file.string()), securityResult::CouldNotShredFile);
}

}  // namespace
