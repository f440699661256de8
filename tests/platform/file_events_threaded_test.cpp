/*
 * Tests the inotify-backed file event service. The first two tests pin the flag bit values and the
 * mapping from inotify masks to those flags. The rest run a real stream over a temporary root
 * folder; its batches arrive through a PollRunLoop that the test turns itself. The fixture records
 * every delivered record and checks that ids strictly increase. waitFor turns the loop until each
 * expected path has arrived with at least the expected flags. A table of cases drives setups and
 * steps and checks how many directories are still watched at the end. The other tests cover
 * moved-in trees, queue overflow, stop and start, a descriptor that goes bad, unwatchable paths, a
 * root that comes back, and releasing or destroying the stream while events arrive.
 */
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileEvents.h"
#include "platform/RunLoop.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace m2::platform;
using namespace m2::platform::FileEventFlag;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

// Writes one byte, so each call either creates the file or modifies it.
void touch(const fs::path& path) {
    writeFile(path, "x");
}

// `folders` folders of `files` files each below `top`, two levels deep; answers the files.
std::vector<fs::path> makeTree(const fs::path& top, int folders, int files) {
    std::vector<fs::path> made;
    for (int f = 0; f < folders; ++f) {
        // Folders are spread over four group folders by f % 4; for example, f = 5 goes to
        // group-1/f5, so 40 folders give 4 groups of 10.
        const fs::path folder =
            top / ("group-" + std::to_string(f % 4)) / ("f" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i) {
            // Only files are collected; the folders are not in the returned list.
            made.push_back(folder / ("file-" + std::to_string(i)));
            touch(made.back());
        }
    }
    return made;
}

// Pins each flag's numeric value, so a change to a constant fails here.
TEST(FileEventFlags, BitValues) {
    const struct {
        std::uint32_t flag, value;
    } cases[] = {
        {mustScanSubDirs, 0x1}, {kernelDropped, 0x4},     {unmount, 0x80},
        {itemCreated, 0x100},   {itemRemoved, 0x200},     {itemInodeMetaMod, 0x400},
        {itemRenamed, 0x800},   {itemModified, 0x1000},   {itemIsFile, 0x10000},
        {itemIsDir, 0x20000},   {itemIsSymlink, 0x40000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.flag, c.value);
    }
}

// The item kind comes from IN_ISDIR or the symlink argument and is otherwise "file".
// IN_CLOSE_WRITE counts as a modification, overflow carries no item kind, and masks such as
// IN_OPEN or IN_IGNORED map to 0.
TEST(FileEventFlags, MappingFromInotifyMasks) {
    const struct {
        std::uint32_t mask;
        bool isSymlink;
        std::uint32_t expected;
    } cases[] = {
        {IN_CREATE, false, itemCreated | itemIsFile},
        {IN_CREATE | IN_ISDIR, false, itemCreated | itemIsDir},
        {IN_CREATE, true, itemCreated | itemIsSymlink},
        {IN_DELETE, false, itemRemoved | itemIsFile},
        {IN_DELETE | IN_ISDIR, false, itemRemoved | itemIsDir},
        {IN_DELETE_SELF | IN_ISDIR, false, itemRemoved | itemIsDir},
        {IN_ATTRIB, false, itemInodeMetaMod | itemIsFile},
        {IN_MOVED_FROM, false, itemRenamed | itemIsFile},
        {IN_MOVED_TO | IN_ISDIR, false, itemRenamed | itemIsDir},
        {IN_MOVE_SELF | IN_ISDIR, false, itemRenamed | itemIsDir},
        {IN_MODIFY, false, itemModified | itemIsFile},
        {IN_CLOSE_WRITE, false, itemModified | itemIsFile},
        {IN_Q_OVERFLOW, false, mustScanSubDirs | kernelDropped},
        {IN_UNMOUNT, false, unmount},
        {IN_IGNORED, false, 0},
        {IN_OPEN, false, 0},
        {IN_ACCESS | IN_ISDIR, false, 0},
    };
    for (const auto& c : cases) {
        // Prints the failing mask in hex, along with the symlink argument.
        EXPECT_EQ(eventFlagsForInotifyMask(c.mask, c.isSymlink), c.expected)
            << std::hex << "mask 0x" << c.mask << " symlink " << c.isSymlink;
    }
}

