// Names as NTFS and exFAT sticks count them: long non-ASCII names round-trip there, and a
// stored name a file system refuses decrypts under a recognisable stand-in, both names told.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sealkit/PathUtils.h"
#include "Sealkit/SealkitFacade.h"
#include "support/CommandOutput.h"
#include "support/ScratchFileSystems.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::listFolder;
using m2::test::readFile;
using m2::test::ScratchFileSystem;
using m2::test::ScratchKind;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

const std::string kPassword = "stick names password";

// 200 Cyrillic letters: 400 bytes, but 200 UTF-16 units, as NTFS and exFAT count them.
std::string longForeignName(const std::string& extension) {
    std::string name;
    for (int i = 0; i < 200; ++i) {
        name += "ж";
    }
    return name + extension;
}

// The file's name as the result path gives it (folder, "//", name).
std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// A ".m2p" of `content` whose trailer stores `storedName`, made on the home disk or wherever
// `folder` is, then moved to `to` (any name the file system there takes).
void sealAs(const fs::path& folder, const std::string& storedName, const std::string& content,
            const fs::path& to) {
    writeFile(folder / storedName, content);
    const SealkitOutcome sealed =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(folder / storedName, "");
    ASSERT_TRUE(sealed.succeeded()) << sealed.text();
    fs::copy_file(sealed.path, to);
    fs::remove(sealed.path);
}

