/*
 * Exercises LibraryManager against in-memory outline and table views, a recording workspace, and
 * the harness's alerts, open panel, main-view call log and main queue. The Library fixture builds
 * Work/Sub/Deep and Play under Home and files five real files among them. It wires SelectingSource
 * so that clicking an outline row makes that folder current and refills the table. Tests drive
 * folder and entry deletes, panel and drop adds, and opening, then check the library list, folder
 * counts, view logs, alerts and which catalogue files were written. Adds are read on a worker, so
 * those tests wait for the one posted main-queue job and drain it before checking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/library/FileReader.h"
#include "app/library/FolderReader.h"
#include "app/library/LibraryManager.h"
#include "app/library/MainViewServices.h"
#include "platform/Dispatch.h"
#include "support/FolderTreeHarness.h"
#include "support/LibraryTesting.h"
#include "support/MemoryOutlineView.h"
#include "support/MemoryTableView.h"
#include "support/RecordingWorkspace.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::FileItem;
using m2::FileItemPtr;
using m2::FolderItem;
using m2::FolderItemPtr;
using m2::FolderManager;
using m2::LibraryManager;
using m2::test::namesOf;
using Names = std::vector<std::string>;

namespace {

// The folder outline's selection handler of the main view: the selected folder becomes
// current and is shown.
class SelectingSource final : public m2::FolderOutlineSource {
  public:
    // Holds references only, so the library and table must outlive the source; the fixture
    // declares both before it.
    SelectingSource(LibraryManager& library, m2::platform::TableView& table)
        : FolderOutlineSource(library.folderManager), library_(library), table_(table) {}
    // Does nothing when no folder is selected, which leaves the current folder and the table's
    // rows as they were.
    void selectionDidChange() override {
        if (const FolderItemPtr folder = library_.folderManager.getSelectedFolder(true)) {
            library_.folderManager.setCurrent(folder);
            // The shown list must be switched to the new folder's id before the reload, or the
            // table would redraw the previous folder's entries.
            library_.fileManager.shown.setView(folder->id);
            table_.reloadData();
        }
    }

  private:
    LibraryManager& library_;
    m2::platform::TableView& table_;
};

// The library with its outline and table in memory, over a scratch Documents folder, with
// the default tree plus   Home/Work/Sub/Deep   and   Home/Play   and entries filed under them.
class Library : public testing::Test, protected m2::test::LibraryHarness {
  protected:
    // Records what openSelectedFile asks the platform to open, without opening anything.
    m2::test::ScopedRecordingWorkspace workspace;
    // Scratch directory holding the real files that the entries' URLs point at.
    m2::test::TempDir dir;
    LibraryManager library;
    m2::test::MemoryOutlineView outline;
    m2::test::MemoryTableView table;
    // Initialised after library and table, because members are built in declaration order and this
    // binds to both.
    SelectingSource folderSource{library, table};
    m2::LibraryTableSource tableSource{library.fileManager};
    // Set in SetUp and kept so that tests can select these folders and check their counts.
    FolderItemPtr work, sub, deep, play;

    // Data sources are attached before setupViews, and the folders are added before the outline
    // reloads so that they have rows. Expanding Work, Sub and Deep makes every added folder a row
    // that select() can click.
    void SetUp() override {
        outline.setDataSource(&folderSource);
        table.setDataSource(&tableSource);
        library.setupViews(&outline, &table);
        work = addFolder("Work", home());
        sub = addFolder("Sub", work);
        deep = addFolder("Deep", sub);
        play = addFolder("Play", home());
        outline.reloadData();
        library.folderManager.resumeState();
        for (const auto& folder : {work, sub, deep}) {
            outline.expandItem(folder.get());
        }
        // Library order is w1, s1, d1, p1, w2, with Work holding w1 and w2. Tests index library[0]
        // as w1 and library[4] as w2.
        fill({file("w1", work), file("s1", sub), file("d1", deep), file("p1", play),
              file("w2", work)});
        // With Home selected, all five entries are shown, in library order.
        select(home());
    }

    FolderItemPtr home() const { return library.folderManager.getRoot(); }
    // Tests expect Home's first two children to be refused like Home itself.
    FolderItemPtr special(std::size_t i) const { return home()->children.at(i); }
    FolderItemPtr addFolder(const std::string& label, const FolderItemPtr& parent) {
        return m2::test::addFolderUnder(library.folderManager, parent, label);
    }
    // An entry for a real file in the scratch folder.
    FileItemPtr file(const std::string& name, const FolderItemPtr& folder, bool cloud = false) {
        m2::test::writeFile(dir / name, name);
        return std::make_shared<FileItem>("file://" + (dir / name).string(), name, folder->id,
                                          false, false, dir.path().string(), cloud);
    }
    void fill(std::vector<FileItemPtr> items) {
        // Replaces the whole library. sortIntoFolders then regroups the entries by folder id, so
        // the per-folder groups stop holding the old entries.
        library.fileManager.library = std::move(items);
        library.fileManager.sortIntoFolders();
    }
    void select(const FolderItemPtr& folder) {
        // Clicks the row the folder manager gives for the folder, which goes through
        // SelectingSource. The assertion ends only this helper on failure, not the calling test.
        outline.clickRow(library.folderManager.currentIndexOf(*folder, true));
        ASSERT_EQ(library.folderManager.current, folder);
    }
    // The file-name column as the table shows it, in row order.
    Names shown() const { return table.columnTexts("fileName"); }
    fs::path libraryFile() const { return docs.base() / "Morvane.m2l"; }
    fs::path treeFile() const { return docs.base() / "Morvane.m2f"; }
    void removeCatalogueFiles() const {
        // Tests that check nothing was saved remove these first, so only their own calls can write
        // them.
        fs::remove(libraryFile());
        fs::remove(treeFile());
    }
    std::vector<std::string> alertMessages() const {
        std::vector<std::string> messages;
        for (const auto& shown : alerts->shown()) {
            messages.push_back(shown.message);
        }
        return messages;
    }
};

TEST_F(Library, DeletingAFolderIsRefusedOrConfirmed) {
    // Row -1 clears the outline selection; deleting then shows no alert at all.
    outline.clickRow(-1);
    library.deleteLibraryFolder();  // nothing selected: nothing said
    EXPECT_TRUE(alerts->shown().empty());

    // Home and its first two children are each refused, with the same message.
    for (const auto& fixed : {home(), special(0), special(1)}) {
        select(fixed);
        library.deleteLibraryFolder();
        EXPECT_EQ(alerts->shown().back().message, "You can not delete this folder");
    }
    select(work);
    // Answer index 1 is the second button, "No" in the button list checked below.
    alerts->queueAnswer(1);  // "No"
    library.deleteLibraryFolder();
    const auto asked = alerts->shown().back();
    EXPECT_EQ(asked.message, "Are you sure you would like to delete the selected folder?");
    EXPECT_EQ(asked.informativeText,
              "All sub-folders and associated files will also be deleted from your library");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Yes", "No"}));
    // Declining keeps the folder, all five entries and the unwritten library file.
    EXPECT_EQ(library.folderManager.find(work->id), work);
    EXPECT_EQ(library.fileManager.library.size(), 5u);
    EXPECT_FALSE(fs::exists(m2::test::written(libraryFile())));
}

TEST_F(Library, DeletingAFolderTakesItsSubFoldersAndTheirEntriesButNoFile) {
    select(work);
    // Work's row, remembered to check where the selection lands after the delete.
    const int row = outline.selectedRow();
    alerts->queueAnswer(0);  // "Yes"
    // Answer 0, "Yes", removes Work with Sub and Deep beneath it, along with w1, w2, s1 and d1.
    library.deleteLibraryFolder();
    for (const auto& gone : {work, sub, deep}) {
        EXPECT_EQ(library.folderManager.find(gone->id), nullptr) << gone->label;
    }
    EXPECT_EQ(library.folderManager.find(play->id), play);
    EXPECT_EQ(namesOf(library.fileManager.library), Names{"p1"});
    EXPECT_TRUE(outline.consistent());
    // The selection moves to the row just above the deleted folder.
    EXPECT_EQ(outline.selectedRow(), row - 1);
    EXPECT_TRUE(table.consistent());
    // Only library entries go; the files on disk stay.
    for (const auto* name : {"w1", "s1", "d1", "w2"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    const auto saved = m2::test::savedLibrary();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(namesOf(*saved), Names{"p1"});
    const auto tree = m2::test::savedTree();
    ASSERT_TRUE(tree.has_value());
    std::vector<FolderItemPtr> all;
    // Collects every folder beneath the saved tree's first root, to show that the saved tree has
    // no trace of the deleted subtree.
    library.folderManager.getAllChildren(*tree->front(), all);
    for (const auto& folder : all) {
        EXPECT_NE(folder->label, "Sub");
    }
}

TEST_F(Library, DeleteGivenFilesSkipsUnknownEntriesAndSaves) {
    select(work);
    // An entry with a real file that was never put in the library, so deleteFiles has nothing to
    // remove for it.
    const FileItemPtr stranger = file("x", work);
    library.deleteFiles({library.fileManager.library[0], stranger});
    // Only w1 goes. Work's list keeps w2, and w1's file stays on disk.
    EXPECT_EQ(namesOf(library.fileManager.library), (Names{"s1", "d1", "p1", "w2"}));
    EXPECT_EQ(shown(), Names{"w2"});
    EXPECT_TRUE(table.consistent());
    EXPECT_TRUE(fs::exists(m2::test::written(libraryFile())));
    EXPECT_TRUE(fs::exists(dir / "w1"));
}

TEST_F(Library, DeleteGivenFilesRemovesEachRowWhereItStandsAtItsTurn) {
    const auto& all = library.fileManager.library;
    ASSERT_EQ(shown(), (Names{"w1", "s1", "d1", "p1", "w2"}));
    table.clearLog();
    // Each removal uses the row where the entry stands at that moment. With rows w1 s1 d1 p1 w2,
    // w2 goes from row 4, then w1 from row 0, leaving s1 d1 p1, so d1 goes from row 1.
    library.deleteFiles({all[4], all[0], all[2]});  // w2, w1, d1
    EXPECT_EQ(table.log(), (std::vector<std::string>{"remove 4", "remove 0", "remove 1"}));
    EXPECT_EQ(shown(), (Names{"s1", "p1"}));
    EXPECT_TRUE(table.consistent());
    EXPECT_EQ(namesOf(library.fileManager.library), (Names{"s1", "p1"}));
}

TEST_F(Library, DeleteGivenFilesWhileFilteredRemovesTheirShownRows) {
    select(work);
    // Only w2 contains "2" among Work's w1 and w2, so it is the one shown row.
    library.fileManager.shown.filter("2");
    table.reloadData();
    library.deleteFiles({library.fileManager.library[4]});  // w2, shown at row 0
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(table.consistent());
    // currentView is Work's unfiltered list, which still holds w1.
    EXPECT_EQ(namesOf(library.fileManager.shown.currentView()), Names{"w1"});
}

TEST_F(Library, RemovingSelectedEntriesOfAnOrdinaryFolderWhileFiltered) {
    select(work);
    library.fileManager.shown.filter("w2");
    table.reloadData();
    table.selectRowIndexes({0}, false);
    // With no argument, deleteFiles takes the table's selected rows: here row 0, w2 under the
    // filter.
    library.deleteFiles();
    EXPECT_EQ(namesOf(library.fileManager.library), (Names{"w1", "s1", "d1", "p1"}));
    EXPECT_EQ(work->itemCount, 1);
    EXPECT_TRUE(table.consistent());
    EXPECT_TRUE(fs::exists(m2::test::written(libraryFile())));
    EXPECT_TRUE(fs::exists(dir / "w2"));
}

TEST_F(Library, RemovingFromASpecialFolderUpdatesTheOwnersCounts) {
    // A cloud entry filed in Play, which Home's list leaves out.
    const FileItemPtr cloud = file("c1", play, true);
    library.fileManager.library.push_back(cloud);
    library.fileManager.sortIntoFolders();
    for (const auto& folder : {work, play}) {
        // Counts set to 99 so that the checks below show they are recounted from what is filed,
        // rather than decremented.
        folder->itemCount = 99;
    }
    select(home());
    ASSERT_EQ(shown(), (Names{"w1", "s1", "d1", "p1", "w2"}));  // the cloud entry is not shown
    // Rows 0 and 3 of Home's list are w1 and p1.
    table.selectRowIndexes({0, 3}, false);                      // w1 and p1
    outline.clearLog();
    library.deleteFiles();
    EXPECT_EQ(namesOf(library.fileManager.library), (Names{"s1", "d1", "w2", "c1"}));
    EXPECT_EQ(work->itemCount, 1);
    EXPECT_EQ(play->itemCount, 1);  // c1 is still filed there
    const auto workRow = library.folderManager.currentIndexOf(*work, true);
    const auto playRow = library.folderManager.currentIndexOf(*play, true);
    // Each owner folder's outline row must be redrawn ("reloadRows <row>:0") for its new count to
    // show.
    const auto& log = outline.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "reloadRows " + std::to_string(workRow) + ":0"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "reloadRows " + std::to_string(playRow) + ":0"),
              log.end());
    EXPECT_TRUE(table.consistent());
}

// A hand-edited library file may give two entries one id: deleting the row of the second
// takes that entry, from the library, the folder's group and the saved file, not the first.
TEST_F(Library, RemovingTheSelectedRowTakesThatEntryEvenWhenAnotherHasItsId) {
    // The same check is run with the twin shown among all entries in Home, and among Work's own
    // entries.
    const struct {
        const char* where;
        bool home;
    } cases[] = {{"in Home", true}, {"in the entries' own folder", false}};
    for (const auto& c : cases) {
        const FileItemPtr first = file("w1", work);
        const FileItemPtr twin = file("w2", work);
        // Gives the twin the first entry's id, so only object identity tells the two apart.
        twin->id = first->id;
        // Refilling replaces the library, so each case starts from the same three entries.
        fill({first, file("s1", sub), twin});
        select(c.home ? home() : work);
        table.reloadData();
        const Names before = shown();
        // The twin's row is looked up by name, because Home and Work order their rows differently.
        const auto row = std::find(before.begin(), before.end(), "w2") - before.begin();
        table.selectRowIndexes({static_cast<std::size_t>(row)}, false);
        library.deleteFiles();
        EXPECT_EQ(namesOf(library.fileManager.library), (Names{"w1", "s1"})) << c.where;
        EXPECT_EQ(namesOf(library.fileManager.libraryFolder[work->id]), Names{"w1"}) << c.where;
        EXPECT_EQ(work->itemCount, 1) << c.where;
        EXPECT_TRUE(table.consistent()) << c.where;
        const auto saved = m2::test::savedLibrary();
        ASSERT_TRUE(saved.has_value()) << c.where;
        EXPECT_EQ(namesOf(*saved), (Names{"w1", "s1"})) << c.where;
    }
}

TEST_F(Library, RemovingWithNoFolderSelectedStillSaves) {
    // No folder selected: nothing is removed, but the library is still written.
    outline.clickRow(-1);
    library.deleteFiles();
    EXPECT_EQ(library.fileManager.library.size(), 5u);
    EXPECT_TRUE(fs::exists(m2::test::written(libraryFile())));
}

TEST_F(Library, AddingToASpecialOrCloudFolderIsRefused) {
    // A folder flagged as cloud, made a child of Work. The outline reload gives it a row that
    // select() can click.
    auto cloud = std::make_shared<FolderItem>("Dropbox", work->id, "dropbox", "BOX", true, "/c");
    library.folderManager.addFolder(*work, cloud);
    outline.reloadData();
    const std::string cloudHelp =
        "To add files to your cloud folder: \n\n1) Open your cloud folder on your computer\n2) "
        "Add the required files or folders.\n\nMorvane will automatically refresh your library.";
    const struct {
        FolderItemPtr folder;
        std::string message;
        std::optional<std::string> details;
    } cases[] = {
        {home(), "You can not add files to your Home, Favourite or Encrypted folder", {}},
        {special(0), "You can not add files to your Home, Favourite or Encrypted folder", {}},
        {special(1), "You can not add files to your Home, Favourite or Encrypted folder", {}},
        {cloud, "You cannot add files to a cloud folder", cloudHelp},
    };
    // Removed so that the final checks see only what these refused adds would write.
    removeCatalogueFiles();
    for (const auto& c : cases) {
        select(c.folder);
        // Each refusal, through the panel or a drop, records exactly one "stop" on the main view.
        mainView.calls.clear();
        library.addFiles(false);
        EXPECT_EQ(alerts->shown().back().message, c.message);
        EXPECT_EQ(alerts->shown().back().informativeText, c.details);
        EXPECT_EQ(mainView.calls, std::vector<std::string>{"stop"});
        library.addDroppedFiles({(dir / "w1").string()});
        EXPECT_EQ(alerts->shown().back().message, c.message);
        EXPECT_EQ(mainView.calls, (std::vector<std::string>{"stop", "stop"}));
    }
    // Each refusal comes before any open panel is shown.
    EXPECT_TRUE(panel->shown().empty());
    EXPECT_EQ(library.fileManager.library.size(), 5u);
    EXPECT_FALSE(fs::exists(m2::test::written(libraryFile())));
    EXPECT_FALSE(fs::exists(m2::test::written(treeFile())));
}

TEST_F(Library, DroppingOnAnOrdinaryFolderAddsTheFolderContentsCountsAndSaves) {
    fs::create_directories(dir / "drop/inner");
    m2::test::writeFile(dir / "drop/one.txt", "1");
    m2::test::writeFile(dir / "drop/inner/two.m2p", "2");
    select(play);
    removeCatalogueFiles();
    mainView.calls.clear();
    // The dropped folder is read on a worker, taking one.txt and the nested inner/two.m2p.
    library.addDroppedFiles({(dir / "drop").string()});
    // Read on the worker: nothing has joined yet, and nothing was written.
    EXPECT_EQ(shown(), Names{"p1"});
    EXPECT_FALSE(fs::exists(m2::test::written(libraryFile())));
    // The worker posts exactly one job to the main queue. Draining it joins the entries, reports
    // status, stops and saves.
    ASSERT_EQ(m2::test::waitForMainQueueWork(mainQueue.queue()), 1u);
    mainQueue->drain();
    EXPECT_EQ(shown(), (Names{"p1", "two.m2p", "one.txt"}));
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"status", "stop"}));
    EXPECT_TRUE(table.consistent());
    // Play's count becomes p1 plus the two added files.
    EXPECT_EQ(play->itemCount, 3);
    EXPECT_TRUE(fs::exists(m2::test::written(libraryFile())));
    EXPECT_TRUE(fs::exists(m2::test::written(treeFile())));
}

TEST_F(Library, ThePanelAddCountsTheFolderWhenTheEntriesHaveJoined) {
    m2::test::writeFile(dir / "new.txt", "n");
    select(play);
    // Preset to 1 (p1) to show that the count changes only when the drained job joins the new
    // entry.
    play->itemCount = 1;
    // Supplies the path the open panel will return as the user's choice.
    panel->queueChoice({(dir / "new.txt").string()});
    library.addFiles(false);
    EXPECT_EQ(play->itemCount, 1);  // still being read on the worker
    ASSERT_EQ(m2::test::waitForMainQueueWork(mainQueue.queue()), 1u);
    mainQueue->drain();
    EXPECT_EQ(play->itemCount, 2);
    EXPECT_EQ(shown(), (Names{"p1", "new.txt"}));
    EXPECT_EQ(mainView.calls, (std::vector<std::string>{"status", "stop"}));
    EXPECT_TRUE(fs::exists(m2::test::written(libraryFile())));
}

TEST_F(Library, SelectedFileComesFromTheShownListAndOpensByItsPath) {
    select(work);
    // No table row is selected, so there is no selected file, and opening does nothing.
    EXPECT_EQ(library.getSelectedFile(), nullptr);
    library.openSelectedFile();
    EXPECT_TRUE(workspace->opened().empty());

    library.fileManager.shown.filter("w2");
    table.reloadData();
    table.selectRowIndexes({0}, false);
    const FileItemPtr selected = library.getSelectedFile();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->fileName, "w2");
    library.openSelectedFile();
    EXPECT_EQ(workspace->opened(), std::vector<std::string>{(dir / "w2").string()});
}

}  // namespace