// What one step must produce: an event for `path` (relative to the root; "" is the root)
// carrying at least the bits of `flags`.
struct Expected {
    // The empty path stands for the root itself, which is resolved through at().
    std::string path;
    // These flags are a minimum: a record that has extra bits still matches.
    std::uint32_t flags;
};

// A real inotify stream over one root folder, turned by a poll loop.
class InotifyStreamTest : public ::testing::Test {
  protected:
    // Root and outside are siblings in one temp dir; outside is where items are moved to and from,
    // and where no event may come from.
    void SetUp() override {
        fs::create_directory(root());
        fs::create_directory(outside());
    }

    [[nodiscard]] fs::path root() const { return dir_ / "root"; }
    [[nodiscard]] fs::path outside() const { return dir_ / "outside"; }
    [[nodiscard]] std::string at(const std::string& relative) const {
        // For example, "sub/a" gives <tmp>/root/sub/a, and "" gives the root with no trailing
        // slash, matching how records name paths.
        return relative.empty() ? root().string() : (root() / relative).string();
    }

    void startStream(std::vector<std::string> paths = {}) {
        if (paths.empty()) {
            // With no paths given, only the root is watched.
            paths = {root().string()};
        }
        // Batches are delivered through loop_, which the test turns, so events_ is filled during
        // runUntil or runOnce.
        stream_ = service_.createStream(paths, [this](std::vector<FileEventRecord> batch) {
            ++batches_;
            for (auto& record : batch) {
                // Ids strictly increase across every batch the test sees.
                EXPECT_GT(record.id, lastId_) << record.path;
                // lastId_ is never reset between cases, so ids must keep rising even across
                // streams created one after another from the same service.
                lastId_ = record.id;
                events_.push_back(std::move(record));
            }
        });
        ASSERT_NE(stream_, nullptr);
        ASSERT_TRUE(stream_->start());
    }

    [[nodiscard]] bool seen(const Expected& e) const {
        return std::any_of(events_.begin(), events_.end(), [&](const FileEventRecord& r) {
            // A match needs the exact full path and every expected bit.
            return r.path == at(e.path) && (r.flags & e.flags) == e.flags;
        });
    }
    [[nodiscard]] bool seenBelow(const fs::path& folder) const {
        // The trailing "/" keeps a sibling such as "outside-x" from matching, and the folder's own
        // event does not count as below it.
        const std::string prefix = folder.string() + "/";
        return std::any_of(events_.begin(), events_.end(),
                           [&](const FileEventRecord& r) { return r.path.rfind(prefix, 0) == 0; });
    }

    // Turns the loop until every expected event has arrived, at most five seconds.
    void waitFor(const std::vector<Expected>& expected) {
        // The wait stops as soon as everything has been seen, or after five seconds. Each event
        // still missing is then reported along with the whole event list.
        loop_.runUntil(
            [&] {
                return std::all_of(expected.begin(), expected.end(),
                                   [&](auto& e) { return seen(e); });
            },
            std::chrono::seconds(5));
        for (const auto& e : expected) {
            EXPECT_TRUE(seen(e)) << "no event for '" << e.path << "' with flags 0x" << std::hex
                                 << e.flags << "\n"
                                 << describeEvents();
        }
    }

    [[nodiscard]] std::string describeEvents() const {
        std::string text;
        for (const auto& r : events_) {
            // An immediately invoked lambda formats the flags in hex; 16 chars hold any 32-bit
            // value.
            text += "  " + r.path + " 0x" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", r.flags);
                return std::string(hex);
            }() + "\n";
        }
        return text;
    }

    [[nodiscard]] std::size_t watchCount() const {
        // watchCount exists only on the inotify stream; the reference cast throws std::bad_cast if
        // the stream is of another kind.
        return dynamic_cast<InotifyFileEventStream&>(*stream_).watchCount();
    }

    TempDir dir_;
    PollRunLoop loop_;
    // Declared after loop_ and before stream_, so the stream is destroyed first, then the service,
    // then the loop.
    InotifyFileEventService service_{&loop_};
    std::unique_ptr<FileEventStream> stream_;
    std::vector<FileEventRecord> events_;
    // Starts at 0, so even the first record must have an id above zero.
    std::uint64_t lastId_ = 0;
    int batches_ = 0;
};