TEST(StandInNames, StandInsReplaceRefusedCharactersAndCutAtACharacter) {
    struct Case {
        std::string name;
        std::size_t maxBytes;
        std::string standIn;
    };
    const std::vector<Case> cases = {
        {"plain.txt", 255, "plain.txt"},
        {"a:b?c*d\"e<f>g|h\\i.txt", 255, "a_b_c_d_e_f_g_h_i.txt"},
        {"tab\there.txt", 255, "tab_here.txt"},
        {"ends with dot.", 255, "ends with dot_"},
        {"ends with blank ", 255, "ends with blank_"},
        // "ж" is two bytes: a cut at 9 bytes before ".txt" keeps four letters, not four and a half.
        {"жжжжжжж.txt", 13, "жжжж.txt"},
        {"abcdefgh", 4, "abcd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Morvane::PathUtils::StandInName(c.name, c.maxBytes), c.standIn) << c.name;
    }
}

// On the home disk a name over 255 bytes is refused by the file system itself; on a stick the
// same name fits.
TEST(StandInNames, ANameIsTooLongOnlyWhereTheFileSystemSaysSo) {
    TempDir home;
    EXPECT_FALSE(Morvane::PathUtils::NameFits((home / longForeignName(".txt")).string()));
    EXPECT_TRUE(Morvane::PathUtils::NameFits((home / "short.txt").string()));
    ScratchFileSystem stick(ScratchKind::ntfs3g);
    if (stick.mounted()) {
        EXPECT_TRUE(Morvane::PathUtils::NameFits((stick / longForeignName(".txt.m2p")).string()));
    }
}

class StickNames : public testing::TestWithParam<ScratchKind> {
  protected:
    void SetUp() override {
        if (!stick_.mounted()) {
            GTEST_SKIP() << m2::test::kindName(GetParam())
                         << " cannot be mounted here: " << stick_.whyNotMounted();
        }
    }
    ScratchFileSystem stick_{GetParam()};
};

TEST_P(StickNames, LongForeignNamesRoundTripWithAndWithoutNameEncryption) {
    for (const bool encryptNames : {false, true}) {
        SCOPED_TRACE(encryptNames ? "names encrypted" : "names kept");
        const std::string name = longForeignName(".txt");
        writeFile(stick_ / name, "long named content");
        const SealkitOutcome sealed = Encryptor(kPassword, "", encryptNames, false)
                                          .encryptFileOutcome((stick_ / name).string(), "");
        ASSERT_TRUE(sealed.succeeded()) << sealed.text();
        if (!encryptNames) {
            EXPECT_EQ(nameOf(sealed.path), name + ".m2p");
        }
        const SealkitOutcome opened = Decryptor(kPassword, "").decryptFileOutcome(sealed.path, "");
        ASSERT_TRUE(opened.succeeded()) << opened.text();
        EXPECT_EQ(nameOf(opened.path), name);
        EXPECT_EQ(opened.notice, "");
        EXPECT_EQ(readFile(stick_ / name), "long named content");
        EXPECT_EQ(listFolder(stick_.root()), std::vector<std::string>{name});
        fs::remove(stick_ / name);
    }
}

TEST_P(StickNames, ANameTheStickRefusesDecryptsUnderAStandInAndTellsBoth) {
    TempDir home;
    sealAs(home.path(), "plan: why?.txt", "refused name content", stick_ / "sealed.m2p");
    const SealkitOutcome opened =
        Decryptor(kPassword, "").decryptFileOutcome((stick_ / "sealed.m2p").string(), "");
    if (GetParam() == ScratchKind::ntfs3g) {
        // NTFS itself takes both characters: the name is kept.
        ASSERT_TRUE(opened.succeeded()) << opened.text();
        EXPECT_EQ(nameOf(opened.path), "plan: why?.txt");
        EXPECT_EQ(opened.notice, "");
        return;
    }
    ASSERT_TRUE(opened.succeeded()) << opened.text();
    EXPECT_EQ(nameOf(opened.path), "plan_ why_.txt");
    EXPECT_EQ(opened.notice,
              "The file's name \"plan: why?.txt\" cannot be used here: this drive does not "
              "allow some of its characters. It was decrypted as \"plan_ why_.txt\".");
    EXPECT_EQ(readFile(stick_ / "plan_ why_.txt"), "refused name content");
    EXPECT_EQ(listFolder(stick_.root()), std::vector<std::string>{"plan_ why_.txt"});
}

// A name only a stick holds, decrypted on the home disk: cut to what the disk takes.
TEST_P(StickNames, ANameTooLongForTheHomeDiskDecryptsUnderAShortenedStandIn) {
    const std::string name = longForeignName(".txt");
    TempDir home;
    sealAs(stick_.root(), name, "stick content", home / "sealed.m2p");
    fs::remove(stick_ / (name + ".m2p"));
    const SealkitOutcome opened =
        Decryptor(kPassword, "").decryptFileOutcome((home / "sealed.m2p").string(), "");
    ASSERT_TRUE(opened.succeeded()) << opened.text();
    // 125 letters of two bytes and ".txt": the most of 255 bytes that ends on a letter.
    const std::string standIn = longForeignName("").substr(0, 250) + ".txt";
    EXPECT_EQ(nameOf(opened.path), standIn);
    EXPECT_EQ(opened.notice, "The file's name \"" + name +
                                 "\" cannot be used here: it is too long for this drive. It was "
                                 "decrypted as \"" +
                                 standIn + "\".");
    EXPECT_EQ(readFile(home / standIn), "stick content");
    EXPECT_EQ(listFolder(home.path()), std::vector<std::string>{standIn});
}

// An NTFS stick mounted as Windows would read it (ntfs-3g's windows_names): it refuses the
// characters Windows refuses, with "invalid argument".
class WindowsNamesStick {
  public:
    WindowsNamesStick() {
        const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        const std::string image = (dir_ / "stick.img").string();
        fs::create_directories(root());
        int status = -1;
        for (const std::vector<std::string>& step :
             {std::vector<std::string>{"/usr/bin/truncate", "-s", "64M", image},
              std::vector<std::string>{"/usr/sbin/mkntfs", "-F", "-Q", "-q", image},
              std::vector<std::string>{"/usr/bin/ntfs-3g", "-o", "windows_names", image,
                                       root().string()}}) {
            why_ = step[0] + " failed";
            (void)m2test::programOutput(step, env, dir_.path().string(), &status);
            if (status != 0) {
                return;
            }
        }
        mounted_ = m2::test::isMountPoint(root());
    }
    ~WindowsNamesStick() {
        if (mounted_) {
            int status = -1;
            (void)m2test::programOutput({"/usr/bin/fusermount3", "-u", root().string()},
                                        {"PATH=/usr/bin:/bin"}, dir_.path().string(), &status);
        }
    }
    WindowsNamesStick(const WindowsNamesStick&) = delete;
    WindowsNamesStick& operator=(const WindowsNamesStick&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& whyNotMounted() const { return why_; }
    [[nodiscard]] fs::path root() const { return dir_ / "mount"; }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

TEST(StandInNames, AWindowsNamedStickTakesTheStandInOfANameItRefuses) {
    WindowsNamesStick stick;
    if (!stick.mounted()) {
        GTEST_SKIP() << "no NTFS stick with Windows names here: " << stick.whyNotMounted();
    }
    TempDir home;
    sealAs(home.path(), "plan: why?.txt", "refused name content", stick.root() / "sealed.m2p");
    const SealkitOutcome opened =
        Decryptor(kPassword, "").decryptFileOutcome((stick.root() / "sealed.m2p").string(), "");
    ASSERT_TRUE(opened.succeeded()) << opened.text();
    EXPECT_EQ(nameOf(opened.path), "plan_ why_.txt");
    EXPECT_NE(opened.notice.find("\"plan: why?.txt\""), std::string::npos) << opened.notice;
    EXPECT_EQ(readFile(stick.root() / "plan_ why_.txt"), "refused name content");
    EXPECT_EQ(listFolder(stick.root()), std::vector<std::string>{"plan_ why_.txt"});
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickNames,
                         testing::Values(ScratchKind::ntfs3g, ScratchKind::exfatFuse),
                         [](const testing::TestParamInfo<ScratchKind>& info) {
                             return std::string(m2::test::kindName(info.param));
                         });

}  // namespace
