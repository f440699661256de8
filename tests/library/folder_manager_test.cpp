/*
 * Tests the folder tree manager against an in-memory outline view: the default tree it builds when
 * no saved file is usable, which folders count as special, lookup, deletion, and row numbers over
 * expanded and collapsed folders. It also covers restoring expansion and selection, and the
 * inserts, reloads and saves that follow adding or renaming a folder. Each test starts from the
 * harness's freshly started manager, whose tree is Home with Favourite, Encrypted and Documents
 * beneath it, and child(i) is Home's i-th child. addUnder and addCloud grow that tree, and the
 * view is reloaded after changes so its rows match the folders. Saved text is read back from the
 * tree file, and some tests start a second manager on it to check what a restart restores.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/library/FolderManager.h"
#include "app/library/FolderReader.h"
#include "support/FolderTreeHarness.h"
#include "support/LibraryTesting.h"
#include "support/TestFiles.h"

using m2::FolderItem;
using m2::FolderItemPtr;
using m2::FolderManager;
using m2::test::readFile;
using Rows = std::vector<std::string>;

namespace {

class FolderTree : public testing::Test, protected m2::test::FolderTreeHarness {
  protected:
    void SetUp() override { start(); }
    std::filesystem::path file() const { return treeFile(); }
    // Returns the new folder so that deeper folders can be added beneath it.
    FolderItemPtr addUnder(const FolderItemPtr& parent, const std::string& label) {
        return m2::test::addFolderUnder(manager, parent, label);
    }
    // Builds the cloud subtree several tests use: a root with id CLOUD holding one Dropbox folder
    // whose parent field names that id and whose last argument is a local path that find also
    // resolves. The view is reloaded so the outline gains the Cloud and Dropbox rows.
    FolderItemPtr addCloud() {
        auto root = std::make_shared<FolderItem>("Cloud", "", "cloud", "CLOUD", true, "");
        manager.createCloudRoot(root);
        auto box = std::make_shared<FolderItem>("Dropbox", "CLOUD", "dropbox", "BOX", true,
                                                "/home/u/Dropbox");
        manager.addFolder(*root, box);
        view.reloadData();
        return root;
    }
};

TEST_F(FolderTree, DefaultTreeWhenThereIsNoUsableFile) {
    // Only Home is at top level, and no cloud root is made by default.
    ASSERT_EQ(manager.folders.size(), 1u);
    const FolderItem& h = *home();
    EXPECT_EQ(h.label, "Home");
    EXPECT_EQ(h.id, "25D10A16-58C1-4E12-AAB1-38250F613EE4");
    EXPECT_EQ(h.icon, "home-16");
    EXPECT_EQ(h.parent, "");
    const struct {
        const char* label;
        const char* icon;
        std::string id;
    } expected[] = {{"Favourite", "favorite-16", "25D10A16-58C1-4E12-AAB1-38250F613DD6"},
                    {"Encrypted", "lock-16", "25D10A16-58C1-4E12-AAB1-38f250F61322"},
                    {"Documents", "documents-16", "25D10A16-58C1-4E12-AAB1-38250F613116"}};
    // The children must be exactly these three, in this order, each naming Home's id as its
    // parent.
    ASSERT_EQ(h.children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.children[i]->label, expected[i].label);
        EXPECT_EQ(h.children[i]->icon, expected[i].icon);
        EXPECT_EQ(h.children[i]->id, expected[i].id);
        EXPECT_EQ(h.children[i]->parent, h.id);
    }
    EXPECT_EQ(manager.getCloudRoot(), nullptr);
    EXPECT_EQ(manager.currentFolder(), "");
    EXPECT_FALSE(std::filesystem::exists(file()));  // not saved by initItems

    // A file with a root but no folder gives the default tree as well.
    std::filesystem::create_directories(docs.base());
    // A parseable root element with no folders is treated like a missing file, so a second manager
    // started on it still builds Home and its three children.
    m2::test::writeFile(file(), "<folderRoot version=\"1\"/>");
    FolderManager other;
    other.initItems();
    ASSERT_EQ(other.folders.size(), 1u);
    EXPECT_EQ(other.getRoot()->children.size(), 3u);
}

TEST_F(FolderTree, SpecialFoldersAndCloudRoot) {
    EXPECT_TRUE(manager.isSpecial(*home()));
    EXPECT_TRUE(manager.isSpecial(*child(0)));   // Favourite
    EXPECT_TRUE(manager.isSpecial(*child(1)));   // Encrypted
    EXPECT_FALSE(manager.isSpecial(*child(2)));  // Documents
    // This id differs from Encrypted's only in the case of one letter, so the special check
    // compares ids exactly.
    EXPECT_FALSE(
        manager.isSpecial(FolderItem("x", "", "", "25D10A16-58C1-4E12-AAB1-38F250F61322")));

    const FolderItemPtr cloud = addCloud();
    EXPECT_FALSE(manager.isSpecial(*cloud));
    // A second cloud root is ignored: the folder list keeps its two roots, and getCloudRoot still
    // returns the first.
    manager.createCloudRoot(std::make_shared<FolderItem>("Again", "", ""));
    EXPECT_EQ(manager.folders.size(), 2u);
    EXPECT_EQ(manager.getCloudRoot(), cloud);

    FolderManager empty;
    // A manager whose folder list is empty, with no Home, takes no cloud root either.
    empty.createCloudRoot(cloud);
    EXPECT_TRUE(empty.folders.empty());
}

TEST_F(FolderTree, FindByIdOrCloudPathAndAllChildren) {
    const FolderItemPtr work = addUnder(child(2), "Work");
    const FolderItemPtr deep = addUnder(work, "Deep");
    const FolderItemPtr cloud = addCloud();
    EXPECT_EQ(manager.find(deep->id), deep);
    // Dropbox is found both by its local path and by its id BOX.
    EXPECT_EQ(manager.find("/home/u/Dropbox"), cloud->children[0]);
    EXPECT_EQ(manager.find("BOX"), cloud->children[0]);
    EXPECT_EQ(manager.find(""), home());
    EXPECT_EQ(manager.find("no such id"), nullptr);

    std::vector<FolderItemPtr> all;
    // getAllChildren collects descendants in pre-order, so Work comes before its child Deep. It
    // leaves out the starting folder and everything under the cloud root.
    manager.getAllChildren(*home(), all);
    std::vector<std::string> labels;
    for (const auto& f : all) {
        labels.push_back(f->label);
    }
    EXPECT_EQ(labels, (Rows{"Favourite", "Encrypted", "Documents", "Work", "Deep"}));
}

TEST_F(FolderTree, DeleteRemovesSubtreesAndSaves) {
    const FolderItemPtr work = addUnder(child(2), "Work");
    addUnder(work, "Deep");
    manager.setCurrent(home());

    // Home cannot be deleted, and a refused delete writes no file.
    EXPECT_FALSE(manager.deleteFolder(*home()));
    EXPECT_FALSE(std::filesystem::exists(file()));  // nothing written on a refusal

    // Deleting Work takes Deep with it and saves, so the written text no longer names Work but
    // still lists the remaining folders.
    ASSERT_TRUE(manager.deleteFolder(*work));
    EXPECT_TRUE(child(2)->children.empty());
    const std::string saved = readFile(m2::test::written(file()));
    EXPECT_EQ(saved.find("Work"), std::string::npos);
    EXPECT_NE(saved.find("Documents"), std::string::npos);

    // A cloud folder is searched only in the cloud subtree.
    FolderItem flaggedHomeFolder = *child(2);
    flaggedHomeFolder.isCloudFolder = true;
    EXPECT_FALSE(manager.deleteFolder(flaggedHomeFolder));  // no cloud root at all
    const FolderItemPtr cloud = addCloud();
    EXPECT_FALSE(manager.deleteFolder(flaggedHomeFolder));
    EXPECT_EQ(home()->children.size(), 3u);
    // The cloud root is refused like Home, while a folder inside it can be deleted.
    EXPECT_FALSE(manager.deleteFolder(*cloud));  // the cloud root itself
    EXPECT_TRUE(manager.deleteFolder(*cloud->children[0]));
    EXPECT_TRUE(cloud->children.empty());
}

TEST_F(FolderTree, VisibleRowsOverExpandedAndCollapsedFolders) {
    const FolderItemPtr work = addUnder(child(0), "Work");  // under Favourite
    const FolderItemPtr cloud = addCloud();
    const FolderItemPtr box = cloud->children[0];
    const FolderItemPtr documents = child(2);
    // Each case names the folders left open, the folder to locate, and whether rows are counted
    // over all top-level trees or only within the folder's own subtree. With Home and Favourite
    // open the rows run Home 0, Favourite 1, Work 2, Encrypted 3, Documents 4. With Home and Cloud
    // open, counted over all rows, they run Home 0 to Documents 3, then Cloud 4 and Dropbox 5. A
    // folder hidden under a closed parent gives 0.
    const struct {
        const char* name;
        std::vector<FolderItemPtr> expanded;
        FolderItemPtr folder;
        bool includeAll;
        int row;
    } cases[] = {
        {"Documents, Home open", {home()}, documents, false, 3},
        {"Documents, Home and Favourite open", {home(), child(0)}, documents, false, 4},
        {"Work, Home and Favourite open", {home(), child(0)}, work, false, 2},
        {"below a closed Home", {}, documents, false, 0},
        {"Home itself", {}, home(), true, 0},
        {"cloud root, Home closed, all", {}, cloud, true, 1},
        {"cloud root, Home open, all", {home()}, cloud, true, 4},
        {"Dropbox in its own subtree", {home(), cloud}, box, false, 1},
        {"Dropbox over all rows", {home(), cloud}, box, true, 5},
        {"Dropbox, cloud closed", {home()}, box, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same outline, reloaded and with Home, Favourite and Cloud
        // collapsed, so no expansion from an earlier case carries over.
        view.reloadData();
        for (const auto& f : {home(), child(0), cloud}) {
            view.collapseItem(f.get());
        }
        for (const auto& f : c.expanded) {
            view.expandItem(f.get());
        }
        EXPECT_EQ(manager.currentIndexOf(*c.folder, c.includeAll), c.row);
    }
    // The visit refreshes the flags from the outline.
    view.collapseItem(home().get());
    home()->expanded = true;
    (void)manager.currentIndexOf(*documents);
    EXPECT_FALSE(home()->expanded);

    // Measured from Home, Documents gives 2 and Work 0, and Dropbox, which lies outside Home's
    // subtree, gives -1.
    EXPECT_EQ(manager.indexOf(*home(), *documents), 2);
    EXPECT_EQ(manager.indexOf(*home(), *work), 0);
    EXPECT_EQ(manager.indexOf(*home(), *box), -1);
}

TEST_F(FolderTree, ResumeStateRestoresExpansionAndSelection) {
    const FolderItemPtr work = addUnder(child(2), "Work");
    const FolderItemPtr deep = addUnder(work, "Deep");
    const FolderItemPtr cloud = addCloud();
    // These flags are what resumeState restores from, and the log is cleared so that its last
    // entry is the selection made by resumeState.
    child(2)->expanded = true;
    work->expanded = true;
    cloud->expanded = false;  // top-level folders open whatever their flag
    child(0)->selected = true;
    deep->selected = true;  // the later one in pre-order wins
    view.reloadData();
    view.clearLog();

    manager.resumeState();
    // Cloud opens though its flag is false. Deep is selected after Favourite in pre-order, so it
    // becomes current at row 5 (Home 0, Favourite 1, Encrypted 2, Documents 3, Work 4, Deep 5).
    EXPECT_EQ(view.visibleRows(), (Rows{"Home", "  Favourite", "  Encrypted", "  Documents",
                                        "    Work", "      Deep", "Cloud", "  Dropbox"}));
    EXPECT_EQ(manager.current, deep);
    EXPECT_EQ(manager.currentIndex, 5);
    EXPECT_EQ(view.selectedRow(), 5);
    EXPECT_EQ(manager.getSelectedFolder(true), deep);
    EXPECT_EQ(view.log().back(), "select 5");

    // Nothing flagged: Home, row 0.
    for (auto* f : {child(0).get(), deep.get()}) {
        f->selected = false;
    }
    manager.resumeState();
    EXPECT_EQ(manager.current, home());
    EXPECT_EQ(view.selectedRow(), 0);
}

TEST_F(FolderTree, SelectedFolderFromTheOutline) {
    // getSelectedFolder reads the outline's selection, so it returns null until a row is chosen,
    // whatever the folders' selected flags say.
    EXPECT_EQ(manager.getSelectedFolder(false), nullptr);
    home()->selected = true;
    EXPECT_EQ(manager.getSelectedFolder(true), nullptr);  // the flag is not the selection
    view.expandItem(home().get());
    // With Home open, row 3 is Documents.
    view.clickRow(3);
    EXPECT_EQ(manager.getSelectedFolder(false), child(2));
    // Without a view there is no selection to read, so the result is null whichever argument is
    // passed.
    manager.folderView = nullptr;
    EXPECT_EQ(manager.getSelectedFolder(true), nullptr);
}

TEST_F(FolderTree, NewFolderInsertsItsRowExpandsTheParentAndSaves) {
    // The outline is restored first, so the new row goes into a view that already shows Home open
    // and selected.
    manager.resumeState();
    view.clearLog();
    auto work = std::make_shared<FolderItem>("Work", child(2)->id, "folder-16");
    // The insert is bracketed by begin and end, at Work's index among Documents' children, and is
    // followed by expanding Documents. The view must stay consistent with the tree, and the new
    // folder must reach the saved file.
    manager.newLibraryFolder(work, child(2));
    EXPECT_EQ(view.log(), (Rows{"begin", "insert 0 in Documents", "end", "expand Documents"}));
    EXPECT_TRUE(view.consistent());
    EXPECT_EQ(view.visibleRows(),
              (Rows{"Home", "  Favourite", "  Encrypted", "  Documents", "    Work"}));
    EXPECT_EQ(view.selectedRow(), 0);  // the selection stays on Home
    EXPECT_NE(readFile(m2::test::written(file())).find("folderNameID=\"Work\""), std::string::npos);

    // Under a cloud folder the row is the folder's own place among its parent's children.
    const FolderItemPtr cloud = addCloud();
    view.clearLog();
    // Dropbox already holds index 0 under Cloud, so Shared is inserted at 1 and shown as the last
    // row.
    manager.newLibraryFolder(std::make_shared<FolderItem>("Shared", "CLOUD", "folder-16"), cloud);
    EXPECT_EQ(view.log(), (Rows{"begin", "insert 1 in Cloud", "end", "expand Cloud"}));
    EXPECT_TRUE(view.consistent());
    EXPECT_EQ(view.visibleRows().back(), "  Shared");
}

TEST_F(FolderTree, RenamedFolderRedrawsItsRowAndIsSaved) {
    const FolderItemPtr cloud = addCloud();
    manager.resumeState();
    view.expandItem(cloud.get());
    view.clearLog();

    // The edit is passed as a copy, and the folder in the tree with the same id takes the new
    // label.
    FolderItem edited = *cloud->children[0];
    edited.label = "Dropbox (work)";
    manager.editLibraryFolder(edited);
    EXPECT_EQ(cloud->children[0]->label, "Dropbox (work)");
    // Rows: Home, Favourite, Encrypted, Documents, Cloud, Dropbox: the row over all folders.
    EXPECT_EQ(view.log(), (Rows{"begin", "reloadRows 5:0", "end"}));
    EXPECT_NE(readFile(m2::test::written(file())).find("Dropbox (work)"), std::string::npos);

    // After a restart the new name is there.
    FolderManager again;
    // A fresh manager reading the saved file finds Dropbox by its id, with the new label.
    again.initItems();
    EXPECT_EQ(again.find("BOX")->label, "Dropbox (work)");

    FolderItem unknown("Nobody", "", "", "NO-SUCH-ID");
    view.clearLog();
    // A folder whose id is in no tree still opens and closes an update, but reloads no row.
    manager.editLibraryFolder(unknown);
    EXPECT_EQ(view.log(), (Rows{"begin", "end"}));
}

TEST_F(FolderTree, SaveBeforeAnySelectionWritesNothingSelected) {
    // The selected flag alone does not make the save mark any folder selected, because no folder
    // has been made current yet.
    home()->selected = true;
    manager.save();
    const std::string saved = readFile(m2::test::written(file()));
    EXPECT_NE(saved.find("folderRoot"), std::string::npos);
    EXPECT_EQ(saved.find("selected=\"true\""), std::string::npos);

    // A restart after a save restores the state that was saved.
    view.expandItem(home().get());
    view.expandItem(child(2).get());
    const FolderItemPtr work = addUnder(child(2), "Work");
    view.reloadData();
    manager.setCurrent(work);
    manager.save();
    (void)m2::test::written(file());

    FolderManager again;
    // The second manager gets its own data source and view. The view is attached before initItems
    // and given its data source only after the folders are loaded, and resumeState then opens the
    // saved folders and selects Work at row 4.
    m2::FolderOutlineSource againSource{again};
    m2::test::MemoryOutlineView againView;
    again.folderView = &againView;
    again.initItems();
    againView.setDataSource(&againSource);
    again.resumeState();
    EXPECT_EQ(again.currentFolder(), work->id);
    EXPECT_EQ(againView.visibleRows(),
              (Rows{"Home", "  Favourite", "  Encrypted", "  Documents", "    Work"}));
    EXPECT_EQ(againView.selectedRow(), 4);
}

}  // namespace
