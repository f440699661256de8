/*
 * A Qt Test GUI suite for CollectionViewWidget, the flowing tile grid. Tiles is both the grid's
 * data source and its delegate: it serves named LabelTile tiles from its sections and logs every
 * user selection change as "select" or "deselect" followed by paths in "section.item" form. init
 * runs before each test slot and builds a fresh 500 x 400 widget with the notes grid's sizes;
 * cleanup destroys it. The tests check the layout numbers, selection by click, extend-click, keys
 * and mouse, the selection kept through a reload, a reload started from inside a tile's own click,
 * and the QtCollectionView wrapper once its widget is gone.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"

using m2::platform::IndexPath;
using m2::platform::IndexPathSet;
using m2::platform::ui::CollectionViewItem;
using m2::platform::ui::CollectionViewWidget;
using m2::platform::ui::QtCollectionView;

namespace {

// A tile with one label, as the note tiles have.
class LabelTile : public CollectionViewItem {
  public:
    // The label stays null until the grid calls loadView; itemForIndexPath relies on the grid
    // having loaded it before the tile is handed out.
    QLabel* title = nullptr;

  protected:
    void loadView() override {
        auto* view = new QWidget;
        // The label is a child of the view, and the layout makes it fill the tile.
        title = new QLabel(view);
        (new QVBoxLayout(view))->addWidget(title);
        setView(view);
    }
};

// Sections of named tiles; records what the grid asked and what the user selected.
class Tiles final : public m2::platform::ui::CollectionViewDataSource,
                    public m2::platform::ui::CollectionViewDelegate {
  public:
    // Outer index is the section and inner index the item; each string becomes a tile's title.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> changes;
    // One entry per tile made, holding the grid's selection at that moment, so a test can see what
    // the grid had already pruned before it remade its tiles.
    std::vector<IndexPathSet> selectionSeenWhileMaking;
    bool reloadOnSelect = false;

    std::size_t numberOfSections(CollectionViewWidget&) override { return sections.size(); }
    std::size_t numberOfItemsInSection(CollectionViewWidget&, std::size_t section) override {
        // There is no range check; the grid is expected to ask only for sections below
        // numberOfSections.
        return sections[section].size();
    }
    CollectionViewItem* itemForIndexPath(CollectionViewWidget& view,
                                         const IndexPath& path) override {
        selectionSeenWhileMaking.push_back(view.selectionIndexPaths());
        // Only LabelTile is registered under "tile" in init, which is what makes this cast hold.
        auto* tile = static_cast<LabelTile*>(view.makeItemWithIdentifier("tile", path));
        tile->title->setText(QString::fromStdString(sections[path.section][path.item]));
        return tile;
    }
    void didSelectItemsAtIndexPaths(CollectionViewWidget& view,
                                    const IndexPathSet& paths) override {
        changes.push_back("select " + describe(paths));
        // Reloading from inside the selection callback checks that the grid survives a reload
        // while a tile's click is still running.
        if (reloadOnSelect) {
            view.reloadData();  // as the notes store does after a change from a tile
        }
    }
    void didDeselectItemsAtIndexPaths(CollectionViewWidget&, const IndexPathSet& paths) override {
        changes.push_back("deselect " + describe(paths));
    }

    // Joins paths with spaces in the set's own order, so {0,1} and {1,0} give "0.1 1.0"; an empty
    // set gives "".
    static std::string describe(const IndexPathSet& paths) {
        std::string text;
        for (const IndexPath& path : paths) {
            text += (text.empty() ? "" : " ") + std::to_string(path.section) + "." +
                    std::to_string(path.item);
        }
        return text;
    }
};

}  // namespace

class CollectionViewTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<CollectionViewWidget> view_;
    Tiles tiles_;

  private slots:
    void init() {
        // The test object lives across all slots, so the logs and flags are cleared here before
        // each test.
        tiles_ = Tiles{};
        // Three sections: four tiles, one tile, and an empty one.
        tiles_.sections = {{"a", "b", "c", "d"}, {"e"}, {}};
        view_ = std::make_unique<CollectionViewWidget>();
        // With no scroll bar or frame, the whole 500-point width is given to the layout.
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->registerItem("tile", [] { return std::make_unique<LabelTile>(); });
        view_->setDataSource(&tiles_);
        view_->setDelegate(&tiles_);
        // The notes grid's numbers: 128 x 104 tiles, insets 30 top, 20 left, 10 bottom,
        // 20 right, 10 between tiles and between rows.
        view_->setItemSize(QSize(128, 104));
        view_->setSectionInset(QMargins(20, 30, 20, 10));
        view_->setMinimumInteritemSpacing(10);
        view_->setMinimumLineSpacing(10);
        view_->setFrameShape(QFrame::NoFrame);
        view_->resize(500, 400);
        view_->show();
        view_->reloadData();
    }
    void cleanup() { view_.reset(); }

    void flowsTilesInRowsPerSection() {
        // 460 points between the insets hold three 128-point tiles with 10 between them.
        QCOMPARE(view_->numberOfSections(), std::size_t(3));
        QCOMPARE(view_->frameForItemAtIndexPath({0, 0}), QRect(20, 30, 128, 104));
        // The third tile starts at 20 + 2 × (128 + 10) = 296; the spacing stays at its minimum of
        // 10 and is not stretched to fill the row.
        QCOMPARE(view_->frameForItemAtIndexPath({0, 2}), QRect(296, 30, 128, 104));
        // The fourth tile wraps to the second row, at y = 30 + 104 + 10 = 144.
        QCOMPARE(view_->frameForItemAtIndexPath({0, 3}), QRect(20, 144, 128, 104));
        // Section 0 is 30 + 104 + 10 + 104 + 10 = 258 high; section 1 starts below it.
        QCOMPARE(view_->frameForItemAtIndexPath({1, 0}), QRect(20, 288, 128, 104));
        // Section 1 adds 30 + 104 + 10 = 144; the empty section still adds its insets, 30 + 10 =
        // 40.
        QCOMPARE(view_->contentHeight(), 258 + 144 + 40);
        // Both an empty section and an item past the end of a section give a null rectangle.
        QCOMPARE(view_->frameForItemAtIndexPath({2, 0}), QRect());
        QCOMPARE(view_->frameForItemAtIndexPath({0, 4}), QRect());
        // The tile's own widget is placed at the frame the layout computed.
        QCOMPARE(view_->itemAtIndexPath({0, 2})->view()->geometry(), QRect(296, 30, 128, 104));
        view_->setBackgroundColor(Qt::white);
        // The screenshot goes under the build folder given by M2_BINARY_DIR, and the folder is
        // made first.
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(view_->grab().save(M2_BINARY_DIR "/screenshots/collection_view.png"));

        // Narrower: two tiles a row; the tiles move with the width.
        view_->resize(320, 400);
        // 320 − 40 = 280 holds 2 × 128 + 10 = 266 but not three tiles, so item 2 starts the second
        // row.
        QCOMPARE(view_->frameForItemAtIndexPath({0, 2}), QRect(20, 144, 128, 104));
        QCOMPARE(view_->itemAtIndexPath({0, 2})->view()->geometry(), QRect(20, 144, 128, 104));
        // Too narrow for one: still one a row.
        view_->resize(100, 400);
        // 100 − 40 = 60 is less than one tile, yet one tile is still placed in each row, so item 1
        // sits in row two.
        QCOMPARE(view_->frameForItemAtIndexPath({0, 1}), QRect(20, 144, 128, 104));
    }

    void clicksSelectAndTellTheDelegate() {
        // With single selection, clicking 1.0 first deselects 0.1, which is why "deselect 0.1"
        // comes before "select 1.0" below.
        view_->clickItem({0, 1}, false);
        view_->clickItem({1, 0}, false);
        view_->clickItem({1, 0}, false);  // already selected: no news
        QCOMPARE(view_->selectionIndexPaths(), (IndexPathSet{{1, 0}}));
        QVERIFY(view_->itemAtIndexPath({1, 0})->isSelected());
        QVERIFY(!view_->itemAtIndexPath({0, 1})->isSelected());
        // Extending adds only when several may be selected.
        view_->clickItem({0, 0}, true);
        view_->setAllowsMultipleSelection(true);
        view_->clickItem({0, 3}, true);
        // With multiple selection on, an extending click on a selected tile takes it out again.
        view_->clickItem({0, 0}, true);  // taken out again
        QCOMPARE(view_->selectionIndexPaths(), (IndexPathSet{{0, 3}}));
        const std::vector<std::string> expected{"select 0.1",   "deselect 0.1", "select 1.0",
                                                "deselect 1.0", "select 0.0",   "select 0.3",
                                                "deselect 0.0"};
        QCOMPARE(tiles_.changes, expected);
    }

    // The keys move the selection, and the focus, from tile to tile across the sections
    // (three tiles a row here; the last section is empty).
    void keysMoveTheSelectionAlongTheTiles_data() {
        QTest::addColumn<int>("fromSection");
        QTest::addColumn<int>("fromItem");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("toSection");
        QTest::addColumn<int>("toItem");
        // Right and Left step through the tiles in order, across rows and sections, and stop at
        // the two ends.
        QTest::newRow("right") << 0 << 0 << int(Qt::Key_Right) << 0 << 1;
        QTest::newRow("right to the next row") << 0 << 2 << int(Qt::Key_Right) << 0 << 3;
        QTest::newRow("right to the next section") << 0 << 3 << int(Qt::Key_Right) << 1 << 0;
        QTest::newRow("right at the end") << 1 << 0 << int(Qt::Key_Right) << 1 << 0;
        QTest::newRow("left to the section before") << 1 << 0 << int(Qt::Key_Left) << 0 << 3;
        QTest::newRow("left at the start") << 0 << 0 << int(Qt::Key_Left) << 0 << 0;
        QTest::newRow("down") << 0 << 0 << int(Qt::Key_Down) << 0 << 3;
        // From 0.2 (column 2), Down goes to the next row, which holds only 0.3, so it lands on
        // that row's last tile.
        QTest::newRow("down to a shorter row") << 0 << 2 << int(Qt::Key_Down) << 0 << 3;
        QTest::newRow("down to the next section") << 0 << 3 << int(Qt::Key_Down) << 1 << 0;
        QTest::newRow("up") << 0 << 3 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("up to the section before") << 1 << 0 << int(Qt::Key_Up) << 0 << 3;
        QTest::newRow("up at the top") << 0 << 1 << int(Qt::Key_Up) << 0 << 1;
        QTest::newRow("home") << 1 << 0 << int(Qt::Key_Home) << 0 << 0;
        // End goes to 1.0 because the last section is empty.
        QTest::newRow("end") << 0 << 1 << int(Qt::Key_End) << 1 << 0;
    }
    void keysMoveTheSelectionAlongTheTiles() {
        QFETCH(int, fromSection);
        QFETCH(int, fromItem);
        QFETCH(int, key);
        QFETCH(int, toSection);
        QFETCH(int, toItem);
        const IndexPath from{std::size_t(fromSection), std::size_t(fromItem)};
        const IndexPath to{std::size_t(toSection), std::size_t(toItem)};
        // Key events reach the focused tile only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(view_.get()));
        view_->selectItemsAtIndexPaths({from}, false);
        view_->itemAtIndexPath(from)->view()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view_->itemAtIndexPath(from)->view(), Qt::Key(key));
        QCOMPARE(view_->selectionIndexPaths(), IndexPathSet{to});
        // Focus follows the selection, and the focused tile reports itself to accessibility as a
        // list item.
        QCOMPARE(QApplication::focusWidget(), view_->itemAtIndexPath(to)->view());
        QCOMPARE(QAccessible::queryAccessibleInterface(view_->itemAtIndexPath(to)->view())->role(),
                 QAccessible::ListItem);
    }

    void aMouseClickOnATileSelectsIt() {
        auto* tile = static_cast<LabelTile*>(view_->itemAtIndexPath({0, 2}));
        QTest::mouseClick(tile->title, Qt::LeftButton);
        QCOMPARE(view_->selectionIndexPaths(), (IndexPathSet{{0, 2}}));
        // The point (5, 5) lies in the top and left insets, where there is no tile, so the click
        // clears the selection and tells the delegate.
        QTest::mouseClick(view_->widget(), Qt::LeftButton, {}, QPoint(5, 5));  // between tiles
        QVERIFY(view_->selectionIndexPaths().empty());
        QCOMPARE(tiles_.changes, (std::vector<std::string>{"select 0.2", "deselect 0.2"}));
    }

    void reloadKeepsTheSelectionThatStillExists() {
        view_->setAllowsMultipleSelection(true);
        view_->selectItemsAtIndexPaths({{0, 3}, {1, 0}}, false);
        QVERIFY(tiles_.changes.empty());  // code changing the selection is not news
        // Section 0 shrinks to two tiles, so 0.3 is gone; 1.0 still exists; the empty section is
        // dropped.
        tiles_.sections = {{"a", "b"}, {"e"}};
        tiles_.selectionSeenWhileMaking.clear();
        view_->reloadData();
        QCOMPARE(view_->selectionIndexPaths(), (IndexPathSet{{1, 0}}));
        // The data source already sees the pruned selection while it remakes the tiles.
        QCOMPARE(tiles_.selectionSeenWhileMaking.front(), (IndexPathSet{{1, 0}}));
        QVERIFY(view_->itemAtIndexPath({1, 0})->isSelected());
        // Paths past the new item counts have no tile.
        QCOMPARE(view_->itemAtIndexPath({0, 3}), nullptr);
        view_->selectItemsAtIndexPaths({{5, 5}}, true);  // out of range: ignored
        QCOMPARE(view_->selectionIndexPaths(), (IndexPathSet{{1, 0}}));
    }

    void aTileMayReloadTheGridFromItsOwnClick() {
        tiles_.reloadOnSelect = true;
        // QPointer becomes null if the tile is deleted, which shows whether the clicked tile
        // outlived its own click.
        QPointer<CollectionViewItem> old = view_->itemAtIndexPath({0, 0});
        auto* title = static_cast<LabelTile*>(old.data())->title;
        const auto tileCount = [this] {
            // Tiles given up by a reload may be queued with deleteLater; flushing the deferred
            // deletes makes the count show only the tiles still alive.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view_->findChildren<CollectionViewItem*>().size();
        };
        const auto before = tileCount();
        QTest::mouseClick(title, Qt::LeftButton);
        QVERIFY(old != nullptr);        // alive while its own click runs
        QCOMPARE(tileCount(), before);  // the old tiles were handed out again, none leaked
        QVERIFY(old != nullptr);
        auto* shown = static_cast<LabelTile*>(view_->itemAtIndexPath({0, 0}));
        // The tile now at 0.0, whether new or reused, shows the current data, is visible inside
        // the grid, and stays selected.
        QCOMPARE(shown->title->text(), QString::fromStdString(tiles_.sections[0][0]));
        QVERIFY(shown->view()->isVisibleTo(view_.get()));
        QCOMPARE(view_->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
    }

    void storeInterfaceFollowsTheWidgetWhileItLives() {
        // The wrapper is built on the widget pointer and passes its calls through to the widget.
        QtCollectionView grid(view_.get());
        view_->selectItemsAtIndexPaths({{0, 1}}, false);
        QCOMPARE(grid.selectionIndexPaths(), (IndexPathSet{{0, 1}}));
        tiles_.sections = {{"only"}};
        grid.reloadData();
        QCOMPARE(view_->numberOfItemsInSection(0), std::size_t(1));
        // The reload went through the wrapper to the widget; the selected 0.1 no longer exists, so
        // the selection is empty.
        QVERIFY(grid.selectionIndexPaths().empty());
        view_.reset();
        grid.reloadData();  // the window went first: nothing happens
        QVERIFY(grid.selectionIndexPaths().empty());
    }
};

// QTEST_MAIN provides a main that creates the QApplication and runs every private slot between
// init and cleanup; the moc include is needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(CollectionViewTest)
#include "collection_view_gui_test.moc"
