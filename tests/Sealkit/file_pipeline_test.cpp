/*
 * Drives the facade's Encryptor, Decryptor, Keyfile and Shredder on real files in temporary
 * folders and checks three things: the exact "status,message,path" text each call returns, which
 * names the folder holds afterwards, and the content and permission bits of what is left. Every
 * test builds its own TempDir, so the folder listings show only that test's files. The round-trip
 * test names each path it expects with isNamed, and the refusal tests build expected failure texts
 * with failText from a result code and the path given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sealkit/CipherUtils.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "support/TestFiles.h"

using Morvane::Security::CMorvaneResult;

namespace {

// Every pipeline here uses this password; only the wrong-password case in RefusalsChangeNothing
// uses another.
const std::string kPassword = "pipeline password";
// The decryptor puts this message where "OK" would be when it had to write the plain file under a
// copy name.
const std::string kRenamed =
    "File already exists and has been renamed to <filename>_(number).extension";

// Expected failure text: "fail", then the message CMorvaneResult maps the code to, then the path
// exactly as given to the pipeline.
std::string failText(int code, const std::string& path) {
    return "fail," + CMorvaneResult::getStringResult(code) + "," + path;
}

// True when text is prefix, then `hexDigits` upper-case hex digits, then suffix.
bool isNamed(const std::string& text, const std::string& prefix, std::size_t hexDigits,
             const std::string& suffix) {
    // The exact-length test comes first, so the digit loop and the suffix compare stay inside
    // text; rfind(prefix, 0) only matches at position 0, so it is a prefix test.
    if (text.size() != prefix.size() + hexDigits + suffix.size() || text.rfind(prefix, 0) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + hexDigits; ++i) {
        // Only 0-9 and A-F pass, so a lower-case hex digit fails the name.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || std::islower(text[i])) {
            return false;
        }
    }
    // With hexDigits 0 the loop does not run, and the check becomes text == prefix + suffix, an
    // exact match.
    return true;
}

// Encrypts every size under each flag combination and decrypts it back through one
// decryptor: exact result texts, exact content, nothing else left in the folder.
TEST(FilePipelines, RoundTripsThroughTheFacade) {
    // Sizes cover empty, one byte, values either side of 16 and 10000, and a file just over 3 MiB.
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 10000, 10005, 3 * 1024 * 1024 + 5};
    const struct {
        bool encryptFilename, hideExtension;
        // The encrypted path after the folder: prefix, hex digits, suffix.
        const char* prefix;
        // 0 for the rows that keep the plain name, so the path must equal folder + prefix; 64 for
        // scrambled names.
        std::size_t hexDigits;
        const char* suffix;
    } flags[] = {
        {false, false, "/report.txt.m2p", 0, ""},
        {false, true, "/report.m2p", 0, ""},
        {true, false, "//", 64, ".txt.m2p"},
        {true, true, "//", 64, ".m2p"},
    };
    // One decryptor is shared by every flag row and size, so it must open files made by all four
    // encryptors.
    Decryptor decryptor(kPassword, "");
    int round = 0;
    for (const auto& f : flags) {
        // The naming flags are constructor arguments, so each row needs its own encryptor.
        Encryptor encryptor(kPassword, "", f.encryptFilename, f.hideExtension);
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << f.prefix << f.suffix << " size " << size);
            // A fresh folder for each size means the one-entry listing below counts only this
            // round's output.
            m2::test::TempDir dir;
            const std::string plain = dir / "report.txt";
            const std::string content = m2::test::patternText(size);
            m2::test::writeFile(plain, content);
            // round runs across all rows and sizes, so hints alternate between empty and one
            // containing a comma.
            const std::string hint = (round++ % 2 == 0) ? "" : "my hint, with a comma";

            const SealkitOutcome encrypted = encryptor.encryptFileOutcome(plain, hint);
            EXPECT_EQ(encrypted.code, 0);
            EXPECT_TRUE(
                isNamed(encrypted.path, dir.path().string() + f.prefix, f.hexDigits, f.suffix))
                << encrypted.path;
            EXPECT_EQ(encrypted.text(), "ok,OK," + encrypted.path);
            EXPECT_FALSE(m2::test::pathExists(plain));
            EXPECT_EQ(m2::test::listFolder(dir.path()).size(), 1u);

            // The plain file goes to the encrypted file's folder (all before its last "/").
            const std::string folder = encrypted.path.substr(0, encrypted.path.rfind('/'));
            // The expected plain path is the encrypted file's folder, "//", then the original
            // name. For example, "/t/report.m2p" gives "/t//report.txt", so the name comes back
            // even when it was scrambled or its extension hidden.
            EXPECT_EQ(decryptor.decryptFile(encrypted.path, ""),
                      "ok,OK," + folder + "//report.txt");
            // The doubled slash names the same file, so plain still reads it.
            EXPECT_EQ(m2::test::readFile(plain), content);
            EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"report.txt"});
        }
    }
}

// When the encrypted name is taken, the copy marker goes after the whole plain name and before
// ".m2p". The bystander file is left untouched.
TEST(FilePipelines, TakenNamesGetCopyNames) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "first");
    m2::test::writeFile(dir / "a.txt.m2p", "bystander");

    Encryptor encryptor(kPassword, "", false, false);
    EXPECT_EQ(encryptor.encryptFile(dir / "a.txt", "h"),
              "ok,OK," + (dir / "a.txt_(copy 1).m2p").string());
    EXPECT_EQ(m2::test::readFile(dir / "a.txt.m2p"), "bystander");

    // The plain name is taken again when the encrypted file comes back.
    m2::test::writeFile(dir / "a.txt", "newer");
    Decryptor decryptor(kPassword, "");
    // On the way back the marker goes before the plain name's extension instead: "a_(copy 1).txt",
    // with the kRenamed message.
    EXPECT_EQ(decryptor.decryptFile(dir / "a.txt_(copy 1).m2p", ""),
              "ok," + kRenamed + "," + dir.path().string() + "//a_(copy 1).txt");
    EXPECT_EQ(m2::test::readFile(dir / "a.txt"), "newer");
    EXPECT_EQ(m2::test::readFile(dir / "a_(copy 1).txt"), "first");
    EXPECT_EQ(m2::test::listFolder(dir.path()),
              (std::vector<std::string>{"a.txt", "a.txt.m2p", "a_(copy 1).txt"}));
}

// With no extension, the marker is appended at the end on both steps: "notes_(copy 1).m2p" and
// then "notes_(copy 1)".
TEST(FilePipelines, NamesWithoutExtensionNeverReplaceAFile) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "notes", "plain");
    m2::test::writeFile(dir / "notes.m2p", "older encrypted file");
    Encryptor encryptor(kPassword, "", false, false);
    const SealkitOutcome encrypted = encryptor.encryptFileOutcome(dir / "notes", "");
    EXPECT_EQ(encrypted.path, (dir / "notes_(copy 1).m2p").string());
    EXPECT_EQ(m2::test::readFile(dir / "notes.m2p"), "older encrypted file");

    m2::test::writeFile(dir / "notes", "someone else");
    Decryptor decryptor(kPassword, "");
    EXPECT_EQ(decryptor.decryptFileOutcome(encrypted.path, "").path,
              dir.path().string() + "//notes_(copy 1)");
    EXPECT_EQ(m2::test::readFile(dir / "notes"), "someone else");
    EXPECT_EQ(m2::test::readFile(dir / "notes_(copy 1)"), "plain");
}

TEST(FilePipelines, RefusalsChangeNothing) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "secret content");
    Encryptor encryptor(kPassword, "", false, false);
    const std::string encrypted = encryptor.encryptFileOutcome(dir / "a.txt", "hint").path;
    const std::string stored = m2::test::readFile(encrypted);

    // Already encrypted.
    EXPECT_EQ(encryptor.encryptFile(encrypted, ""), "fail,File already encrypted," + encrypted);
    // Wrong password: the encrypted file is named, and nothing is left behind.
    Decryptor wrong("not the password", "");
    // The trailing space before the comma is part of the expected message.
    EXPECT_EQ(wrong.decryptFile(encrypted, ""), "fail,Password incorrect ," + encrypted);
    // A file without the trailer.
    m2::test::writeFile(dir / "plain.m2p", "no trailer here");
    Decryptor decryptor(kPassword, "");
    EXPECT_EQ(decryptor.decryptFile(dir / "plain.m2p", ""),
              "fail,File not encrypted," + (dir / "plain.m2p").string());
    // A newer format version, refused before anything is created.
    std::string newer = stored;
    // at + 1 skips the leading comma, so the assignment below turns that "6" into "7" in the last
    // occurrence of this field run in the stored file.
    const auto at = newer.rfind(",6,1,2,32,,0");
    ASSERT_NE(at, std::string::npos);
    newer[at + 1] = '7';
    m2::test::writeFile(dir / "newer.m2p", newer);
    // The expected code is passed as a bare number and turned into text by failText.
    EXPECT_EQ(decryptor.decryptFile(dir / "newer.m2p", ""), failText(-21, dir / "newer.m2p"));
    // What is not a regular file, or not there.
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir / "a.txt.m2p").c_str(), (dir / "link").c_str()), 0);
    const struct {
        std::string path;
        int code;
    } sources[] = {{dir / "folder", CMorvaneResult::systemErrorCode(EISDIR)},
                   {dir / "fifo", Morvane::Security::kNotRegularFile},
                   {"/dev/null", Morvane::Security::kNotRegularFile},
                   {dir / "link", CMorvaneResult::systemErrorCode(ELOOP)},
                   {dir / "gone", CMorvaneResult::systemErrorCode(ENOENT)}};
    // A symlink fails with ELOOP even though it points at a regular file, so the link is not
    // followed. A FIFO and /dev/null get the library's own code, while a folder and a missing path
    // get system error codes.
    for (const auto& s : sources) {
        EXPECT_EQ(encryptor.encryptFile(s.path, ""), failText(s.code, s.path));
    }
    EXPECT_EQ(decryptor.decryptFile(dir / "fifo", ""),
              "fail,not a regular file," + (dir / "fifo").string());
    EXPECT_EQ(decryptor.decryptFile(dir / "folder", ""),
              failText(CMorvaneResult::systemErrorCode(EISDIR), dir / "folder"));

    // The encrypted file is byte-for-byte unchanged, and the listing holds only what the test
    // made; "a.txt" is gone since its encryption succeeded.
    EXPECT_EQ(m2::test::readFile(encrypted), stored);
    EXPECT_EQ(m2::test::listFolder(dir.path()),
              (std::vector<std::string>{"a.txt.m2p", "fifo", "folder", "link", "newer.m2p",
                                        "plain.m2p"}));
}

TEST(FilePipelines, TrailerThatWouldNotFitIsRefusedBeforeWriting) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "content");
    Encryptor encryptor(kPassword, "", false, false);
    // A 5000-byte hint is refused before any output appears, while the 4600-byte hint below fits
    // and round-trips.
    EXPECT_EQ(encryptor.encryptFile(dir / "a.txt", std::string(5000, 'h')),
              failText(-15, dir / "a.txt"));
    EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"a.txt"});

    const std::string hint(4600, 'h');
    const SealkitOutcome fits = encryptor.encryptFileOutcome(dir / "a.txt", hint);
    ASSERT_TRUE(fits.succeeded()) << fits.text();
    EXPECT_TRUE(Decryptor(kPassword, "").decryptFileOutcome(fits.path, "").succeeded());
    EXPECT_EQ(m2::test::readFile(dir / "a.txt"), "content");
}

TEST(FilePipelines, UnrelatedTemporaryNameIsNotTruncated) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "content");
    const std::string encrypted =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(dir / "a.txt", "").path;
    m2::test::writeFile(encrypted + ".cdf", "unrelated");
    // The decryptor leaves a same-named ".cdf" file alone and does not truncate or remove it.
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile(encrypted, ""),
              "ok,OK," + dir.path().string() + "//a.txt");
    EXPECT_EQ(m2::test::readFile(encrypted + ".cdf"), "unrelated");
    EXPECT_EQ(m2::test::listFolder(dir.path()),
              (std::vector<std::string>{"a.txt", "a.txt.m2p.cdf"}));
}

TEST(FilePipelines, NotesWorkingFileReplacesItsEncryptedFile) {
    m2::test::TempDir dir;
    const std::string working = dir / "M2PID0x1001.dat";
    m2::test::writeFile(working, "notes v1");
    m2::test::writeFile(working + ".m2p", "older notes file");
    Encryptor encryptor(kPassword, "", false, false);
    // Unlike "a.txt" in TakenNamesGetCopyNames, this working file replaces the existing ".m2p"
    // rather than getting a copy name, and the listing shows the older file gone.
    EXPECT_EQ(encryptor.encryptFile(working, ""), "ok,OK," + working + ".m2p");
    EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"M2PID0x1001.dat.m2p"});
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile(working + ".m2p", ""),
              "ok,OK," + dir.path().string() + "//M2PID0x1001.dat");
    EXPECT_EQ(m2::test::readFile(working), "notes v1");
}

TEST(FilePipelines, EncryptingTwiceGivesDifferentFiles) {
    m2::test::TempDir dir;
    Encryptor encryptor(kPassword, "", false, false);
    std::vector<std::string> files;
    for (const char* name : {"x/a.txt", "y/a.txt"}) {
        ::mkdir((dir / std::string(name).substr(0, 1)).c_str(), 0700);
        m2::test::writeFile(dir / name, "same content");
        files.push_back(m2::test::readFile(encryptor.encryptFileOutcome(dir / name, "").path));
    }
    // Same content and name give different encrypted bytes but the same length.
    EXPECT_NE(files[0], files[1]);
    EXPECT_EQ(files[0].size(), files[1].size());
}

TEST(FilePipelines, Utf8NamesAndHintsPassUnchanged) {
    m2::test::TempDir dir;
    // The name has multi-byte UTF-8 sequences, a space and a comma, so it must pass through the
    // comma-separated result text unchanged.
    const std::string name =
        "gr\xC3\xBC\xC3\x9F"
        "e \xE2\x98\x83, 1.txt";
    m2::test::writeFile(dir / name, "content");
    const SealkitOutcome encrypted =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(dir / name, "\xE2\x98\x83");
    EXPECT_EQ(encrypted.text(), "ok,OK," + (dir / name).string() + ".m2p");
    // getHint reads the hint from the encrypted file by path, with no password.
    EXPECT_EQ(Morvane::Security::CipherUtils::getHint(encrypted.path), "\xE2\x98\x83");
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile(encrypted.path, ""),
              "ok,OK," + dir.path().string() + "//" + name);
    EXPECT_EQ(m2::test::readFile(dir / name), "content");
}

// The engine overwrites the plain file before it removes it, so a file its owner made
// read-only is refused, whole and alone: the batch lifts the owner-write bit first. Root
// passes the permission check: it encrypts such a file and the result gets the owner-write
// bit.
TEST(FilePipelines, PermissionsFollowTheFileThroughBothSteps) {
    m2::test::TempDir dir;
    const bool root = ::geteuid() == 0;
    // No case expects mode 0, so 0 can mark the rows that must be refused.
    constexpr mode_t refused = 0;
    const struct {
        mode_t source, expected, asRoot;
    } cases[] = {{0640, 0640, 0640},    {0600, 0600, 0600},    {0755, 0644, 0644},
                 {0444, refused, 0644}, {0400, refused, 0600}, {0555, refused, 0644}};
    // umask has no read-only form, so the mask is set and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const mode_t expected = root ? c.asRoot : c.expected;
        m2::test::writeFile(dir / "a.txt", "content");
        ASSERT_EQ(::chmod((dir / "a.txt").c_str(), c.source), 0);
        const SealkitOutcome encrypted =
            Encryptor(kPassword, "", false, false).encryptFileOutcome(dir / "a.txt", "");
        if (expected == refused) {
            EXPECT_EQ(encrypted.text(), "fail,Permission denied," + (dir / "a.txt").string());
            EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"a.txt"});
            EXPECT_EQ(m2::test::readFile(dir / "a.txt"), "content");
            EXPECT_EQ(m2::test::permissionBits(dir / "a.txt"), c.source);
        } else {
            ASSERT_TRUE(encrypted.succeeded()) << encrypted.text();
            // Example: 0755 expects 0644, and with a umask of 077 that gives 0600.
            EXPECT_EQ(m2::test::permissionBits(encrypted.path), expected & ~mask);
            const SealkitOutcome decrypted =
                Decryptor(kPassword, "").decryptFileOutcome(encrypted.path, "");
            ASSERT_TRUE(decrypted.succeeded()) << decrypted.text();
            EXPECT_EQ(m2::test::permissionBits(dir / "a.txt"), expected & ~mask);
        }
        ::chmod((dir / "a.txt").c_str(), 0600);
        ::unlink((dir / "a.txt").c_str());
    }
}

TEST(FilePipelines, RelativePathsStayInTheirFolder) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "a.txt", "content");
    // getcwd with a null buffer allocates the string, which is freed after chdir back.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(Encryptor(kPassword, "", false, false).encryptFile("a.txt", ""), "ok,OK,a.txt.m2p");
    // A bare name has no "/", so its folder is taken as ".", giving ".//a.txt".
    EXPECT_EQ(Decryptor(kPassword, "").decryptFile("a.txt.m2p", ""), "ok,OK,.//a.txt");
    ASSERT_EQ(::chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(m2::test::readFile(dir / "a.txt"), "content");
    EXPECT_EQ(m2::test::listFolder(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST(FilePipelines, ShredderAndKeyfileThroughTheFacade) {
    m2::test::TempDir dir;
    m2::test::writeFile(dir / "short", "too short");
    // A 9-byte file is too short for a keyfile and gives this error text.
    EXPECT_EQ(Keyfile().createKey(dir / "short").view(), "Error, could not create keyfile");
    m2::test::writeFile(dir / "key", std::string(2048, '\0'));
    // SHA-256 of 2048 zero bytes.
    EXPECT_EQ(Keyfile().createKey(dir / "key").view(),
              "e5a00aa9991ac8a5ee3109844d84a55583bd20572ad3ffcd42792f3c36b183ad");
    EXPECT_TRUE(Shredder().shredFile(dir / "key"));
    EXPECT_FALSE(m2::test::pathExists(dir / "key"));
    // Once the file is gone, shredding the same path returns false.
    EXPECT_FALSE(Shredder().shredFile(dir / "key"));
}

}  // namespace
