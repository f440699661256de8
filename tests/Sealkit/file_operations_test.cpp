// Placing a file under a name without replacing one, by each of the ways a file system may
// allow, and what counts as a taken name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "Sealkit/FileOperations.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
namespace ops = Morvane::FileOperations;
using m2::test::listFolder;
using m2::test::readFile;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

struct Way {
    const char* name;
    std::function<bool(const std::string&, const std::string&)> place;
};

const Way kWays[] = {
    {"any", ops::placeWithoutReplacing},
    {"rename", ops::placeByRename},
    {"link", ops::placeByLink},
    {"placeholder", [](const std::string& from,
                       const std::string& to) { return ops::placeByPlaceholder(from, to); }},
};

// Whatever already holds the name stays as it is, and so does the file that was to go there.
TEST(FileOperations, EveryWayPlacesUnderAFreeNameAndNeverOverATakenOne) {
    using Taker = std::function<void(const fs::path&)>;
    const std::pair<const char*, Taker> takers[] = {
        {"file", [](const fs::path& p) { writeFile(p, "theirs"); }},
        {"empty file", [](const fs::path& p) { writeFile(p, ""); }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        writeFile(dir / "new", "mine");
        ASSERT_TRUE(way.place((dir / "new").string(), (dir / "placed").string()));
        EXPECT_EQ(readFile(dir / "placed"), "mine");
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"placed"});

        for (const auto& [what, take] : takers) {
            SCOPED_TRACE(what);
            const fs::path taken = dir / (std::string("taken ") + what);
            take(taken);
            errno = 0;
            EXPECT_FALSE(way.place((dir / "placed").string(), taken.string()));
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(readFile(dir / "placed"), "mine");
        }
        EXPECT_EQ(readFile(dir / "taken file"), "theirs");
        EXPECT_EQ(readFile(dir / "taken empty file"), "");
        EXPECT_TRUE(fs::is_symlink(dir / "taken dangling link"));
        EXPECT_TRUE(fs::is_empty(dir / "taken folder"));
    }
}

// A file that another process puts where the placeholder was (replacing it, or after it was
// removed) is never replaced: the name counts as taken and both files stay.
TEST(FileOperations, PlaceholderStepNeverReplacesAFileMadeMeanwhile) {
    const std::pair<const char*, std::function<void(const fs::path&, const fs::path&)>> others[] = {
        {"renamed over it",
         [](const fs::path& dir, const fs::path& at) {
             writeFile(dir / "other", "theirs");
             fs::rename(dir / "other", at);
         }},
        {"made after it went",
         [](const fs::path&, const fs::path& at) {
             fs::remove(at);
             writeFile(at, "theirs");
         }},
        {"written into it", [](const fs::path&, const fs::path& at) { writeFile(at, "theirs"); }},
    };
    for (const auto& [what, meddle] : others) {
        SCOPED_TRACE(what);
        TempDir dir;
        writeFile(dir / "new", "mine");
        const fs::path at = dir / "name";
        errno = 0;
        EXPECT_FALSE(ops::placeByPlaceholder((dir / "new").string(), at.string(),
                                             [&] { meddle(dir.path(), at); }));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(readFile(at), "theirs");
        EXPECT_EQ(readFile(dir / "new"), "mine");
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"name", "new"}));
    }
}

// A failure after the placeholder was made takes the placeholder away again.
TEST(FileOperations, FailedPlacementsLeaveNoSecondNameBehind) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeFile(dir / "folder" / "inside", "x");
    // A folder cannot be renamed over the placeholder (a file), nor get a second name.
    EXPECT_FALSE(ops::placeByPlaceholder((dir / "folder").string(), (dir / "name").string()));
    EXPECT_FALSE(ops::placeByLink((dir / "folder").string(), (dir / "name").string()));
    EXPECT_FALSE(ops::placeWithoutReplacing((dir / "missing").string(), (dir / "name").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"folder"});
}

TEST(FileOperations, NameTakenByAnythingAtThePathNotFollowingLinks) {
    TempDir dir;
    writeFile(dir / "file", "x");
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked" / "inside", "x");
    fs::permissions(dir / "locked", fs::perms::none);
    const std::pair<std::string, bool> cases[] = {
        {(dir / "file").string(), true},
        {(dir / "dangling").string(), true},
        {(dir / "missing").string(), false},
        {(dir / "file" / "below").string(), false},                  // a file is no folder
        {(dir / std::string(300, 'n')).string(), false},             // too long to exist
        {(dir / "locked" / "anything").string(), ::geteuid() != 0},  // cannot look: taken
    };
    for (const auto& [path, taken] : cases) {
        EXPECT_EQ(ops::nameTaken(path), taken) << path;
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST(FileOperations, ParentFolderOfEveryShapeOfPath) {
    EXPECT_EQ(ops::parentFolder("name"), ".");
    EXPECT_EQ(ops::parentFolder("/name"), "/");
    EXPECT_EQ(ops::parentFolder("a/b/name"), "a/b");
    EXPECT_TRUE(ops::syncParentFolder("name"));
    EXPECT_FALSE(ops::syncFolder("/no such folder"));
}

}  // namespace
