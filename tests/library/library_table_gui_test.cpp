/*
 * Drives a real QTableView through QtTableView and LibraryTableSource over a FileManager whose
 * tableView is that wrapper, so model changes reach the widget as row updates. init builds
 * everything fresh with three files in folder "U", and cleanup tears it down. Tests compare the
 * widget's columns with the model's shown list after adds, deletes, searches and header sorts, and
 * check that the rows Qt shows selected are the entries an action takes. Sorts may run on
 * background workers, so settle drains the manual main queue and waits for the workers before
 * anything is compared.
 */
#include <QHeaderView>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/library/FileManager.h"
#include "platform/Dispatch.h"
#include "platform/Workspace.h"
#include "platform/ui/QtTableView.h"
#include "support/ScopedDocuments.h"
#include "support/TestFiles.h"

using m2::FileItemPtr;
using m2::FileManager;
using m2::platform::ui::QtTableView;
using Names = std::vector<std::string>;

// The library list model driving a real QTableView through the table interface.
class LibraryTableTest : public QObject {
    Q_OBJECT

  private:
    // Each member is held by pointer so that init and cleanup can rebuild the whole set, including
    // between cases within one test.
    std::unique_ptr<m2::platform::ScopedManualMainQueue> queue_;
    std::unique_ptr<m2::test::ScopedDocuments> docs_;
    std::unique_ptr<m2::test::TempDir> dir_;
    std::unique_ptr<FileManager> model_;
    std::unique_ptr<m2::LibraryTableSource> source_;
    std::unique_ptr<QTableView> widget_;
    std::unique_ptr<QtTableView> table_;

