/*
 * These tests check how the documents folder is chosen and how the base, temporary, instance and
 * plain-file paths are made and checked against a temporary HOME and XDG variables. The documents
 * folder override is process-wide state, so each test that sets it sets it back to nullopt before
 * it ends. glib caches the XDG user folders, so every change to HOME or the config folder is
 * followed by g_reload_user_special_dirs_cache before documentsFolder is read. The umask is set to
 * 0 around the calls that create things, so the modes checked are the ones the code asks for, not
 * ones a default umask would narrow.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Paths.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace m2::platform;
using namespace m2::test;

namespace {

TEST(Paths, DocumentsFolderOverrideThenEnvironmentThenXdgThenHome) {
    TempDir dir;
    const ScopedEnv home("HOME", dir.path().string());
    const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const ScopedEnv env("M2_DOCUMENTS_DIR", std::nullopt);

    fs::create_directories(dir / "config");
    g_reload_user_special_dirs_cache();
    // With no user-dirs.dirs in the config folder, glib falls back to HOME/Documents.
    EXPECT_EQ(documentsFolder(), dir / "Documents");

    // $HOME in the file is expanded by glib to the temporary HOME, so the answer becomes
    // dir/Dokumente.
    writeFile(dir / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(documentsFolder(), dir / "Dokumente");

    {
        // The order is override, then M2_DOCUMENTS_DIR, then the XDG file, then HOME/Documents;
        // each step here adds a higher one and then removes it.
        const ScopedEnv fromEnv("M2_DOCUMENTS_DIR", (dir / "envdocs").string());
        EXPECT_EQ(documentsFolder(), dir / "envdocs");
        setDocumentsFolderOverride(dir / "override");
        EXPECT_EQ(documentsFolder(), dir / "override");
        // The base folder text is the documents folder followed by "/Morvane/", always ending in a
        // slash.
        EXPECT_EQ(baseFolderText(), (dir / "override").string() + "/Morvane/");
        setDocumentsFolderOverride(std::nullopt);
        EXPECT_EQ(documentsFolder(), dir / "envdocs");
    }
    // Removing the file and reloading keeps the temporary config out of glib's cache for later
    // tests.
    fs::remove(dir / "config/user-dirs.dirs");
    g_reload_user_special_dirs_cache();
}

TEST(Paths, BaseFolderIsCreatedWithParentsPrivateWhenNew) {
    TempDir dir;
    // The override ends in a slash and its parents a and b do not exist yet; the expected path and
    // text show no doubled separator.
    setDocumentsFolderOverride(dir / "a/b/Documents/");
    // With umask 0, an unrestricted mkdir would give 0777, so the 0700 checked below proves the
    // code asks for it.
    const mode_t oldMask = ::umask(0);
    const auto made = ensureBaseFolder();
    ::umask(oldMask);
    ASSERT_TRUE(made) << made.message;
    EXPECT_EQ(made.path, dir / "a/b/Documents/Morvane");
    EXPECT_EQ(baseFolderText(), (dir / "a/b/Documents").string() + "/Morvane/");
    EXPECT_EQ(permissionBits(made.path), 0700u);

    // An existing folder keeps the mode the user gave it.
    ASSERT_EQ(::chmod(made.path.c_str(), 0750), 0);
    EXPECT_TRUE(ensureBaseFolder());
    EXPECT_EQ(permissionBits(made.path), 0750u);

    // A file where the folder should be is reported, not replaced.
    setDocumentsFolderOverride(dir / "docs2");
    fs::create_directory(dir / "docs2");
    // A plain file is put where the Morvane folder should go; the call must fail with a message
    // and leave the file's contents alone.
    writeFile(dir / "docs2/Morvane", "not a folder");
    const auto blocked = ensureBaseFolder();
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(blocked.message.empty());
    EXPECT_EQ(readFile(dir / "docs2/Morvane"), "not a folder");
    setDocumentsFolderOverride(std::nullopt);
}

TEST(Paths, PrivateTemporaryFolderLocationAndMode) {
    TempDir dir;
    fs::create_directory(dir / "run");
    fs::create_directory(dir / "tmp");
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
        const auto folder = privateTemporaryFolder();
        ASSERT_TRUE(folder) << folder.message;
        // With XDG_RUNTIME_DIR set, the folder is morvane2 directly inside it.
        EXPECT_EQ(folder.path, dir / "run/morvane2");
        EXPECT_EQ(permissionBits(folder.path), 0700u);
        EXPECT_TRUE(privateTemporaryFolder());  // an existing good folder is reused
    }
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        const ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
        const auto folder = privateTemporaryFolder();
        ASSERT_TRUE(folder) << folder.message;
        // Without a runtime folder it goes under TMPDIR, and the effective user id in the name
        // keeps users who share that folder apart.
        EXPECT_EQ(folder.path, dir / ("tmp/morvane2-" + std::to_string(::geteuid())));
        EXPECT_EQ(permissionBits(folder.path), 0700u);
    }
}

// The one instance's folder is the same with and without a runtime folder (a start from su
// or ssh has none), made when missing, private, and refused when others can open it.
TEST(Paths, PrivateInstanceFolderDoesNotDependOnTheRuntimeFolder) {
    TempDir dir;
    const ScopedEnv home("HOME", dir.path().string());
    // With XDG_CACHE_HOME unset the default cache folder is HOME/.cache, which is where the
    // expected path points.
    const ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    fs::create_directory(dir / "run");
    FolderResult withRuntime;
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
        withRuntime = privateInstanceFolder();
    }
    const ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const auto without = privateInstanceFolder();
    ASSERT_TRUE(withRuntime) << withRuntime.message;
    ASSERT_TRUE(without) << without.message;
    EXPECT_EQ(without.path, dir / ".cache/morvane2");
    EXPECT_EQ(withRuntime.path, without.path);
    EXPECT_EQ(permissionBits(without.path), 0700u);
    // Opening the folder to the group must make the next call fail: the folder is checked, not
    // quietly narrowed again.
    fs::permissions(without.path, fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
    EXPECT_FALSE(privateInstanceFolder());
}

TEST(Paths, PrivateTemporaryFolderInAnyUnsafeStateFails) {
    TempDir dir;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    const fs::path folder = dir / "morvane2";
    // Each case builds one unsafe thing at the folder's path; the loop checks that it is refused
    // with a message, then removes it before the next case.
    const struct {
        const char* name;
        void (*arrange)(const fs::path& folder, const fs::path& dir);
    } cases[] = {
        {"readable by group",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0750);
         }},
        {"open to others",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0777);
         }},
        {"symbolic link to a private folder",
         [](const fs::path& f, const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             ::chmod((d / "elsewhere").c_str(), 0700);
             // The link points to a 0700 folder, yet the link itself must be refused.
             fs::create_directory_symlink(d / "elsewhere", f);
         }},
        {"a plain file", [](const fs::path& f, const fs::path&) { writeFile(f, "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(folder, dir.path());
        const auto result = privateTemporaryFolder();
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.message.empty());
        fs::remove_all(folder);
        fs::remove_all(dir / "elsewhere");
    }
    // Only root can hand a folder to another uid, so the ownership check is tested only when
    // running as root.
    if (::geteuid() == 0) {
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(privateTemporaryFolder()) << "a folder of another user";
    }
}

// createPlainFile must make a new file with mode 0600, fail with EEXIST if the name exists, and
// never follow a symbolic link.
TEST(Paths, PlainFilesAreCreatedExclusivelyMode0600) {
    TempDir dir;
    const mode_t oldMask = ::umask(0);
    {
        const auto fd = createPlainFile(dir / "plain.txt");
        ASSERT_TRUE(fd);
        ASSERT_EQ(::write(fd.get(), "abc", 3), 3);
    }
    ::umask(oldMask);
    EXPECT_EQ(permissionBits(dir / "plain.txt"), 0600u);

    errno = 0;
    EXPECT_FALSE(createPlainFile(dir / "plain.txt"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(dir / "plain.txt"), "abc");

    writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "link");
    // A link to an existing file is refused, and the target keeps its contents.
    EXPECT_FALSE(createPlainFile(dir / "link"));
    fs::create_symlink(dir / "absent", dir / "dangling");
    EXPECT_FALSE(createPlainFile(dir / "dangling"));
    // A dangling link must not lead to its target being created.
    EXPECT_FALSE(fs::exists(dir / "absent"));
    EXPECT_EQ(readFile(dir / "victim"), "keep");
}

}  // namespace

namespace {

// A private folder that another user made first is refused by name, saying whose it is; one
// of ours that others can open is refused as unsafe.
TEST(Paths, APrivateFolderOfAnotherUserIsRefusedByName) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "every folder may be root's own";
    }
    // /usr belongs to root, so any other user gets the "another user" message; under root that is
    // not so, hence the skip above.
    const auto theirs = checkedPrivateFolder("/usr", false);
    EXPECT_FALSE(theirs);
    EXPECT_EQ(theirs.message,
              "The folder \"/usr\" belongs to another user, so plain copies cannot be kept there "
              "safely. Remove it, or ask its owner to, then try again.");
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto open = checkedPrivateFolder(dir.path(), false);
    EXPECT_FALSE(open);
    EXPECT_NE(open.message.find("is not safe to use"), std::string::npos) << open.message;
}

}  // namespace
