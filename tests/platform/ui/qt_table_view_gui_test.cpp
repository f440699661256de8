/*
 * A Qt Test GUI suite for QtTableView, which shows a TableDataSource in a QTableView through the
 * widget's model. NamesSource holds the names, gives each name a cell, an identifier and a numeric
 * key, and on a sort request sorts itself and calls reloadData. Each test first changes the source
 * and then tells the table with insertRows, removeRows, reloadData or reloadReordered; the model's
 * row count changes only when it is told. shown() reads the name column back through the model,
 * and the selection tests check that selected entries are followed by identifier or key through
 * removals, sorts, reloads and reorders.
 */
#include <QHeaderView>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/ui/QtTableView.h"

using m2::platform::RowIndexes;
using m2::platform::TableAnimation;
using m2::platform::TableCell;
using m2::platform::TableColumn;
using m2::platform::ui::QtTableView;

namespace {

// A list of names that sorts itself and tells its table, as the library model does.
class NamesSource final : public m2::platform::TableDataSource {
  public:
    std::vector<std::string> names;
    // Set in init, so a sort request from the header can reload the same table.
    m2::platform::TableView* table = nullptr;
    std::vector<std::string> sortKeys;
    // When false, rows have an empty identifier and key 0, so the table has nothing to follow the
    // selection by.
    bool identified = true;  // each name is its row's identifier

    std::size_t numberOfRows() const override { return names.size(); }
    TableCell cell(std::size_t row, const std::string& column) const override {
        if (row >= names.size()) {
            return {};
        }
        // The name column gives the name with no image; any other column gives "-" with the image
        // "star-16", which the image role test reads back.
        return column == "name" ? TableCell{names[row], ""} : TableCell{"-", "star-16"};
    }
    void sortDescriptorsDidChange(const std::string& key, bool ascending) override {
        sortKeys.push_back(key);
        // The key is ignored: any column sorts by name, and descending just reverses the result.
        std::sort(names.begin(), names.end());
        if (!ascending) {
            std::reverse(names.begin(), names.end());
        }
        table->reloadData();
    }
    std::string rowIdentifier(std::size_t row) const override {
        return identified && row < names.size() ? names[row] : std::string();
    }
    // Each name's number is given the first time it is asked for.
    m2::platform::RowKey rowKey(std::size_t row) const override {
        // Every call is counted, misses too, so a test can bound how many rows the table read.
        ++keysRead;
        if (!identified || row >= names.size()) {
            return 0;
        }
        const auto [at, added] =
            keys.emplace(names[row], static_cast<m2::platform::RowKey>(keys.size() + 1));
        return at->second;
    }
    // Mutable because rowKey is const but fills the map on first use.
    mutable std::map<std::string, m2::platform::RowKey> keys;
    mutable std::size_t keysRead = 0;
};

}  // namespace

class QtTableViewTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTableView> widget_;
    std::unique_ptr<QtTableView> table_;
    NamesSource source_;

    // What the real view shows, read through its model as a painter would.
    std::vector<std::string> shown() const {
        std::vector<std::string> names;
        const QAbstractItemModel* model = widget_->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // Column 1 is the "name" column, since the columns are given as favorite then name.
            names.push_back(model->data(model->index(row, 1)).toString().toStdString());
        }
        return names;
    }

  private slots:
    void init() {
        widget_ = std::make_unique<QTableView>();
        table_ = std::make_unique<QtTableView>(
            widget_.get(),
            std::vector<TableColumn>{{"favorite", "", "favourite"}, {"name", "Name", "fileName"}});
        source_ = NamesSource{};
        source_.names = {"b", "d"};
        source_.table = table_.get();
        table_->setDataSource(&source_);
        widget_->show();
    }
    void cleanup() {
        // The adapter goes first, while the widget it was given still exists.
        table_.reset();
        widget_.reset();
    }

    void showsTheSourceAfterInsertsRemovalsAndReloads() {
        QCOMPARE(shown(), (std::vector<std::string>{"b", "d"}));

        // The source changes first, then tells the table where the rows went.
        source_.names = {"a", "b", "c", "d", "e"};
        table_->beginUpdates();
        // Inserted positions are positions in the new list: 0, 2 and 4 are a, c and e.
        table_->insertRows({0, 2, 4}, TableAnimation::slideDown);
        table_->endUpdates();
        QCOMPARE(shown(), source_.names);

        source_.names = {"b", "d"};
        // Removed positions are positions in the old list: a, c and e again, leaving b and d.
        table_->removeRows({0, 2, 4}, TableAnimation::fade);
        QCOMPARE(shown(), source_.names);

        source_.names = {"x"};
        table_->reloadData();
        QCOMPARE(shown(), source_.names);
        QCOMPARE(widget_->model()
                     ->data(widget_->model()->index(0, 0), QtTableView::imageNameRole)
                     .toString(),
                 QString("star-16"));
    }

    void rowCountWaitsForTheNotification() {
        // Until the table is told, it keeps its count and answers nothing for missing rows.
        source_.names = {"b"};
        QCOMPARE(widget_->model()->rowCount(), 2);
        // The source now has one row, so the cell call returns an empty cell for row 1 and the
        // model gives no value.
        QVERIFY(!widget_->model()->data(widget_->model()->index(1, 1)).isValid());
        table_->removeRows({1}, TableAnimation::fade);
        QCOMPARE(shown(), source_.names);
    }

    void positionsOutsideTheTableFallBackToAReload() {
        source_.names = {"a", "b", "c"};
        // Position 7 lies outside a three-row table, so the table reloads and still matches the
        // source.
        table_->insertRows({7}, TableAnimation::slideDown);
        QCOMPARE(shown(), source_.names);
        source_.names = {"a"};
        table_->removeRows({1, 9}, TableAnimation::fade);
        QCOMPARE(shown(), source_.names);
        table_->reloadRows({0, 5}, {0, 1, 9});  // out of range parts are skipped
        QCOMPARE(table_->numberOfRows(), std::size_t{1});
    }

    void unmatchedEndOfUpdatesIsIgnored() {
        // An end with no matching begin is ignored, so it does not leave the next begin
        // unbalanced; updates are off only between a begin and its end.
        table_->endUpdates();
        table_->beginUpdates();
        QVERIFY(!widget_->updatesEnabled());
        table_->endUpdates();
        table_->endUpdates();
        QVERIFY(widget_->updatesEnabled());
        table_->beginUpdates();
        QVERIFY(!widget_->updatesEnabled());
        table_->endUpdates();
    }

    void selectionFollowsEntriesThroughRemovalsSortsAndReloads() {
        source_.names = {"a", "b", "c", "d"};
        table_->reloadData();
        QCOMPARE(table_->selectedRow(), -1);
        table_->selectRowIndexes({1, 3}, false);
        QCOMPARE(table_->selectedRowIndexes(), (RowIndexes{1, 3}));
        // With rows 1 and 3 selected, selectedRow gives 3, the last index given; with nothing
        // selected it gives -1.
        QCOMPARE(table_->selectedRow(), 3);

        source_.names = {"a", "c", "d"};
        // Removing "b" moves the selected "d" from row 3 to row 2.
        table_->removeRows({1}, TableAnimation::fade);
        QCOMPARE(table_->selectedRowIndexes(), (RowIndexes{2}));

        // True adds row 0 to the selection, so "a" and "d" are both selected before the reload.
        table_->selectRowIndexes({0}, true);
        source_.names = {"a", "c"};
        table_->reloadData();  // "d" is gone
        QCOMPARE(table_->selectedRowIndexes(), (RowIndexes{0}));
        QCOMPARE(table_->selectedRow(), 0);

        // A sort moves the entry; the selection goes with it.
        widget_->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(shown(), (std::vector<std::string>{"c", "a"}));
        QCOMPARE(table_->selectedRowIndexes(), (RowIndexes{1}));

        // Other entries in the same rows are not selected, whatever their positions.
        source_.names = {"x", "y"};
        // New entries at the old positions are not selected, since the selection is kept by entry,
        // not by row.
        table_->reloadData();
        QVERIFY(table_->selectedRowIndexes().empty());
        QCOMPARE(table_->selectedRow(), -1);
        // Nor when the entry comes back later: what the user saw selected was let go.
        source_.names = {"a", "y"};
        // The reload just before found none of the remembered entries and let them all go, so "a"
        // coming back is not selected.
        table_->reloadData();
        QVERIFY(table_->selectedRowIndexes().empty());
    }

    void withoutIdentifiersOrAfterDeselectingAReloadSelectsNothing() {
        source_.names = {"a", "b"};
        table_->reloadData();
        table_->selectRowIndexes({0, 1}, false);
        // Deselecting also clears the remembered entries, so the next reload has nothing to
        // restore.
        table_->deselectAll();
        QVERIFY(table_->selectedRowIndexes().empty());
        table_->reloadData();
        QVERIFY(table_->selectedRowIndexes().empty());

        source_.identified = false;
        // Without identifiers nothing can be found again after the reload, so the selection is
        // dropped.
        table_->selectRowIndexes({1}, false);
        table_->reloadData();
        QVERIFY(table_->selectedRowIndexes().empty());
    }

    // Rows put in a new order keep the selected entries and the current one selected, read
    // back from a few rows only; an order the table cannot trust falls back to finding the
    // entries again, with the same result.
    void aReorderCarriesTheSelectionAndTheCurrentRow() {
        using Order = std::vector<std::uint32_t>;
        constexpr std::uint32_t kRows = 200;
        std::vector<std::string> names;
        for (std::uint32_t row = 0; row < kRows; ++row) {
            // Names n1000 to n1199 sort as strings in row order, so the sorted names read back can
            // be compared with chosen, which is collected in row order.
            names.push_back("n" + std::to_string(1000 + row));
        }
        Order reversed(kRows);
        Order evensFirst;
        for (std::uint32_t row = 0; row < kRows; ++row) {
            // Each order maps a new row to the old row it came from: new row 0 holds old row 199.
            reversed[row] = kRows - 1 - row;
            if (row % 2 == 0) {
                evensFirst.push_back(row);
            }
        }
        // evensFirst is 0, 2, …, 198 followed by 1, 3, …, 199.
        for (std::uint32_t row = 1; row < kRows; row += 2) {
            evensFirst.push_back(row);
        }
        Order repeated = reversed;
        // Old row 199 appears twice and row 198 not at all, so the order is not a permutation.
        repeated[1] = repeated[0];
        Order identity(kRows);
        // The identity is a valid permutation but not how the rows really moved; the table may
        // only catch this by reading keys back.
        std::iota(identity.begin(), identity.end(), 0U);
        const struct {
            const char* name;
            Order rowsMoved;     // how the source really moved its rows
            Order told;          // what the table is told
            bool extra = false;  // the source also gained a row
            bool trusted = true;
        } cases[] = {
            {"reversed", reversed, reversed},
            {"a partition", evensFirst, evensFirst},
            {"a row twice", reversed, repeated, false, false},
            {"an order not of these rows", reversed, identity, false, false},
            {"a row added meanwhile", reversed, reversed, true, false},
        };
        for (const auto& c : cases) {
            source_.names = names;
            source_.keys.clear();
            table_->reloadData();
            // Ranges are inclusive: rows 3–5, 40, 60–150 and 199, which is 96 rows selected.
            table_->selectRowRanges({{3, 5}, {40, 40}, {60, 150}, {199, 199}}, false);
            // Row 40 is made current without changing the selection; selectedRow is later expected
            // to follow that row's entry.
            widget_->selectionModel()->setCurrentIndex(widget_->model()->index(40, 0),
                                                       QItemSelectionModel::NoUpdate);
            std::vector<std::string> chosen;
            for (const auto row : table_->selectedRowIndexes()) {
                chosen.push_back(names[row]);
            }
            std::vector<std::string> moved;
            // moved[new] = names[rowsMoved[new]], the list the source really holds after the move.
            for (const auto from : c.rowsMoved) {
                moved.push_back(names[from]);
            }
            if (c.extra) {
                moved.push_back("n9999");
            }
            source_.names = moved;
            // Counting starts again so only the key reads made during the reorder are measured.
            source_.keysRead = 0;
            table_->reloadReordered(c.told);

            QVERIFY2(shown() == moved, c.name);
            std::vector<std::string> selected;
            for (const auto row : table_->selectedRowIndexes()) {
                selected.push_back(moved[row]);
            }
            std::sort(selected.begin(), selected.end());
            QVERIFY2(selected == chosen, c.name);
            QVERIFY2(table_->selectedRow() >= 0 &&
                         moved[static_cast<std::size_t>(table_->selectedRow())] == names[40],
                     c.name);
            QVERIFY2(widget_->selectionModel()->currentIndex().row() == table_->selectedRow(),
                     c.name);
            if (c.trusted) {
                // For a trusted order, fewer than 40 key reads across 200 rows and 96 selected
                // shows the table checked a few rows instead of finding every entry again.
                QVERIFY2(source_.keysRead < 40, c.name);
            }
            // The entries remembered are those now selected: a later reload keeps them.
            table_->reloadData();
            selected.clear();
            for (const auto row : table_->selectedRowIndexes()) {
                selected.push_back(moved[row]);
            }
            std::sort(selected.begin(), selected.end());
            QVERIFY2(selected == chosen, c.name);
        }
    }

    void headerClickAsksTheSourceToSort() {
        source_.names = {"c", "a", "b"};
        table_->reloadData();
        // Sorting the name column descending sends "fileName", the column's sort key, to the
        // source, which then reloads the table.
        widget_->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(source_.sortKeys, (std::vector<std::string>{"fileName"}));
        QCOMPARE(shown(), (std::vector<std::string>{"c", "b", "a"}));
        // Column 0 sends "favourite", but the source sorts by name whatever the key, so the rows
        // come back a, b, c.
        widget_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        QCOMPARE(source_.sortKeys, (std::vector<std::string>{"fileName", "favourite"}));
        QCOMPARE(shown(), (std::vector<std::string>{"a", "b", "c"}));
    }
};

// QTEST_MAIN provides a main that creates the application and runs each slot between init and
// cleanup; the moc include is needed for the Q_OBJECT class in this file.
QTEST_MAIN(QtTableViewTest)
#include "qt_table_view_gui_test.moc"