struct Step {
    std::function<void(const fs::path& root, const fs::path& outside)> action;
    std::vector<Expected> expected;
};

struct Case {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& outside)> setup;
    std::vector<Step> steps;
    // For example, "create, modify, delete in a subfolder" ends with root, sub and sub/deeper
    // watched, which makes 3.
    std::size_t watchesAtEnd;  // directories watched after the last step
};

// A setup that creates nothing.
void none(const fs::path&, const fs::path&) {}

TEST_F(InotifyStreamTest, ReportsChangesBelowTheRoot) {
    const Case cases[] = {
        {"create, modify, delete in the root",
         none,
         {{[](auto& r, auto&) { writeFile(r / "a.txt", "1"); },
           {{"a.txt", itemCreated | itemIsFile}}},
          {[](auto& r, auto&) { writeFile(r / "a.txt", "22"); },
           {{"a.txt", itemModified | itemIsFile}}},
          {[](auto& r, auto&) { fs::remove(r / "a.txt"); }, {{"a.txt", itemRemoved | itemIsFile}}}},
         1},
        {"create, modify, delete in a subfolder",
         [](auto& r, auto&) { fs::create_directories(r / "sub/deeper"); },
         {{[](auto& r, auto&) { writeFile(r / "sub/deeper/b.txt", "1"); },
           {{"sub/deeper/b.txt", itemCreated | itemIsFile}}},
          {[](auto& r, auto&) { writeFile(r / "sub/deeper/b.txt", "22"); },
           {{"sub/deeper/b.txt", itemModified}}},
          {[](auto& r, auto&) { fs::remove(r / "sub/deeper/b.txt"); },
           {{"sub/deeper/b.txt", itemRemoved | itemIsFile}}}},
         3},
        {"mkdir then write at once",
         none,
         {{[](auto& r, auto&) {
               // Both folders and files are created before the stream can have added watches on
               // new or new/inner, yet each must still be reported.
               fs::create_directories(r / "new/inner");
               touch(r / "new/inner/x.txt");
               touch(r / "new/y.txt");
           },
           {{"new", itemCreated | itemIsDir},
            {"new/inner", itemCreated | itemIsDir},
            {"new/inner/x.txt", itemCreated | itemIsFile},
            {"new/y.txt", itemCreated | itemIsFile}}},
          {[](auto& r, auto&) { touch(r / "new/inner/later.txt"); },
           {{"new/inner/later.txt", itemCreated}}}},
         3},
        {"rename of a file",
         [](auto& r, auto&) { touch(r / "a.txt"); },
         {{[](auto& r, auto&) { fs::rename(r / "a.txt", r / "b.txt"); },
           {{"a.txt", itemRenamed | itemIsFile}, {"b.txt", itemRenamed | itemIsFile}}}},
         1},
        {"rename of a folder, then a change inside it under its new name",
         [](auto& r, auto&) { fs::create_directories(r / "sub/inner"); },
         {{[](auto& r, auto&) { fs::rename(r / "sub", r / "moved"); },
           {{"sub", itemRenamed | itemIsDir}, {"moved", itemRenamed | itemIsDir}}},
          {[](auto& r, auto&) { touch(r / "moved/inner/c.txt"); },
           {{"moved/inner/c.txt", itemCreated | itemIsFile}}}},
         3},
        {"a folder renamed over an empty one",
         [](auto& r, auto&) {
             // Renaming sub onto the empty folder replaces it; its inner folder must then be
             // watched under the name "empty".
             fs::create_directories(r / "sub/inner");
             fs::create_directories(r / "empty");
         },
         {{[](auto& r, auto&) { fs::rename(r / "sub", r / "empty"); },
           {{"empty", itemRenamed | itemIsDir}}},
          {[](auto& r, auto&) { touch(r / "empty/inner/c.txt"); },
           {{"empty/inner/c.txt", itemCreated | itemIsFile}}},
          {[](auto& r, auto& o) {
               // Once the folder has moved outside, only the root stays watched (1). The marker
               // shows that the loop has caught up.
               fs::rename(r / "empty", o / "gone");
               touch(r / "marker.txt");
           },
           {{"marker.txt", itemCreated}}}},
         1},
        {"a folder moved out is no longer watched",
         [](auto& r, auto&) { fs::create_directories(r / "sub/inner"); },
         {{[](auto& r, auto& o) { fs::rename(r / "sub", o / "sub"); },
           {{"sub", itemRenamed | itemIsDir}}},
          // The marker comes after the write outside, so that write would have been seen.
          {[](auto& r, auto& o) {
               touch(o / "sub/inner/gone.txt");
               touch(r / "marker.txt");
           },
           {{"marker.txt", itemCreated}}}},
         1},
        {"a folder moved in is watched with its contents",
         [](auto&, auto& o) {
             // The moved-in folder already holds old.txt, which has to be reported with its kind
             // even though no write happens inside the root.
             fs::create_directories(o / "in/inner");
             touch(o / "in/inner/old.txt");
         },
         {{[](auto& r, auto& o) { fs::rename(o / "in", r / "in"); },
           {{"in", itemRenamed | itemIsDir}, {"in/inner/old.txt", itemIsFile}}},
          {[](auto& r, auto&) { touch(r / "in/inner/new.txt"); },
           {{"in/inner/new.txt", itemCreated}}}},
         3},
        {"removing a subtree leaves no watches behind",
         [](auto& r, auto&) {
             // After remove_all, every watch below the root is dropped, leaving 1.
             fs::create_directories(r / "sub/a/b");
             fs::create_directories(r / "sub/c");
             touch(r / "sub/a/b/f.txt");
         },
         {{[](auto& r, auto&) { fs::remove_all(r / "sub"); },
           {{"sub", itemRemoved | itemIsDir}, {"sub/a/b/f.txt", itemRemoved}}},
          {[](auto& r, auto&) { touch(r / "marker.txt"); }, {{"marker.txt", itemCreated}}}},
         1},
        {"deleting the root is reported on the root",
         [](auto& r, auto&) { fs::create_directories(r / "sub"); },
         {{[](auto& r, auto&) { fs::remove_all(r); }, {{"", itemRemoved | itemIsDir}}}},
         0},
        {"symbolic links are reported, never followed",
         [](auto& r, auto& o) {
             // One link points back at the root and one points at outside; neither may be
             // followed, so only root and sub are watched (2).
             fs::create_directories(r / "sub");
             fs::create_directory_symlink(r, r / "sub/loop");
             fs::create_directory_symlink(o, r / "out");
         },
         {{[](auto& r, auto& o) {
               // The new link is reported as a symlink. The write reached through it lands outside
               // and must not show up.
               fs::create_symlink(r / "sub", r / "link");
               touch(o / "through-link.txt");
               touch(r / "marker.txt");
           },
           {{"link", itemCreated | itemIsSymlink}, {"marker.txt", itemCreated}}}},
         2},
    };
    // Each case starts from recreated, empty root and outside folders and a fresh event list, with
    // a new stream.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fs::remove_all(root());
        fs::remove_all(outside());
        SetUp();
        events_.clear();
        c.setup(root(), outside());
        startStream();
        for (const auto& step : c.steps) {
            step.action(root(), outside());
            waitFor(step.expected);
        }
        // Nothing may come from outside, or from the loop link, whatever the case.
        EXPECT_FALSE(seenBelow(outside())) << describeEvents();
        EXPECT_FALSE(seenBelow(root() / "sub/loop")) << describeEvents();
        EXPECT_EQ(watchCount(), c.watchesAtEnd);
        // Releasing the stream here drops its watches before the next case removes the folders.
        stream_.reset();
    }
}