    // Reads through the widget's own model, which is what Qt displays, independent of the
    // FileManager's list.
    Names viewColumn(int column) const {
        Names texts;
        const QAbstractItemModel* model = widget_->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            texts.push_back(model->data(model->index(row, column)).toString().toStdString());
        }
        return texts;
    }
    // The FileManager's shown list, in its current order.
    Names modelNames() const {
        Names names;
        for (const auto& item : model_->shown.shownList()) {
            names.push_back(item->fileName);
        }
        return names;
    }
    void addFile(const std::string& name) { m2::test::writeFile(*dir_ / name, name); }
    // Runs the main queue and waits for the workers until nothing is being ordered.
    bool settle() {
        // Each round runs jobs the workers posted, then waits up to a second for the workers.
        // Settling needs idle workers, an empty main queue and no ordering in progress all at
        // once, so a job that starts another sort keeps the loop going. After 1000 rounds it
        // returns false for the caller to fail on.
        for (int round = 0; round < 1000; ++round) {
            queue_->queue().drain();
            const bool idle = m2::platform::Dispatch::waitForWorkers(std::chrono::seconds(1));
            if (idle && queue_->queue().pending() == 0 && !model_->shown.isOrdering()) {
                return true;
            }
        }
        return false;
    }
    // The names in the rows the user sees selected, in row order.
    Names shownSelected() const {
        Names names;
        // Column 1 holds the file names.
        const Names shown = viewColumn(1);
        for (int row = 0; row < widget_->model()->rowCount(); ++row) {
            if (widget_->selectionModel()->isRowSelected(row, {})) {
                names.push_back(shown[static_cast<std::size_t>(row)]);
            }
        }
        return names;
    }
    // The names of the entries an action takes from the table's selection, in row order.
    Names actedOn() const {
        Names names;
        // The wrapper's selected row indexes mapped through the model's shown list. Comparing this
        // with shownSelected shows whether the two views of the selection agree.
        for (const auto row : table_->selectedRowIndexes()) {
            names.push_back(model_->shown.shownList()[row]->fileName);
        }
        return names;
    }
    // Selects (or adds) the rows showing these names, as clicks would, a range per run.
    void selectNames(const Names& names, QItemSelectionModel::SelectionFlags flags) {
        // Gathers every matching row as a full-width range into one selection, so a single select
        // call applies it. ClearAndSelect replaces the selection; Select adds to it.
        QItemSelection chosen;
        const Names shown = viewColumn(1);
        const int lastColumn = widget_->model()->columnCount() - 1;
        for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
            if (std::find(names.begin(), names.end(), shown[static_cast<std::size_t>(row)]) !=
                names.end()) {
                chosen.merge(QItemSelection(widget_->model()->index(row, 0),
                                            widget_->model()->index(row, lastColumn)),
                             QItemSelectionModel::Select);
            }
        }
        widget_->selectionModel()->select(chosen, flags | QItemSelectionModel::Rows);
    }

  private slots:
    void init() {
        // The model is built before its source, and the widget before the wrapper that holds its
        // pointer.
        queue_ = std::make_unique<m2::platform::ScopedManualMainQueue>();
        docs_ = std::make_unique<m2::test::ScopedDocuments>();
        dir_ = std::make_unique<m2::test::TempDir>();
        model_ = std::make_unique<FileManager>();
        source_ = std::make_unique<m2::LibraryTableSource>(*model_);
        widget_ = std::make_unique<QTableView>();
        table_ = std::make_unique<QtTableView>(widget_.get(), m2::LibraryTableSource::columns());
        table_->setDataSource(source_.get());
        // Lets the FileManager send its row inserts and removals straight to the table.
        model_->tableView = table_.get();
        widget_->show();
        // Added as c, a, b, so that insertion order differs from name order and sorts visibly
        // reorder the rows.
        for (const auto* name : {"c.txt", "a.txt", "b.m2p"}) {
            addFile(name);
            (void)model_->addFileToLibrary((*dir_ / name).string(), "U",
                                           m2::platform::fileUrlText((*dir_ / name).string()),
                                           false);
        }
        // Shows folder "U", which holds every entry these tests add.
        model_->shown.setView("U");
        table_->reloadData();
    }
    void cleanup() {
        // Torn down in reverse of creation, so the wrapper goes before the widget it points into
        // and the source before the model it reads. The main queue goes last.
        table_.reset();
        widget_.reset();
        source_.reset();
        model_.reset();
        dir_.reset();
        docs_.reset();
        queue_.reset();
    }

    void showsTheModelsListThroughEveryChange() {
        QCOMPARE(viewColumn(1), modelNames());
        QCOMPARE(viewColumn(1), (Names{"c.txt", "a.txt", "b.m2p"}));

        // Rows inserted by an add.
        addFile("d.txt");
        addFile("e.txt");
        // Appended after the first three, giving c, a, b, d, e.
        model_->addFilesByUrl({(*dir_ / "d.txt").string(), (*dir_ / "e.txt").string()}, false, "U");
        QCOMPARE(viewColumn(1), modelNames());
        QCOMPARE(widget_->model()->rowCount(), 5);

        // Rows removed by a delete.
        table_->selectRowIndexes({0, 3}, false);
        model_->deleteFiles();
        QCOMPARE(viewColumn(1), (Names{"a.txt", "b.m2p", "e.txt"}));

        // A search, and a delete of the searched rows.
        model_->shown.filter("TXT");
        table_->reloadData();
        QCOMPARE(viewColumn(1), (Names{"a.txt", "e.txt"}));
        table_->selectRowIndexes({1}, false);
        model_->deleteFiles();
        QCOMPARE(viewColumn(1), Names{"a.txt"});
        model_->shown.filter("");
        table_->reloadData();
        QCOMPARE(viewColumn(1), (Names{"a.txt", "b.m2p"}));

        // A folder's entries removed: the table is reloaded from what is left.
        model_->folderDelete("U");
        QCOMPARE(widget_->model()->rowCount(), 0);
    }

    // Whatever the user did to the selection, across sorts and searches, an action takes
    // exactly the entries shown selected.
    void actionsTakeTheEntriesShownSelected() {
        // Ops ending in Later change the sort indicator just like their plain twins. They differ
        // only in that the test checks a sort is still running instead of waiting for it, so the
        // next step overtakes it.
        enum class Op {
            select,
            extend,
            selectAll,
            invert,
            sortName,
            sortNameDown,
            sortLock,
            search,
            delete_,
            current,  // makes the row showing the one name the current row
            sortFavourite,
            // Sorts started in the background and not waited for.
            sortNameLater,
            sortNameDownLater,
            sortLockLater,
            again,   // the folder's list built again
            folder,  // the folder shown anew
        };
        struct Step {
            Op op;
            Names names;  // to select, or the search text as the one name
            Names selected;
            const char* current = nullptr;  // the entry of the current row
        };
        const Names all{"a.txt", "b.m2p", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"};
        // Trace of the first case. a and b are selected; sorting by name and adding f and g gives
        // a, b, f, g. A descending sort shows h g f e d c b a, so inverting selects h, e, d, c.
        // The "txt" search hides b.m2p, extending adds a.txt, and the delete leaves b, f and g.
        const struct {
            const char* name;
            std::vector<Step> steps;
            Names left;  // in the library after the last step's delete
            // Sorts and searches of any length run as background jobs; a.txt, d.txt and
            // g.txt are favourites.
            bool inBackground = false;
        } cases[] = {
            {"select, sort, extend, invert, search, delete",
             {{Op::select, {"a.txt", "b.m2p"}, {"a.txt", "b.m2p"}},
              {Op::sortName, {}, {"a.txt", "b.m2p"}},
              {Op::extend, {"f.txt", "g.txt"}, {"a.txt", "b.m2p", "f.txt", "g.txt"}},
              {Op::sortNameDown, {}, {"g.txt", "f.txt", "b.m2p", "a.txt"}},
              {Op::invert, {}, {"h.txt", "e.txt", "d.txt", "c.txt"}},
              {Op::search, {"txt"}, {"h.txt", "e.txt", "d.txt", "c.txt"}},
              {Op::extend, {"a.txt"}, {"h.txt", "e.txt", "d.txt", "c.txt", "a.txt"}},
              {Op::delete_, {}, {}}},
             {"b.m2p", "f.txt", "g.txt"}},
            {"all selected, a search keeps what it shows, invert, sort by lock, delete",
             {{Op::selectAll,
               {},
               {"c.txt", "a.txt", "b.m2p", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"}},
              {Op::sortLock,
               {},
               {"b.m2p", "c.txt", "a.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"}},
              {Op::search, {"m2p"}, {"b.m2p"}},
              {Op::search, {""}, {"b.m2p"}},
              {Op::invert, {}, {"c.txt", "a.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"}},
              {Op::delete_, {}, {}}},
             {"b.m2p"}},
            {"scattered rows after a sort, inverted twice",
             {{Op::select, {"c.txt", "d.txt", "h.txt"}, {"c.txt", "d.txt", "h.txt"}},
              {Op::sortNameDown, {}, {"h.txt", "d.txt", "c.txt"}},
              {Op::invert, {}, {"g.txt", "f.txt", "e.txt", "b.m2p", "a.txt"}},
              {Op::invert, {}, {"h.txt", "d.txt", "c.txt"}},
              {Op::sortName, {}, {"c.txt", "d.txt", "h.txt"}},
              {Op::delete_, {}, {}}},
             {"a.txt", "b.m2p", "e.txt", "f.txt", "g.txt"}},
            {"runs and the current row through sorts by a mark and by a text, then delete",
             {{Op::select,
               {"a.txt", "b.m2p", "e.txt", "f.txt", "h.txt"},
               {"a.txt", "b.m2p", "e.txt", "f.txt", "h.txt"}},
              {Op::current, {"e.txt"}, {"a.txt", "b.m2p", "e.txt", "f.txt", "h.txt"}, "e.txt"},
              {Op::sortFavourite, {}, {"b.m2p", "e.txt", "f.txt", "h.txt", "a.txt"}, "e.txt"},
              {Op::sortNameDown, {}, {"h.txt", "f.txt", "e.txt", "b.m2p", "a.txt"}, "e.txt"},
              {Op::sortLock, {}, {"b.m2p", "h.txt", "f.txt", "e.txt", "a.txt"}, "e.txt"},
              {Op::current, {"f.txt"}, {"b.m2p", "h.txt", "f.txt", "e.txt", "a.txt"}, "f.txt"},
              {Op::sortName, {}, {"a.txt", "b.m2p", "e.txt", "f.txt", "h.txt"}, "f.txt"},
              {Op::delete_, {}, {}}},
             {"c.txt", "d.txt", "g.txt"},
             true},
            {"sorts overtaken by a search, the list built again and the folder shown anew",
             {{Op::select, {"c.txt", "d.txt", "h.txt"}, {"c.txt", "d.txt", "h.txt"}},
              {Op::sortNameDownLater, {}, {"c.txt", "d.txt", "h.txt"}},
              {Op::search, {"txt"}, {"h.txt", "d.txt", "c.txt"}},
              {Op::sortNameLater, {}, {"h.txt", "d.txt", "c.txt"}},
              {Op::again, {}, {"c.txt", "d.txt", "h.txt"}},
              {Op::search, {""}, {"c.txt", "d.txt", "h.txt"}},
              {Op::sortLockLater, {}, {"c.txt", "d.txt", "h.txt"}},
              {Op::folder, {}, {"c.txt", "d.txt", "h.txt"}},
              {Op::extend, {"b.m2p"}, {"c.txt", "b.m2p", "d.txt", "h.txt"}},
              {Op::delete_, {}, {}}},
             {"a.txt", "e.txt", "f.txt", "g.txt"},
             true},
        };
        for (const auto& c : cases) {
            // Each case rebuilds from init's three entries; adding d to h one at a time gives
            // eight entries.
            cleanup();
            init();
            for (const auto* name : {"d.txt", "e.txt", "f.txt", "g.txt", "h.txt"}) {
                addFile(name);
                model_->addFilesByUrl({(*dir_ / name).string()}, false, "U");
            }
            QCOMPARE(modelNames().size(), all.size());
            if (c.inBackground) {
                // From 0, sorts and searches of any length run as background jobs.
                model_->shown.backgroundFrom = 0;
                for (const auto& entry : model_->library) {
                    entry->favorite = entry->fileName == "a.txt" || entry->fileName == "d.txt" ||
                                      entry->fileName == "g.txt";
                }
                // Redraws so that the favourite marks set directly on the entries show.
                table_->reloadData();
            }
            int number = 0;
            for (const auto& step : c.steps) {
                const QByteArray where =
                    QByteArray(c.name) + ", step " + QByteArray::number(++number);
                auto* header = widget_->horizontalHeader();
                // Spans every cell as the rows stand before this step. Invert toggles it row by
                // row.
                const QItemSelection everything(
                    widget_->model()->index(0, 0),
                    widget_->model()->index(widget_->model()->rowCount() - 1,
                                            widget_->model()->columnCount() - 1));
                switch (step.op) {
                    case Op::select:
                        selectNames(step.names, QItemSelectionModel::ClearAndSelect);
                        break;
                    case Op::extend:
                        selectNames(step.names, QItemSelectionModel::Select);
                        break;
                    case Op::selectAll:
                        widget_->selectAll();
                        break;
                    case Op::invert:
                        widget_->selectionModel()->select(
                            everything, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
                        break;
                    case Op::sortName:
                        // Sort indicators: column 1 sorts by name and column 2, descending, by
                        // lock. Column 0 sorts by favourite.
                        header->setSortIndicator(1, Qt::AscendingOrder);
                        break;
                    case Op::sortNameDown:
                        header->setSortIndicator(1, Qt::DescendingOrder);
                        break;
                    case Op::sortLock:
                    case Op::sortLockLater:
                        header->setSortIndicator(2, Qt::DescendingOrder);
                        break;
                    case Op::sortFavourite:
                        header->setSortIndicator(0, Qt::AscendingOrder);
                        break;
                    case Op::sortNameLater:
                        header->setSortIndicator(1, Qt::AscendingOrder);
                        break;
                    case Op::sortNameDownLater:
                        header->setSortIndicator(1, Qt::DescendingOrder);
                        break;
                    case Op::current: {
                        const Names shown = viewColumn(1);
                        const auto row = std::find(shown.begin(), shown.end(), step.names.front());
                        widget_->selectionModel()->setCurrentIndex(
                            widget_->model()->index(static_cast<int>(row - shown.begin()), 0),
                            QItemSelectionModel::NoUpdate);
                        break;
                    }
                    case Op::again:
                        model_->shown.showAgainAndReload();
                        break;
                    case Op::folder:
                        model_->shown.setView("U");
                        table_->reloadData();
                        break;
                    case Op::search:
                        model_->shown.filter(step.names.front());
                        table_->reloadData();
                        break;
                    case Op::delete_:
                        model_->deleteFiles();
                        break;
                }
                const bool later = step.op == Op::sortNameLater ||
                                   step.op == Op::sortNameDownLater || step.op == Op::sortLockLater;
                // A deferred sort must still be running here, so the next step starts while it is
                // unfinished. Every other step waits until everything is quiet.
                if (later) {
                    QVERIFY2(model_->shown.isOrdering(), where.constData());
                } else {
                    QVERIFY2(settle(), where.constData());
                }
                if (step.op == Op::delete_) {
                    Names left;
                    for (const auto& entry : model_->library) {
                        left.push_back(entry->fileName);
                    }
                    // Sorted so the check ignores row order and looks only at which entries
                    // survive the delete.
                    std::sort(left.begin(), left.end());
                    QVERIFY2(left == c.left, where.constData());
                }
                // After every step the widget, the model's list, the rows shown selected and the
                // rows an action would take must all agree.
                QVERIFY2(viewColumn(1) == modelNames(), where.constData());
                QVERIFY2(shownSelected() == step.selected, where.constData());
                QVERIFY2(actedOn() == step.selected, where.constData());
                if (step.current != nullptr) {
                    // Expected to report the current row, which must still show the same entry
                    // after the sorts.
                    const int row = table_->selectedRow();
                    QVERIFY2(
                        row >= 0 && viewColumn(1)[static_cast<std::size_t>(row)] == step.current,
                        where.constData());
                }
            }
        }
    }

    void headerClicksSortAndFavouritesRedraw() {
        // Sorting by name gives a, b, c. The descending column-2 sort then puts b.m2p first, and
        // its lock cell is the only one not showing "-".
        widget_->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        QCOMPARE(viewColumn(1), (Names{"a.txt", "b.m2p", "c.txt"}));
        widget_->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
        QCOMPARE(viewColumn(1), (Names{"b.m2p", "a.txt", "c.txt"}));
        QCOMPARE(viewColumn(2), (Names{"", "-", "-"}));

        // Row 1 is a.txt. Toggling it changes its column-0 text from "-" to empty, and its image
        // role to favorite-16.
        table_->selectRowIndexes({1}, false);
        model_->toggleFavourite();
        QCOMPARE(viewColumn(0), (Names{"-", "", "-"}));
        QCOMPARE(widget_->model()
                     ->data(widget_->model()->index(1, 0), QtTableView::imageNameRole)
                     .toString(),
                 QString("favorite-16"));
        // Toggling a favourite redraws the row without reordering the list.
        QCOMPARE(viewColumn(1), modelNames());
    }
};

QTEST_MAIN(LibraryTableTest)
#include "library_table_gui_test.moc"
