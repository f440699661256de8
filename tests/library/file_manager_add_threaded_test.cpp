/*
 * Checks how FileManager adds files from disk paths to its library, over a real temporary tree
 * that holds system names, a link to a file and a link that loops back to the tree. addFilesByUrl
 * is checked as soon as it returns. Adds through addFilesFromFinder and addFilesInBackground run a
 * worker first, and the test runs the main queue's work itself with runOne or drain. Applying an
 * add inserts rows into the table inside begin/end groups, reports the count through the
 * completion and the progress calls, and queues a save of the library file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/library/FileManager.h"
#include "app/library/FileReader.h"
#include "app/library/MainViewServices.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/Workspace.h"
#include "support/LibraryTesting.h"
#include "support/MemoryTableView.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::FileItemPtr;
using m2::FileManager;
using m2::test::namesOf;
using Names = std::vector<std::string>;

namespace {

// A list model showing folder "U" in an in-memory table, over a real folder tree:
//   tree/.DS_Store  tree/.git/config  tree/Icon\r  tree/a.txt (1500 bytes)
//   tree/filelink -> a.txt (left out)  tree/loop -> tree  tree/sub/{b.m2p, notes.M2P,
//   report.m2p.txt}
class AddingFiles : public testing::Test, protected m2::test::LibraryHarness {
  protected:
    m2::test::TempDir dir;
    fs::path tree = dir / "tree";
    FileManager model;
    // Built from model, so model must stay declared above it, because members are constructed in
    // declaration order.
    m2::LibraryTableSource source{model};
    m2::test::MemoryTableView table;
    // One value per completion call: the number of entries that add reported as added.
    std::vector<int> completions;

    void SetUp() override {
        // The tree also holds names the add must leave out. .DS_Store and "Icon\r" are absent from
        // treeNames while .git/config is kept. filelink links to a file and is not listed. loop
        // points back at tree, so a walk that followed directory links would never end.
        fs::create_directories(tree / ".git");
        fs::create_directories(tree / "sub");
        m2::test::writeFile(tree / ".DS_Store", "x");
        m2::test::writeFile(tree / ".git/config", "x");
        m2::test::writeFile(tree / "Icon\r", "");
        m2::test::writeFile(tree / "a.txt", std::string(1500, 'a'));
        fs::create_symlink("a.txt", tree / "filelink");
        fs::create_symlink(tree, tree / "loop");
        for (const auto* name : {"b.m2p", "notes.M2P", "report.m2p.txt"}) {
            m2::test::writeFile(tree / "sub" / name, "x");
        }
        // The model sends its row edits to this table, and show() reloads it, so the table starts
        // out matching folder "U" and consistent() can judge later edits against it.
        model.tableView = &table;
        table.setDataSource(&source);
        show("U");
    }
    void show(const std::string& id) {
        model.shown.setView(id);
        table.reloadData();
    }
    FileManager::AddCompletion recordCompletion() {
        // Captures this, so the callback writes into this fixture's completions.
        return [this](int added) { completions.push_back(added); };
    }
    // Passes only if the worker left exactly one piece of work on the main queue; that work is not
    // run here.
    void waitForWorker() { ASSERT_EQ(m2::test::waitForMainQueueWork(mainQueue.queue()), 1u); }
    // The order every test expects new tree entries in: config from .git, then a.txt, then the
    // three files of sub.
    static inline const Names treeNames{"config", "a.txt", "b.m2p", "notes.M2P", "report.m2p.txt"};
};

TEST_F(AddingFiles, AFolderTreeBecomesEntriesWithoutSystemNamesOrLinks) {
    // The entries are in place once addFilesByUrl returns; this test runs no queue.
    model.addFilesByUrl({tree.string()}, false, "U", recordCompletion());
    EXPECT_EQ(namesOf(model.library), treeNames);
    EXPECT_EQ(table.columnTexts("fileName"), treeNames);
    EXPECT_TRUE(table.consistent());
    // Encrypted follows the name's ending without regard to case: b.m2p and notes.M2P count as
    // encrypted, while report.m2p.txt ends in .txt and does not.
    const struct {
        std::string dir;
        bool encrypted;
    } expected[] = {{(tree / ".git").string(), false},
                    {tree.string(), false},
                    {(tree / "sub").string(), true},
                    {(tree / "sub").string(), false},
                    {(tree / "sub").string(), true}};
    for (std::size_t i = 0; i < model.library.size(); ++i) {
        const auto& e = *model.library[i];
        EXPECT_EQ(e.filePath, expected[i].dir) << e.fileName;
        EXPECT_EQ(e.encrypted, expected[i].encrypted) << e.fileName;
        EXPECT_EQ(e.folder, "U");
        EXPECT_FALSE(e.favorite);
        EXPECT_FALSE(e.cloudFile);
        EXPECT_EQ(e.absolutePath, m2::platform::fileUrlText(e.filePath + "/" + e.fileName));
    }
    // Only a.txt has a known byte count (1500); its size holds the text convertToFileSize gives
    // for that count.
    EXPECT_EQ(model.library[1]->size, m2::convertToFileSize(1500));
    EXPECT_EQ(completions, std::vector<int>{5});
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"status", "stop"}));
    EXPECT_TRUE(alerts->shown().empty());
    // The library file on disk holds the same five entries in the same order.
    const auto saved = m2::test::savedLibrary();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(namesOf(*saved), treeNames);
}

TEST_F(AddingFiles, DuplicatesAreRefusedAndSummedUpWithoutASave) {
    // .DS_Store is dropped without an alert; only a.txt joins here.
    model.addFilesByUrl({(tree / "a.txt").string(), (tree / ".DS_Store").string()}, false, "U");
    // Deleting the saved file before each later add lets the exists check show whether that add
    // saved anything.
    fs::remove(m2::FileReader::location());
    // a.txt is now a duplicate and the three files of sub are new. One alert sums up the refusals,
    // in the singular because the count is 1.
    model.addFilesByUrl({(tree / "a.txt").string(), (tree / "sub").string()}, false, "U");
    EXPECT_EQ(namesOf(model.library), (Names{"a.txt", "b.m2p", "notes.M2P", "report.m2p.txt"}));
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "file could not be added to your library.");
    EXPECT_EQ(shown[0].informativeText, "1 file are already included within your library");
    EXPECT_TRUE(fs::exists(m2::test::written(m2::FileReader::location())));  // three were added

    fs::remove(m2::FileReader::location());
    // The whole tree again: config is the only new entry and the other four are duplicates, so the
    // alert uses the plural wording and a save is written.
    model.addFilesByUrl({tree.string()}, true, "U");
    EXPECT_EQ(alerts->shown().back().message, "files could not be added to your library.");
    EXPECT_EQ(alerts->shown().back().informativeText,
              "4 files are already included within your library");
    EXPECT_EQ(model.library.size(), 5u);  // config was new
    EXPECT_TRUE(fs::exists(m2::test::written(m2::FileReader::location())));

    fs::remove(m2::FileReader::location());
    // Every tree entry is now a duplicate. The alert still comes, but nothing was added, so no
    // save is written.
    model.addFilesByUrl({tree.string()}, true, "U");
    EXPECT_EQ(alerts->shown().back().informativeText,
              "5 files are already included within your library");
    EXPECT_FALSE(fs::exists(
        m2::test::written(m2::FileReader::location())));  // nothing added, nothing written
    EXPECT_TRUE(table.consistent());
}

TEST_F(AddingFiles, RelativePathsAreRecordedAbsolute) {
    const fs::path previous = fs::current_path();
    // Relative paths resolve against the working directory at the time of the call. It is restored
    // before any assertion can end the test early.
    fs::current_path(tree);
    model.addFilesByUrl({"a.txt", "sub"}, false, "U");
    fs::current_path(previous);
    ASSERT_EQ(namesOf(model.library), (Names{"a.txt", "b.m2p", "notes.M2P", "report.m2p.txt"}));
    // Stored paths equal the canonical form of tree, with any links in the temporary folder's path
    // resolved.
    EXPECT_EQ(model.library[0]->filePath, fs::canonical(tree).string());
    EXPECT_EQ(model.library[1]->filePath, (fs::canonical(tree) / "sub").string());
    const auto saved = m2::test::savedLibrary();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 4u);
}

TEST_F(AddingFiles, ThePanelChoosesFilesOrFoldersWithItsSettings) {
    // The two queued cancels answer the two panels in turn.
    panel->queueCancel();
    panel->queueCancel();
    // false asks for files and true for a folder. That choice sets the prompt and what the panel
    // lets the user pick.
    model.addFilesFromFinder(false, "U", recordCompletion());
    model.addFilesFromFinder(true, "U", recordCompletion());
    const auto& shown = panel->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].prompt, "Add file(s)");
    EXPECT_TRUE(shown[0].canChooseFiles);
    EXPECT_FALSE(shown[0].canChooseDirectories);
    EXPECT_EQ(shown[1].prompt, "Add folder");
    EXPECT_FALSE(shown[1].canChooseFiles);
    EXPECT_TRUE(shown[1].canChooseDirectories);
    for (const auto& options : shown) {
        EXPECT_TRUE(options.showsResizeIndicator);
        EXPECT_TRUE(options.showsHiddenFiles);
        EXPECT_TRUE(options.allowsMultipleSelection);
    }
    // Cancelling adds nothing, saves nothing and ends the progress display.
    mainQueue->drain();
    EXPECT_TRUE(model.library.empty());
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"stop", "stop"}));
    EXPECT_FALSE(fs::exists(m2::test::written(m2::FileReader::location())));
    EXPECT_EQ(table.updateDepth(), 0);
}

TEST_F(AddingFiles, TheWorkerOnlyReadsAndTheMainQueueAppliesInOneStep) {
    panel->queueChoice({tree.string()});
    model.addFilesFromFinder(true, "U", recordCompletion());
    waitForWorker();
    // Nothing has changed yet: the lists belong to the main thread.
    EXPECT_TRUE(model.library.empty());
    EXPECT_FALSE(fs::exists(m2::test::written(m2::FileReader::location())));
    table.clearLog();

    // Exactly two blocks: the add's single step for all five entries, then the save it queues.
    EXPECT_EQ(mainQueue->drain(), 2u);  // the add's step, then the save's
    EXPECT_EQ(namesOf(model.shown.currentView()), treeNames);
    // All five rows arrive in one insert inside one begin/end pair.
    EXPECT_EQ(table.log(), (std::vector<std::string>{"begin", "insert 0,1,2,3,4", "end"}));
    EXPECT_TRUE(table.consistent());
    EXPECT_EQ(completions, std::vector<int>{5});
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"status", "stop"}));
    EXPECT_TRUE(fs::exists(m2::test::written(m2::FileReader::location())));
}

// A walk that throws (memory runs out) still ends the add: nothing joins, the progress
// stops, the completion runs and the user is told why.
TEST_F(AddingFiles, AWalkThatThrowsStillEndsTheAdd) {
    // The hook runs as each background job starts, so throwing for the "Adding files" job makes
    // the walk itself fail. It is cleared before the queue runs so that no later job is affected.
    m2::platform::BackgroundJob::setStartHook([](const std::string& name) {
        if (name == "Adding files") {
            throw std::bad_alloc();
        }
    });
    model.addFilesInBackground({tree.string()}, "U", recordCompletion());
    waitForWorker();
    m2::platform::BackgroundJob::setStartHook(nullptr);
    mainQueue->drain();
    EXPECT_TRUE(model.library.empty());
    // A failed add still calls the completion once, with 0. The alert's text carries the
    // exception's own what() text.
    EXPECT_EQ(completions, std::vector<int>{0});
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"status", "stop"}));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].message, "Could not add the files to your library");
    EXPECT_NE(alerts->shown()[0].informativeText.value_or("").find(std::bad_alloc().what()),
              std::string::npos);
}

TEST_F(AddingFiles, AFolderChangeDuringTheAddShowsTheNewFolderAgain) {
    // Pushed straight into library without sortIntoFolders, as an entry of folder "OTHER" for the
    // view to switch to.
    model.library.push_back(std::make_shared<m2::FileItem>("file:///o", "other.txt", "OTHER", false,
                                                           false, "/o", false));
    panel->queueChoice({(tree / "sub").string()});
    model.addFilesFromFinder(true, "U", recordCompletion());
    waitForWorker();
    // The user switches folder after the walk but before its result is applied.
    show("OTHER");
    table.clearLog();

    // Applying the add while "OTHER" is shown puts the entries into the library but only reloads
    // the table; they appear once "U" is shown again.
    mainQueue->drain();
    EXPECT_EQ(namesOf(model.library), (Names{"other.txt", "b.m2p", "notes.M2P", "report.m2p.txt"}));
    EXPECT_EQ(table.columnTexts("fileName"), Names{"other.txt"});
    EXPECT_EQ(table.log(), std::vector<std::string>{"reloadData"});
    EXPECT_TRUE(table.consistent());
    show("U");
    EXPECT_EQ(table.columnTexts("fileName"), (Names{"b.m2p", "notes.M2P", "report.m2p.txt"}));
}

TEST_F(AddingFiles, ASearchDuringTheAddIsAppliedToTheNewEntries) {
    panel->queueChoice({(tree / "sub").string()});
    model.addFilesFromFinder(true, "U", recordCompletion());
    // The search starts before the result is applied. All three new names contain "m2p" (notes.M2P
    // too, as matching ignores case), so all of them join the filtered rows.
    model.shown.filter("m2p");
    table.reloadData();
    waitForWorker();
    mainQueue->drain();
    EXPECT_EQ(table.columnTexts("fileName"), (Names{"b.m2p", "notes.M2P", "report.m2p.txt"}));
    EXPECT_TRUE(table.consistent());
    // Clearing the filter shows the same three names, because they are the only entries of folder
    // "U".
    model.shown.filter("");
    table.reloadData();
    EXPECT_EQ(table.columnTexts("fileName"), (Names{"b.m2p", "notes.M2P", "report.m2p.txt"}));
}

TEST_F(AddingFiles, ARenamedOrRemovedEntryNoLongerHoldsItsOldPlace) {
    model.addFilesByUrl({(tree / "a.txt").string(), (tree / "sub/b.m2p").string()}, false, "U");
    ASSERT_EQ(model.library.size(), 2u);
    // An encryption renamed the first; the second was taken out of the library.
    ASSERT_TRUE(model.updateItem(*model.library[0], (tree / "a.txt.m2p").string(), true));
    ASSERT_TRUE(model.deleteItems({1}));
    table.reloadData();

    // Duplicates are judged against the entries' current names: a.txt and b.m2p are added again,
    // and only a.txt.m2p is refused.
    model.addFilesByUrl(
        {(tree / "a.txt").string(), (tree / "a.txt.m2p").string(), (tree / "sub/b.m2p").string()},
        false, "U");
    EXPECT_EQ(namesOf(model.library), (Names{"a.txt.m2p", "a.txt", "b.m2p"}));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].informativeText,
              "1 file are already included within your library");
}

TEST_F(AddingFiles, ALargeAddJoinsInStepsAndEndsOnce) {
    // An addSlice of 2 makes the main queue join new entries two at a time, with each step posting
    // the next.
    model.addSlice = 2;
    model.library.push_back(std::make_shared<m2::FileItem>("file:///o", "other.txt", "OTHER", false,
                                                           false, "/o", false));
    // The same file twice in one choice: the second is a duplicate of the first.
    panel->queueChoice({tree.string(), (tree / "a.txt").string()});
    model.addFilesFromFinder(true, "U", recordCompletion());
    waitForWorker();
    table.clearLog();

    // Six candidates, five of them new. The steps join config and a.txt, then b.m2p and notes.M2P,
    // then report.m2p.txt; the second a.txt counts once as a duplicate.
    ASSERT_TRUE(mainQueue->runOne());
    EXPECT_EQ(namesOf(model.shown.currentView()), (Names{"config", "a.txt"}));
    EXPECT_EQ(table.log(), (std::vector<std::string>{"begin", "insert 0,1", "end"}));
    EXPECT_TRUE(table.consistent());
    // Not done: no count, status, save or summary yet, and the rest waits its turn.
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(mainView.calls.empty());
    EXPECT_FALSE(fs::exists(m2::test::written(m2::FileReader::location())));
    // Only the next step waits; this step queues it rather than all steps being queued at once.
    EXPECT_EQ(mainQueue->pending(), 1u);

    ASSERT_TRUE(mainQueue->runOne());
    EXPECT_EQ(table.columnTexts("fileName"), (Names{"config", "a.txt", "b.m2p", "notes.M2P"}));
    // The user shows another folder before the rest has joined.
    show("OTHER");
    table.clearLog();
    // The last step lands while "OTHER" is shown, so the table only reloads. The count, status,
    // save and summary come once, after it.
    EXPECT_EQ(mainQueue->drain(), 2u);  // the last step, then the save's
    EXPECT_EQ(table.columnTexts("fileName"), Names{"other.txt"});
    EXPECT_EQ(table.log(), std::vector<std::string>{"reloadData"});
    EXPECT_EQ(completions, std::vector<int>{5});
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"status", "stop"}));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].informativeText,
              "1 file are already included within your library");
    const auto saved = m2::test::savedLibrary();
    ASSERT_TRUE(saved.has_value());
    // Six entries are saved: other.txt plus the five new ones.
    EXPECT_EQ(saved->size(), 6u);
    show("U");
    EXPECT_EQ(table.columnTexts("fileName"), treeNames);
}

}  // namespace