// The rename and all 21 files found inside the moved tree must come from a single turn of the loop
// and a single batch.
TEST_F(InotifyStreamTest, TreeMovedInArrivesInOneBatch) {
    fs::create_directories(outside() / "tree/sub");
    for (int i = 0; i < 20; ++i) {
        touch(outside() / "tree" / ("f" + std::to_string(i)));
    }
    touch(outside() / "tree/sub/deep");
    startStream();
    fs::rename(outside() / "tree", root() / "tree");
    ASSERT_EQ(loop_.runOnce(std::chrono::seconds(5)), 1u);
    EXPECT_EQ(batches_, 1);
    EXPECT_TRUE(seen({"tree", itemRenamed | itemIsDir}));
    EXPECT_TRUE(seen({"tree/sub/deep", itemCreated | itemIsFile}));
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(seen({"tree/f" + std::to_string(i), itemCreated | itemIsFile})) << i;
    }
}

TEST_F(InotifyStreamTest, OverflowAsksForARescanAndKeepsWatching) {
    touch(root() / "a");
    touch(root() / "b");
    startStream();
    // More events than the kernel queues and the stream holds for the loop (alternating
    // names, so none merge), without the loop turning; the creation of "late" is among those
    // dropped.
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    // Each round makes two attribute events. With the default 16384, (16384 + 16384) / 2 + 1 =
    // 16385 rounds give 32770 events, two more than 32768. If /proc cannot be read, 16384 is kept.
    const int rounds = (queued + 16384) / 2 + 1;
    for (int i = 0; i < rounds; ++i) {
        for (const char* name : {"a", "b"}) {
            // Flipping between read-only and full permissions changes the attributes on every
            // call.
            fs::permissions(root() / name,
                            i % 2 == 0 ? fs::perms::owner_read : fs::perms::owner_all);
        }
    }
    // This folder is created while events are being dropped. Only the rescan can add its watch,
    // which the later x.txt event proves; the final count is root plus late, which makes 2.
    fs::create_directory(root() / "late");
    waitFor({{"", mustScanSubDirs | kernelDropped}});
    touch(root() / "late/x.txt");
    waitFor({{"late/x.txt", itemCreated}});
    EXPECT_EQ(watchCount(), 2u);
}

