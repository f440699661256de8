/*
 * Exercises the cloud manager against a real temporary folder tree and a test library whose clock,
 * main queue, outline, table and alerts the tests drive by hand. The folders of reported changes
 * are gathered in detectedChanges. A timed check starts a rescan when changes are waiting, or when
 * the watch is known to be incomplete or ended, and the main view is at idel. The rescan's result
 * is applied on the main thread by finishRescan or rescan. Providers are added, updated and
 * removed as children of one cloud root, which must stay in line with the disk, the file lists,
 * the outline, the table and the saved files. Test watch services report a watch limit or end
 * their stream.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/library/CloudManager.h"
#include "app/library/CloudType.h"
#include "app/services/Settings.h"
#include "platform/AlertPresenter.h"
#include "platform/BackgroundJob.h"
#include "platform/FileEvents.h"
#include "support/CloudLibrary.h"
#include "support/LibraryTesting.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::CloudType;
using m2::CurrentProcess;
using m2::FileEvent;
using m2::FolderItem;
using m2::Settings;
using m2::test::CloudLibrary;
using m2::test::TempDir;
using m2::test::writeFile;
using Names = std::vector<std::string>;

namespace {

bool contains(const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A provider folder: a.txt, .DS_Store, Docs/b.txt, Docs/Sub/c.txt, and hidden folders at
// every depth: .git/config, Docs/.hidden/d.txt and Docs/Sub/.git/HEAD.
void makeTree(const fs::path& root) {
    fs::create_directories(root / "Docs/Sub/.git");
    fs::create_directories(root / "Docs/.hidden");
    fs::create_directories(root / ".git");
    writeFile(root / "Docs/Sub/.git/HEAD", "h");
    writeFile(root / "a.txt", "a");
    writeFile(root / ".DS_Store", "x");
    writeFile(root / "Docs/b.txt", "b");
    writeFile(root / "Docs/Sub/c.txt", "c");
    writeFile(root / "Docs/.hidden/d.txt", "d");
    writeFile(root / ".git/config", "g");
}

// Entries are listed as folder name and file name. A file in the root itself shows under the
// provider's name, and no hidden file, nor any file in a hidden folder, appears.
const Names kTreeEntries{"Docs/b.txt", "Dropbox/a.txt", "Sub/c.txt"};
// The outline below the cloud root, indented two spaces per level. Sub shows under Docs, and no
// hidden folder appears.
const Names kTree{"Cloud", "  Dropbox", "    Docs", "      Sub"};

// Takes its argument by value and returns a sorted copy, leaving the caller's list untouched.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

class CloudManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Monitoring is off unless a test turns it on, so no watcher is made to watch; the tree is
        // built anew for each test in its own temporary folder.
        Settings::instance().setMonitorCloudFolders(false);
        makeTree(root_.path());
    }

    [[nodiscard]] std::string root() const { return root_.path().string(); }

    TempDir root_;
    CloudLibrary lib_;
};

// --- change detection -------------------------------------------------------------------

TEST_F(CloudManagerTest, RecordsTheFolderOfEachRelevantChangeOnce) {
    const std::string base = lib_.docs.base().string();
    const struct {
        const char* name;
        Names paths;
        Names recorded;
    } cases[] = {
        {"two files of one folder", {"/p/Docs/a.txt", "/p/Docs/b.txt"}, {"/p/Docs"}},
        {"hidden names and the folder icon", {"/p/Docs/.DS_Store", "/p/Docs/Icon\r"}, {}},
        {"folders in the order seen", {"/p/B/x", "/p/A/y", "/p/B/z"}, {"/p/B", "/p/A"}},
        {"our own catalogue files", {base + "/Morvane.m2l", base + "/Morvane.m2f", base}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so the recorded list holds only that case's folders.
        lib_.cloud->clearDetectedChanges();
        for (const auto& path : c.paths) {
            lib_.cloud->cloudFolderDidChange(FileEvent(path, 0x100, 1));
        }
        EXPECT_EQ(lib_.cloud->detectedChanges, c.recorded);
    }
}

TEST_F(CloudManagerTest, TheCheckRescansOnlyWhenChangesWaitAndNothingRuns) {
    auto& cloud = *lib_.cloud;
    cloud.startObservers();
    // Calling startObserverTimer after startObservers leaves exactly one live timer.
    cloud.startObserverTimer();  // a second start replaces the first timer
    EXPECT_EQ(lib_.clock->validTimerCount(), 1U);

    lib_.clock->advance(m2::CloudManager::checkInterval);
    // With nothing pending, the check starts nothing.
    EXPECT_FALSE(cloud.isRefreshing()) << "no changes pending";

    cloud.addDetectedChange(root() + "/a.txt");
    // A change waits while the main view is encrypting. The check starts no rescan, and the
    // change, reduced to the root folder, stays pending.
    lib_.mainView.state = CurrentProcess::encrypting;
    lib_.clock->advance(m2::CloudManager::checkInterval);
    EXPECT_FALSE(cloud.isRefreshing());
    EXPECT_EQ(cloud.detectedChanges, Names{root()});

    // Back at idel, the next check rescans and shows the refreshing state. Finishing returns the
    // view to idel and logs a show, a stop and a status call.
    lib_.mainView.state = CurrentProcess::idel;
    lib_.clock->advance(m2::CloudManager::checkInterval);
    EXPECT_TRUE(cloud.isRefreshing());
    EXPECT_EQ(lib_.mainView.state, CurrentProcess::refreshingCloud);
    ASSERT_TRUE(lib_.finishRescan());
    EXPECT_EQ(lib_.mainView.state, CurrentProcess::idel);
    EXPECT_EQ(lib_.mainView.calls, (Names{"show Refreshing Cloud...", "stop", "status"}));

    cloud.addDetectedChange(root() + "/a.txt");
    // Stopping the observers also ends the timer and drops the pending changes.
    cloud.stopObservers();
    EXPECT_EQ(lib_.clock->validTimerCount(), 0U);
    EXPECT_TRUE(cloud.detectedChanges.empty());
}

TEST_F(CloudManagerTest, ChangesSeenDuringAScanStartTheNextOne) {
    auto& cloud = *lib_.cloud;
    cloud.addDetectedChange(root() + "/a.txt");
    // The change that started this scan is used up by it. A change added while the scan runs stays
    // for the next one, as its folder.
    cloud.refreshCloudFolderAndContents();
    cloud.addDetectedChange(root() + "/Docs/new.txt");
    ASSERT_TRUE(lib_.finishRescan());
    EXPECT_EQ(cloud.detectedChanges, Names{root() + "/Docs"});
}

TEST_F(CloudManagerTest, ARescanThatThrowsEndsAndTheNextCheckRescans) {
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    cloud.startObserverTimer();
    struct FailingRescans {
        // The hook throws for the rescan job, found by its name, so the job fails as soon as it
        // starts. The destructor clears the hook even when an assertion leaves the block early.
        FailingRescans() {
            m2::platform::BackgroundJob::setStartHook([](const std::string& name) {
                if (name == "Refreshing the cloud folders") {
                    throw std::runtime_error("the disk went away");
                }
            });
        }
        ~FailingRescans() { m2::platform::BackgroundJob::setStartHook(nullptr); }
    };
    {
        const FailingRescans failing;
        cloud.addDetectedChange(root() + "/a.txt");
        lib_.clock->advance(m2::CloudManager::checkInterval);
        ASSERT_TRUE(cloud.isRefreshing());
        // The failure is written to standard output, which is captured here so its text can be
        // checked.
        testing::internal::CaptureStdout();
        const bool ended = lib_.finishRescan();
        const std::string told = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        EXPECT_NE(told.find("Could not refresh the cloud folders: the disk went away"),
                  std::string::npos)
            << told;
    }
    EXPECT_EQ(lib_.mainView.state, CurrentProcess::idel);
    EXPECT_EQ(lib_.mainView.calls.back(), "status");
    EXPECT_EQ(cloud.detectedChanges, Names{root()}) << "the failed scan's folders are due again";

    // new.txt is never reported as a change; it shows only because the failed scan's folders were
    // put back, making the next check rescan.
    writeFile(root_.path() / "new.txt", "n");
    lib_.clock->advance(m2::CloudManager::checkInterval);
    ASSERT_TRUE(cloud.isRefreshing());
    ASSERT_TRUE(lib_.finishRescan());
    EXPECT_TRUE(contains(lib_.entries(), "Dropbox/new.txt"));
}

TEST_F(CloudManagerTest, ObserversFollowTheIncludedProviders) {
    Settings& settings = Settings::instance();
    const struct {
        const char* name;
        bool monitor, dropbox, business;
        std::size_t observers;
        bool observing;
    } cases[] = {
        {"monitoring off", false, true, true, 2, false},
        {"monitoring on, nothing included", true, false, false, 0, false},
        {"monitoring on, one included", true, false, true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setMonitorCloudFolders(c.monitor);
        settings.setDropboxIncluded(c.dropbox);
        settings.setDropboxPath(root());
        settings.setDropboxBusnessIncluded(c.business);
        settings.setDropboxBusinessPath(root() + "/Docs/");
        m2::CloudManager manager(lib_.library);
        EXPECT_EQ(manager.cloudObservers.size(), c.observers);
        EXPECT_EQ(manager.observingCloudFolders(), c.observing);
        for (const auto& observer : manager.cloudObservers) {
            EXPECT_EQ(observer->folderWatcher().state() == m2::FolderWatcher::State::Watching,
                      c.monitor);
            const auto& paths = observer->folderWatcher().watchingPaths();
            ASSERT_TRUE(paths && paths->size() == 1);
            EXPECT_NE(paths->front().back(), '/');
        }
        if (c.observers == 2) {
            // Removing by type drops only that type's observer. Removing a type that has no
            // observer leaves the list as it is.
            manager.removeCloudObserver(CloudType::DropBoxBusiness);
            ASSERT_EQ(manager.cloudObservers.size(), 1U);
            EXPECT_EQ(manager.cloudObservers[0]->cloudType(), CloudType::DropBox);
            manager.removeCloudObserver(CloudType::GoogleDrive);  // none: nothing happens
            EXPECT_EQ(manager.cloudObservers.size(), 1U);
        }
    }
}

// --- providers ----------------------------------------------------------------------------

class AddingAProvider : public CloudManagerTest,
                        public ::testing::WithParamInterface<const char*> {};

// Trailing slashes on the root are stripped, so the rescans that follow add nothing twice.
TEST_P(AddingAProvider, ShowsItsFoldersAndFiles) {
    auto& cloud = *lib_.cloud;
    // The parameter lets the root end in zero, one or two slashes; the provider's cloudPath is
    // stored without them.
    EXPECT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root() + GetParam()));
    // Draining runs the work that adding queued for the main thread.
    lib_.mainQueue->drain();

    EXPECT_EQ(lib_.cloudTree(), kTree);
    EXPECT_EQ(lib_.entries(), sorted(kTreeEntries));
    const auto provider = lib_.library.folderManager.find(CloudType(CloudType::DropBox).id());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->cloudPath, root());
    EXPECT_TRUE(provider->isCloudFolder);
    const auto a = lib_.entryNamed("a.txt");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->cloudFile);
    EXPECT_EQ(a->filePath, root());
    ASSERT_EQ(cloud.cloudObservers.size(), 1U);
    // The single observer reports to this manager.
    EXPECT_EQ(cloud.cloudObservers[0]->delegate(), &cloud);
    EXPECT_TRUE(lib_.outline.consistent());
    EXPECT_TRUE(lib_.table.consistent()) << "no row was inserted after the regrouping";
    // The outline selects its first row.
    EXPECT_EQ(lib_.outline.selectedRow(), 0);

    // Two rescans in a row leave the tree and the list unchanged, so nothing found again is added
    // twice.
    ASSERT_TRUE(lib_.rescan());
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.cloudTree(), kTree);
    EXPECT_EQ(lib_.entries(), sorted(kTreeEntries));
}

INSTANTIATE_TEST_SUITE_P(RootSpellings, AddingAProvider, ::testing::Values("", "/", "//"));

TEST_F(CloudManagerTest, AProviderThatCannotBeListedStaysEmptyAndIsObservedForWhenItComes) {
    auto& cloud = *lib_.cloud;
    // A root that does not exist is still added, as an empty provider node with its own observer,
    // so its contents are picked up once it appears. The tree lists providers in its own order,
    // while the observers stay in the order they were added.
    EXPECT_TRUE(cloud.addCloudProvider(CloudType::GoogleDrive, root() + "/nothing-here"));
    EXPECT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    EXPECT_EQ(lib_.cloudTree()[1], "  Dropbox");
    EXPECT_EQ(lib_.cloudTree().back(), "  Google Drive");
    ASSERT_EQ(cloud.cloudObservers.size(), 2U);
    EXPECT_EQ(cloud.cloudObservers[0]->cloudType(), CloudType::GoogleDrive);
    EXPECT_EQ(lib_.library.folderManager.folders.size(), 2U) << "one cloud root for both";

    // Once the folder exists, a rescan lists what it holds.
    fs::create_directories(root_.path() / "nothing-here/Later");
    writeFile(root_.path() / "nothing-here/Later/l.txt", "l");
    ASSERT_TRUE(lib_.rescan());
    EXPECT_TRUE(contains(lib_.entries(), "Later/l.txt"));
}

TEST_F(CloudManagerTest, DirectoryLinkCyclesEndTheWalk) {
    // Two directory links point back up the tree, one to the root and one to Docs. Neither adds a
    // folder or an entry, so the walk does not loop through them.
    fs::create_symlink(root_.path(), root_.path() / "Docs/Sub/up");
    fs::create_symlink(root_.path() / "Docs", root_.path() / "Docs/Sub/docs-again");
    auto& cloud = *lib_.cloud;
    EXPECT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    EXPECT_EQ(lib_.cloudTree(), kTree);
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.cloudTree(), kTree);
    EXPECT_EQ(lib_.entries(), sorted(kTreeEntries));
}

TEST_F(CloudManagerTest, RemovingAProviderChangesTheModelBeforeTheOutline) {
    auto& cloud = *lib_.cloud;
    TempDir other;
    fs::create_directories(other.path() / "Notes");
    writeFile(other.path() / "i.txt", "i");
    writeFile(other.path() / "Notes/n.txt", "n");
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::iCloud, other.path().string()));
    // The cloud root is expanded, so removing a provider has to update rows that are shown.
    lib_.outline.expandItem(lib_.library.folderManager.getCloudRoot().get());
    const Names iCloudTree{"Cloud", "  iCloud", "    Notes"};
    const Names iCloudEntries{"Notes/n.txt", "iCloud/i.txt"};

    // Removing one provider drops its folders and entries. The outline stays consistent and
    // selects the cloud root, a row that still exists.
    EXPECT_TRUE(cloud.removeCloudProvider(CloudType::DropBox));
    EXPECT_EQ(lib_.cloudTree(), iCloudTree);
    EXPECT_EQ(lib_.entries(), iCloudEntries);
    EXPECT_TRUE(lib_.outline.consistent());
    const auto selected = lib_.outline.itemAtRow(lib_.outline.selectedRow());
    EXPECT_EQ(selected, lib_.library.folderManager.getCloudRoot()) << "a real row is selected";
    ASSERT_EQ(cloud.cloudObservers.size(), 1U);
    EXPECT_EQ(cloud.cloudObservers[0]->cloudType(), CloudType::iCloud);

    // Removing the same type a second time, or updating a type never added, returns false and
    // changes nothing.
    EXPECT_FALSE(cloud.removeCloudProvider(CloudType::DropBox)) << "no longer in the tree";
    EXPECT_FALSE(cloud.updateCloudProvider(CloudType::GoogleDrive, root()));
    EXPECT_EQ(lib_.cloudTree(), iCloudTree);

    // Updating moves the provider to a new root. Notes becomes that root, so its folder row goes
    // and n.txt is listed under the provider's own name; no alert is shown.
    EXPECT_TRUE(cloud.updateCloudProvider(CloudType::iCloud, (other.path() / "Notes").string()));
    EXPECT_EQ(lib_.cloudTree(), (Names{"Cloud", "  iCloud"}));
    EXPECT_EQ(lib_.entries(), (Names{"iCloud/n.txt"}));
    EXPECT_TRUE(lib_.outline.consistent());
    EXPECT_TRUE(lib_.table.consistent());
    EXPECT_TRUE(lib_.alerts->shown().empty());
}

TEST_F(CloudManagerTest, AProviderTheTreeRefusesToDeleteKeepsItsRowAndObserver) {
    // A provider node filed below Home, as a damaged folder-tree file could have it: the
    // tree looks for cloud folders in the cloud subtree only and refuses.
    auto& folders = lib_.library.folderManager;
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::iCloud, root() + "/Docs"));
    // A cloud-flagged node with the provider's id is put first under Home, and an observer is
    // added for it.
    auto stray = std::make_shared<FolderItem>("Dropbox", folders.getRoot()->id, "dropbox",
                                              CloudType(CloudType::DropBox).id(), true, root());
    folders.getRoot()->children.insert(folders.getRoot()->children.begin(), stray);
    lib_.outline.reloadData();
    cloud.addCloudObserver(CloudType::DropBox, root());
    lib_.outline.clearLog();

    // The node is found by its id, but the tree refuses to delete it. One alert is shown, no call
    // starting with "remove" reaches the outline, and the node and both observers stay.
    EXPECT_FALSE(cloud.removeCloudProvider(CloudType::DropBox));
    ASSERT_EQ(lib_.alerts->shown().size(), 1U);
    EXPECT_EQ(lib_.alerts->shown()[0].message, "Could not delete folder");
    for (const auto& call : lib_.outline.log()) {
        EXPECT_EQ(call.rfind("remove", 0), std::string::npos) << call;
    }
    EXPECT_EQ(folders.find(CloudType(CloudType::DropBox).id()), stray);
    EXPECT_EQ(cloud.cloudObservers.size(), 2U);
    EXPECT_TRUE(lib_.outline.consistent());
}

// --- rescan ---------------------------------------------------------------------------------

TEST_F(CloudManagerTest, ARescanBringsTheTreeAndTheLibraryInLineWithTheDisk) {
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    lib_.mainQueue->drain();
    // The table log is cleared so that only the rescan's calls are seen.
    lib_.table.clearLog();

    // The disk gets a new visible file, a new hidden file, a new folder holding a hidden folder,
    // and a subfolder removed together with its file.
    writeFile(root_.path() / "Docs/new.txt", "n");
    writeFile(root_.path() / "Docs/.hidden-new", "h");
    fs::create_directories(root_.path() / "Fresh/.git");
    writeFile(root_.path() / "Fresh/f.txt", "f");
    writeFile(root_.path() / "Fresh/.git/HEAD", "f");
    fs::remove_all(root_.path() / "Docs/Sub");
    ASSERT_TRUE(lib_.rescan());

    EXPECT_EQ(lib_.cloudTree(), (Names{"Cloud", "  Dropbox", "    Docs", "    Fresh"}));
    EXPECT_EQ(lib_.entries(),
              (Names{"Docs/b.txt", "Docs/new.txt", "Dropbox/a.txt", "Fresh/f.txt"}));
    EXPECT_TRUE(lib_.outline.consistent());
    EXPECT_EQ(lib_.mainView.state, CurrentProcess::idel);
    EXPECT_TRUE(lib_.table.log().empty()) << "nothing shown was removed";
    EXPECT_TRUE(lib_.table.consistent());
    // Both files are saved: the library file lists the new file, and the folder-tree file lists
    // the new folder.
    const auto saved = m2::test::readFile(m2::test::written(lib_.docs.base()) / "Morvane.m2l");
    EXPECT_NE(saved.find("new.txt"), std::string::npos);
    EXPECT_NE(m2::test::readFile(m2::test::written(lib_.docs.base()) / "Morvane.m2f").find("Fresh"),
              std::string::npos);
}

TEST_F(CloudManagerTest, HiddenFoldersListedByAnEarlierVersionGoAtTheNextRescan) {
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    const auto docs = lib_.library.folderManager.find(root() + "/Docs");
    ASSERT_TRUE(docs);
    // A hidden folder is added by hand, as an earlier listing could hold it; the next rescan drops
    // it together with its entry.
    cloud.addCloudFolderAndContents(*docs, root() + "/Docs/.hidden", ".hidden");
    lib_.library.fileManager.sortIntoFolders();
    ASSERT_TRUE(contains(lib_.entries(), ".hidden/d.txt"));

    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.cloudTree(), kTree);
    EXPECT_EQ(lib_.entries(), sorted(kTreeEntries));
    EXPECT_TRUE(lib_.outline.consistent());
}

TEST_F(CloudManagerTest, ARescanThatChangedNothingWritesNothing) {
    ASSERT_TRUE(lib_.cloud->addCloudProvider(CloudType::DropBox, root()));
    lib_.mainQueue->drain();
    // Returns a file's inode and its modification time in nanoseconds. An unchanged pair means the
    // file was not rewritten, and a changed pair after a real change shows that the rescan does
    // write.
    const auto identity = [&](const char* name) {
        struct stat info {};
        EXPECT_EQ(::stat((m2::test::written(lib_.docs.base()) / name).c_str(), &info), 0) << name;
        return std::make_pair(info.st_ino,
                              info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1000000000L);
    };
    const auto library = identity("Morvane.m2l");
    const auto tree = identity("Morvane.m2f");
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(identity("Morvane.m2l"), library);
    EXPECT_EQ(identity("Morvane.m2f"), tree);

    writeFile(root_.path() / "Docs/new.txt", "n");
    ASSERT_TRUE(lib_.rescan());
    EXPECT_NE(identity("Morvane.m2l"), library);
}

TEST_F(CloudManagerTest, TheSweepRemovesMissingFilesFromEveryListAndTheyComeBack) {
    auto& files = lib_.library.fileManager;
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    TempDir other;
    writeFile(other.path() / "plain.txt", "p");
    // A file outside the cloud folders, filed under Documents.
    files.addFilesByUrl({(other.path() / "plain.txt").string()}, false,
                        m2::FolderManager::document);
    lib_.mainQueue->drain();
    const auto docs = lib_.library.folderManager.find(root() + "/Docs");
    ASSERT_TRUE(docs);
    files.sortIntoFolders();
    // The view is the cloud root, filtered on "b", so the shown, filtered and per-folder lists all
    // hold an entry to sweep; exactly one entry passes the filter.
    files.shown.setView(m2::CloudType(CloudType::CloudRoot).id());
    files.shown.filter("b");
    lib_.table.reloadData();
    ASSERT_EQ(files.shown.filtered.size(), 1U);
    lib_.table.clearLog();

    // One file inside a provider and one outside it are removed from the disk.
    fs::remove(other.path() / "plain.txt");
    fs::remove(root_.path() / "Docs/b.txt");
    ASSERT_TRUE(lib_.rescan());
    using List = const std::vector<m2::FileItemPtr>*;
    // No list keeps either entry: not the library, the current view, the filtered list nor the
    // Docs folder's list. The table gets a single reload instead of row removals.
    for (const List list :
         std::initializer_list<List>{&files.library.items(), &files.shown.currentView(),
                                     &files.shown.filtered, &files.libraryFolder[docs->id]}) {
        for (const auto& entry : *list) {
            EXPECT_NE(entry->fileName, "b.txt");
            EXPECT_NE(entry->fileName, "plain.txt");
        }
    }
    EXPECT_EQ(lib_.table.log(), Names{"reloadData"});
    EXPECT_TRUE(lib_.table.consistent());

    // Once the file is written back, the next rescan finds it again.
    writeFile(root_.path() / "Docs/b.txt", "back");
    ASSERT_TRUE(lib_.rescan());
    EXPECT_TRUE(contains(lib_.entries(), "Docs/b.txt"));
}

TEST_F(CloudManagerTest, AProviderRootMissingForAMomentLosesNothing) {
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    lib_.entryNamed("b.txt")->favorite = true;
    const Names tree = lib_.cloudTree();
    const Names entries = lib_.entries();

    const fs::path away = root_.path().string() + "-away";
    // With the provider root renamed away, the rescan keeps the tree and the entries as last seen
    // instead of deleting them.
    fs::rename(root_.path(), away);
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.cloudTree(), tree);
    EXPECT_EQ(lib_.entries(), entries);

    fs::rename(away, root_.path());
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.cloudTree(), tree);
    EXPECT_EQ(lib_.entries(), entries) << "nothing added twice";
    // The favourite flag survives the root's absence, so the entry was kept rather than made anew.
    EXPECT_TRUE(lib_.entryNamed("b.txt")->favorite);
}

// With no provider added, the rescan still removes entries whose files are gone, returns to idel
// and saves the library.
TEST_F(CloudManagerTest, ARescanWithoutCloudFoldersStillSweepsAndSaves) {
    auto& files = lib_.library.fileManager;
    TempDir other;
    writeFile(other.path() / "keep.txt", "k");
    writeFile(other.path() / "gone.txt", "g");
    files.addFilesByUrl(
        {(other.path() / "keep.txt").string(), (other.path() / "gone.txt").string()}, false,
        m2::FolderManager::document);
    lib_.mainQueue->drain();
    fs::remove(other.path() / "gone.txt");
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.entries(), Names{"Documents/keep.txt"});
    EXPECT_EQ(lib_.mainView.state, CurrentProcess::idel);
    const auto saved = m2::test::readFile(m2::test::written(lib_.docs.base()) / "Morvane.m2l");
    EXPECT_EQ(saved.find("gone.txt"), std::string::npos);
}

TEST_F(CloudManagerTest, WhatChangedDuringTheScanIsNotAppliedTwiceOrToGoneFolders) {
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    // The second provider's root lies inside the first's, at Docs.
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::iCloud, root() + "/Docs"));
    writeFile(root_.path() / "Docs/new.txt", "n");
    fs::create_directories(root_.path() / "Docs/Fresh");

    // Removed while the scan runs: its planned folder and files have nowhere to go.
    cloud.refreshCloudFolderAndContents();
    EXPECT_TRUE(cloud.removeCloudProvider(CloudType::iCloud));
    ASSERT_TRUE(lib_.finishRescan());
    EXPECT_EQ(lib_.cloudTree(),
              (Names{"Cloud", "  Dropbox", "    Docs", "      Fresh", "      Sub"}));
    EXPECT_EQ(lib_.entries(), (Names{"Docs/b.txt", "Docs/new.txt", "Dropbox/a.txt", "Sub/c.txt"}));
    EXPECT_TRUE(lib_.outline.consistent());
}

// --- what follows the disk --------------------------------------------------------------

// Names filed in the Docs folder's own list, sorted.
Names docsList(const CloudLibrary& lib, const std::string& docsPath) {
    // Finds Docs by its path and lists the names filed under its id. An unknown folder, or a
    // folder with no group, gives an empty list.
    Names names;
    const auto docs = lib.library.folderManager.find(docsPath);
    if (!docs) {
        return names;
    }
    if (const auto group = lib.library.fileManager.libraryFolder.find(docs->id);
        group != lib.library.fileManager.libraryFolder.end()) {
        for (const auto& entry : group->second) {
            names.push_back(entry->fileName);
        }
    }
    return sorted(names);
}

// The batches work with Home shown, whatever folder the file is filed under; a copy that a
// sync client brings back afterwards must show at the next rescan.
TEST_F(CloudManagerTest, AFileBroughtBackAfterAShredAnEncryptionOrADecryptionShows) {
    const fs::path plain = root_.path() / "Docs/b.txt";
    const fs::path sealed = root_.path() / "Docs/b.txt.m2p";
    using Done = std::function<void(m2::LibraryManager&, const m2::FileItemPtr&)>;
    const struct {
        const char* name;
        fs::path before;
        Done done;
        fs::path broughtBack;
    } cases[] = {
        {"shredded", plain,
         [&](m2::LibraryManager& library, const m2::FileItemPtr& entry) {
             // The file is removed from the disk and then deleted from the library.
             fs::remove(plain);
             library.deleteFiles(std::vector<m2::FileItemPtr>{entry});
         },
         plain},
        {"encrypted", plain,
         [&](m2::LibraryManager& library, const m2::FileItemPtr& entry) {
             // The file takes its sealed name and the entry is updated to it, with the encrypted
             // flag set.
             fs::rename(plain, sealed);
             ASSERT_TRUE(library.fileManager.updateItem(*entry, sealed.string(), true));
         },
         plain},
        {"decrypted", sealed,
         [&](m2::LibraryManager& library, const m2::FileItemPtr& entry) {
             fs::rename(sealed, plain);
             ASSERT_TRUE(library.fileManager.updateItem(*entry, plain.string(), false));
         },
         sealed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The disk is reset and a new library is made for each case, so nothing carries over from
        // one case to the next.
        fs::remove(plain);
        fs::remove(sealed);
        writeFile(c.before, "x");
        CloudLibrary lib;
        ASSERT_TRUE(lib.cloud->addCloudProvider(CloudType::DropBox, root()));
        lib.mainQueue->drain();
        // Home is shown while the batch runs.
        lib.library.fileManager.shown.setView(m2::FolderManager::home);
        const auto entry = lib.entryNamed(c.before.filename().string());
        ASSERT_TRUE(entry);
        c.done(lib.library, entry);

        // A copy under the old name appears, as a sync client could bring it back.
        writeFile(c.broughtBack, "back");
        ASSERT_TRUE(lib.rescan());
        // After shredding, only the returned b.txt is on the disk; after encrypting or decrypting,
        // both the plain name and the sealed name are.
        const Names onDisk =
            c.name == std::string("shredded") ? Names{"b.txt"} : Names{"b.txt", "b.txt.m2p"};
        EXPECT_EQ(docsList(lib, root() + "/Docs"), onDisk);
        EXPECT_TRUE(contains(lib.entries(), "Docs/" + c.broughtBack.filename().string()));
        // A second rescan lists the same names, so nothing is added twice.
        ASSERT_TRUE(lib.rescan());
        EXPECT_EQ(docsList(lib, root() + "/Docs"), onDisk) << "nothing added twice";
    }
}

TEST_F(CloudManagerTest, AnEntrysSizeFollowsItsFile) {
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    lib_.mainQueue->drain();
    // A one-byte file shows as convertToFileSize(1).
    ASSERT_EQ(lib_.entryNamed("b.txt")->size, m2::convertToFileSize(1));

    // Each change reaches the manager as the watcher reports it.
    const std::string b = root() + "/Docs/b.txt";
    writeFile(b, std::string(300004, 'x'));
    // The change is reported as a watcher event, and the rescan updates the size and saves it to
    // the library file.
    cloud.cloudFolderDidChange(FileEvent(b, 0x1000, 1));
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.entryNamed("b.txt")->size, m2::convertToFileSize(300004));
    const auto saved = m2::test::readFile(m2::test::written(lib_.docs.base()) / "Morvane.m2l");
    EXPECT_NE(saved.find(m2::convertToFileSize(300004)), std::string::npos);

    // Shrinking the file updates the size as well.
    fs::resize_file(b, 4);
    cloud.cloudFolderDidChange(FileEvent(b, 0x1000, 2));
    ASSERT_TRUE(lib_.rescan());
    EXPECT_EQ(lib_.entryNamed("b.txt")->size, m2::convertToFileSize(4));
}

// A stream that watches nothing by itself and says how many folders the limit left out.
class LimitedStream final : public m2::platform::FileEventStream {
  public:
    // Starts without watching anything and reports as many left-out folders as it was given.
    explicit LimitedStream(std::size_t left) : left_(left) {}
    bool start() override { return true; }
    void stop() override {}
    [[nodiscard]] std::size_t foldersNotWatched() const override { return left_; }

  private:
    std::size_t left_;
};

class LimitedService final : public m2::platform::FileEventService {
  public:
    std::unique_ptr<m2::platform::FileEventStream> createStream(
        const std::vector<std::string>&, m2::platform::FileEventBatchHandler) override {
        // Every stream it makes reports 3 folders past the limit.
        return std::make_unique<LimitedStream>(3);
    }
};

TEST_F(CloudManagerTest, PastTheWatchLimitTheUserIsToldOnceAndEveryCheckRescans) {
    static const auto service = std::make_shared<LimitedService>();
    // install returns the service it replaced, which is put back at the end.
    const auto previous = m2::platform::FileEventService::install(service);
    Settings::instance().setMonitorCloudFolders(true);
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    cloud.startObservers();

    // No change is ever reported, yet each check rescans and finds the new file.
    for (const char* name : {"deep.txt", "deeper.txt"}) {
        writeFile(root_.path() / "Docs/Sub" / name, "d");
        lib_.clock->advance(m2::CloudManager::checkInterval);
        ASSERT_TRUE(cloud.isRefreshing()) << "no change was reported, the check rescans anyway";
        ASSERT_TRUE(lib_.finishRescan());
        EXPECT_TRUE(contains(lib_.entries(), std::string("Sub/") + name));
    }
    // After two checks there is still one alert. Its details begin with the count and name the
    // inotify watch limit setting, and watchingText gives the count with the check interval.
    const auto alerts = lib_.alerts->shown();
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].message, "Some of your cloud folders are not watched");
    const std::string details = alerts[0].informativeText.value_or("");
    EXPECT_EQ(details.rfind("3 folders in your cloud folders could not be watched", 0), 0U);
    EXPECT_NE(details.find("fs.inotify.max_user_watches"), std::string::npos);
    EXPECT_EQ(cloud.watchingText(),
              "Watching your cloud folders. 3 folders looked at every 15 seconds");
    cloud.stopObservers();
    m2::platform::FileEventService::install(previous);
}

// Answers every alert with its first button, running `whileOpen` (once) while it stands, as a
// modal alert runs the main loop.
class AlertThatStaysOpen final : public m2::platform::AlertPresenter {
  public:
    int present(const m2::platform::AlertRequest& request) override {
        messages.push_back(request.message);
        // std::exchange empties whileOpen before running it, so the action runs once even if it
        // leads to another alert.
        if (auto action = std::exchange(whileOpen, {})) {
            action();
        }
        return 0;
    }
    std::vector<std::string> messages;
    std::function<void()> whileOpen;
};

TEST_F(CloudManagerTest, TheWatchLimitAlertHoldsUpNeitherTheRescanNorTheNextChecks) {
    static const auto service = std::make_shared<LimitedService>();
    const auto previous = m2::platform::FileEventService::install(service);
    const auto presenter = std::make_shared<AlertThatStaysOpen>();
    m2::platform::setAlertPresenter(presenter);
    Settings::instance().setMonitorCloudFolders(true);
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    cloud.startObservers();

    writeFile(root_.path() / "Docs/Sub/first.txt", "f");
    lib_.clock->advance(m2::CloudManager::checkInterval);
    // Right after the check the rescan is running and no alert has been presented yet: the alert
    // waits on the main queue.
    EXPECT_TRUE(presenter->messages.empty()) << "the alert stood before the check's rescan";
    EXPECT_TRUE(cloud.isRefreshing());

    bool firstShown = false;
    bool laterShown = false;
    // While the alert stands, the first rescan is finished and a later change is picked up by
    // another check, so neither waits for the answer.
    presenter->whileOpen = [&] {
        firstShown = lib_.finishRescan() && contains(lib_.entries(), "Sub/first.txt");
        writeFile(root_.path() / "Docs/Sub/later.txt", "l");
        lib_.clock->advance(m2::CloudManager::checkInterval);
        laterShown = lib_.finishRescan() && contains(lib_.entries(), "Sub/later.txt");
    };
    // Draining the main queue presents the alert, which runs the action.
    lib_.mainQueue->drain();
    ASSERT_EQ(presenter->messages, Names{"Some of your cloud folders are not watched"});
    EXPECT_TRUE(firstShown) << "the check's own rescan waited for the alert";
    EXPECT_TRUE(laterShown) << "a change made while the alert stood did not show";
    cloud.stopObservers();
    m2::platform::setAlertPresenter(nullptr);
    m2::platform::FileEventService::install(previous);
}

// A stream whose thread the test ends, as an error would; it starts again only when allowed.
class EndingStream final : public m2::platform::FileEventStream {
  public:
    // The ended flag is shared with the service so the test can end the stream from outside. start
    // succeeds only when the stream is startable.
    EndingStream(std::shared_ptr<bool> ended, bool startable)
        : ended_(std::move(ended)), startable_(startable) {}
    bool start() override { return startable_; }
    void stop() override {}
    [[nodiscard]] bool hasEnded() const override { return *ended_; }

  private:
    std::shared_ptr<bool> ended_;
    bool startable_;
};

class EndingService final : public m2::platform::FileEventService {
  public:
    std::unique_ptr<m2::platform::FileEventStream> createStream(
        const std::vector<std::string>&, m2::platform::FileEventBatchHandler) override {
        // Each stream gets a new ended flag that the service keeps for the test. The first stream
        // always starts; later ones start only while startsAgain is set.
        ended = std::make_shared<bool>(false);
        ++made;
        return std::make_unique<EndingStream>(ended, made == 1 || startsAgain);
    }
    std::shared_ptr<bool> ended;
    int made = 0;
    bool startsAgain = true;
};

TEST_F(CloudManagerTest, AWatchThatEndedIsNoticedByTheNextCheck) {
    static const auto service = std::make_shared<EndingService>();
    const auto previous = m2::platform::FileEventService::install(service);
    Settings::instance().setMonitorCloudFolders(true);
    auto& cloud = *lib_.cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root()));
    cloud.startObservers();
    // Applies the rescan that adding the provider started, so the loop below begins with nothing
    // pending.
    ASSERT_TRUE(lib_.finishRescan());
    ASSERT_EQ(cloud.watchingText(), "Watching your cloud folders");

    // The first time the folder can be watched again; the second time it cannot.
    const struct {
        const char* name;
        bool startsAgain;
        std::string textAfter;
    } steps[] = {
        {"watched again", true, "Watching your cloud folders"},
        {"cannot be watched again", false, "Not watching Dropbox: looked at every 15 seconds"},
    };
    int made = service->made;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        service->startsAgain = step.startsAgain;
        *service->ended = true;
        const std::string name = std::string("unseen-") + (step.startsAgain ? "1" : "2") + ".txt";
        writeFile(root_.path() / "Docs" / name, "u");  // no stream reports it
        lib_.clock->advance(m2::CloudManager::checkInterval);
        EXPECT_EQ(service->made, ++made) << "the check did not watch again";
        EXPECT_EQ(cloud.watchingText(), step.textAfter);
        EXPECT_TRUE(cloud.isRefreshing()) << "what the ended watch missed is not looked at";
        ASSERT_TRUE(lib_.finishRescan());
        EXPECT_TRUE(contains(lib_.entries(), "Docs/" + name));
    }
    cloud.stopObservers();
    m2::platform::FileEventService::install(previous);
}

// The text is empty when nothing is included or monitoring is off. When a provider's folder is
// missing, the text names the provider being watched and says the other is shown as last seen.
TEST_F(CloudManagerTest, TheWatchingTextSaysWhichFoldersAreWatched) {
    Settings& settings = Settings::instance();
    const struct {
        const char* name;
        bool monitor;
        bool dropbox;
        bool driveThere;
        std::string text;
    } cases[] = {
        {"nothing included", true, false, false, ""},
        {"monitoring off", false, true, true, ""},
        {"all there", true, true, true, "Watching your cloud folders"},
        {"one missing", true, true, false,
         "Watching Dropbox. Google Drive folder is missing: shown as last seen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setMonitorCloudFolders(c.monitor);
        settings.setDropboxIncluded(c.dropbox);
        settings.setDropboxPath(root());
        // Both providers' included flags follow the dropbox column. The second provider's path is
        // Docs, or a folder that does not exist.
        settings.setGoogleDriveIncluded(c.dropbox);
        settings.setGoogleDrivePath(root() + (c.driveThere ? "/Docs" : "/not-yet"));
        m2::CloudManager manager(lib_.library);
        EXPECT_EQ(manager.watchingText(), c.text);
    }
    // Settings is shared, so both providers are turned back off for the tests that follow.
    settings.setDropboxIncluded(false);
    settings.setGoogleDriveIncluded(false);
}

}  // namespace