TEST_F(InotifyStreamTest, StoppedStreamReportsNothingAndStartsAfresh) {
    startStream();
    // Stopping drops every watch (0), and nothing written while stopped is delivered later.
    stream_->stop();
    touch(root() / "while-stopped.txt");
    EXPECT_EQ(watchCount(), 0u);
    ASSERT_TRUE(stream_->start());
    ASSERT_TRUE(stream_->start());  // a second start keeps the one registration
    EXPECT_EQ(loop_.sourceCount(), 1u);
    touch(root() / "after.txt");
    waitFor({{"after.txt", itemCreated}});
    // Flags of 0 match any event at all for that path.
    EXPECT_FALSE(seen({"while-stopped.txt", 0}));
}

TEST_F(InotifyStreamTest, AWatchThatFailsEndsSaysSoAndStartsAfresh) {
    startStream();
    auto& inotify = dynamic_cast<InotifyFileEventStream&>(*stream_);
    EXPECT_FALSE(stream_->hasEnded());
    // The descriptor goes bad under the running thread: it now reads a file it cannot read.
    const int broken = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(broken, 0);
    ASSERT_EQ(::dup2(broken, inotify.descriptor()), inotify.descriptor());
    ::close(broken);
    touch(root() / "wakes-the-thread.txt");
    loop_.runUntil([&] { return stream_->hasEnded(); }, std::chrono::seconds(5));
    ASSERT_TRUE(stream_->hasEnded()) << "the thread ended without a word, or still spins";

    // Starting again must give a working stream with a single loop source.
    ASSERT_TRUE(stream_->start());
    EXPECT_FALSE(stream_->hasEnded());
    EXPECT_EQ(loop_.sourceCount(), 1u);
    touch(root() / "after.txt");
    waitFor({{"after.txt", itemCreated}});
}

TEST_F(InotifyStreamTest, FoldersThatCannotBeWatched) {
    const std::string missing = (dir_ / "missing").string();
    // Both a missing path and a plain file give no stream.
    EXPECT_EQ(service_.createStream({missing}, [](auto) {}), nullptr);
    touch(dir_ / "plain");
    EXPECT_EQ(service_.createStream({(dir_ / "plain").string()}, [](auto) {}), nullptr);

    // One folder that can be watched is enough; a trailing slash does not change the paths.
    startStream({missing, root().string() + "/"});
    touch(root() / "a.txt");
    waitFor({{"a.txt", itemCreated}});
}

TEST_F(InotifyStreamTest, RootThatComesBackIsWatchedAgainOnStart) {
    startStream();
    fs::remove(root());
    waitFor({{"", itemRemoved | itemIsDir}});
    // start() fails while the root is absent and succeeds once the root exists again.
    EXPECT_FALSE(stream_->start());  // still missing
    fs::create_directory(root());
    ASSERT_TRUE(stream_->start());
    touch(root() / "back.txt");
    waitFor({{"back.txt", itemCreated}});
}

TEST_F(InotifyStreamTest, StreamReleasedInsideItsHandler) {
    int calls = 0;
    stream_ = service_.createStream({root().string()}, [&](auto) {
        ++calls;
        // The handler releases its own stream while that stream is delivering.
        stream_.reset();
    });
    ASSERT_TRUE(stream_->start());
    touch(root() / "a");
    loop_.runUntil([&] { return calls > 0; }, std::chrono::seconds(5));
    touch(root() / "b");
    // Gives a second batch the chance to arrive; calls must stay at 1 and the loop source must be
    // gone.
    loop_.runOnce(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop_.sourceCount(), 0u);
}

// The tree is walked on the stream's own thread while the test's thread keeps writing into
// it and the loop turns: each file shows up, whether the walk or a watch finds it first.
TEST_F(InotifyStreamTest, TreeMovedInWhileTheLoopTurnsIsReportedWhole) {
    // 40 folders of 50 files each give 2000 files, and one "late" file per folder adds 40 more.
    std::vector<fs::path> expected = makeTree(outside() / "tree", 40, 50);
    std::vector<fs::path> late;
    for (int f = 0; f < 40; ++f) {
        late.push_back(root() / "tree" / ("group-" + std::to_string(f % 4)) /
                       ("f" + std::to_string(f)) / "late");
    }
    for (auto& path : expected) {
        // Maps each file made outside to where it will appear after the move.
        path = root() / path.lexically_relative(outside());
    }
    expected.insert(expected.end(), late.begin(), late.end());
    startStream();
    std::thread mover([&] {
        fs::rename(outside() / "tree", root() / "tree");
        for (const auto& path : late) {
            touch(path);
        }
    });
    std::set<std::string> reported;
    // Moves events_ into the set on each check, so the list stays small; the check is true once
    // every expected path has been reported.
    const auto allReported = [&] {
        for (const auto& record : events_) {
            reported.insert(record.path);
        }
        events_.clear();
        return std::all_of(expected.begin(), expected.end(),
                           [&](const fs::path& p) { return reported.count(p.string()) > 0; });
    };
    loop_.runUntil(allReported, std::chrono::seconds(30));
    mover.join();
    for (const auto& path : expected) {
        EXPECT_TRUE(reported.count(path.string()) > 0) << path;
    }
    // The root, tree, the 4 group folders and the 40 folders: 46 watches.
    EXPECT_EQ(watchCount(), 1u + 1u + 4u + 40u);
}

// Destroying the stream while its thread walks a tree just moved in, and while files keep
// arriving, ends it at once: nothing is delivered afterwards.
TEST_F(InotifyStreamTest, NothingArrivesAfterTheStreamIsDestroyed) {
    makeTree(outside() / "first", 4, 10);
    // 200 folders of 50 files each make the walk of "second" long enough that destruction likely
    // lands during it.
    makeTree(outside() / "second", 200, 50);
    bool destroyed = false;
    bool deliveredAfter = false;
    stream_ = service_.createStream({root().string()}, [&](std::vector<FileEventRecord>) {
        // Flags any batch delivered after the reset below.
        deliveredAfter = deliveredAfter || destroyed;
        ++batches_;
    });
    ASSERT_TRUE(stream_->start());
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        fs::rename(outside() / "first", root() / "first");
        for (int i = 0; writing.load(); ++i) {
            touch(root() / ("w" + std::to_string(i % 50)));
        }
    });
    loop_.runUntil([&] { return batches_ > 0; }, std::chrono::seconds(5));
    fs::rename(outside() / "second", root() / "second");
    // The stream is released while the writer keeps writing and the walk of "second" may be
    // running.
    stream_.reset();
    destroyed = true;
    // Turns the loop for 200 ms to give any delivery that would come after the reset a chance to
    // show up.
    loop_.runOnce(std::chrono::milliseconds(200));
    writing = false;
    writer.join();
    EXPECT_GT(batches_, 0);
    EXPECT_FALSE(deliveredAfter);
    // Destroying the stream also removed its source from the loop.
    EXPECT_EQ(loop_.sourceCount(), 0u);
}

}  // namespace
