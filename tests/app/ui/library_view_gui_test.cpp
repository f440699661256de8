// The library view of the main controller over a library written by the model, with real
// files on disk: the folder outline, the status line and placeholder, the folder buttons,
// the table's cells, sort and search, removal, adding by panel and by drop, favourites, and
// the refusals while a process runs.

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/CloudManager.h"
#include "app/library/CloudType.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryManager.h"
#include "app/services/CurrentProcess.h"
#include "app/ui/DropImageView.h"
#include "app/ui/DropTableView.h"
#include "app/ui/FolderViewController.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/projectViewController.h"
#include "guisupport/FileDrag.h"
#include "guisupport/LibraryWindow.h"
#include "guisupport/Screenshot.h"
#include "guisupport/UiFixture.h"
#include "platform/ui/QtTableView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WindowController.h"
#include "support/LibraryTesting.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::CurrentProcess;
using m2::FolderItem;
using m2::FolderManager;
using m2::LibraryManager;
using m2::projectViewController;
using m2::platform::ui::QtTableView;
using m2::platform::ui::Storyboard;
using m2::platform::ui::WindowController;
using Names = std::vector<std::string>;

namespace {

// Detail text expected on the alert raised by Delete in a cloud folder; it is compared whole, so
// the trailing space must stay.
const std::string cloudDetails =
    "To delete a cloud file: 1) Navigate to the correct location on your computer and delete "
    "the file. Morvane 2 will automatically remove the file from your library. ";
// Expected alert text when files are dropped onto Favourite; a drop onto Home or Encrypted is not
// tried here.
const std::string specialFolderRefusal =
    "You can not add files to your Home, Favourite or Encrypted folder";

// The twelve files of the Taxes folder; the three invoices differ only in case.
Names taxFiles() {
    // The three names differ only in case, so a case-folded sort puts them together, and a search
    // in either case matches all three.
    Names names = {"Invoice-A.pdf", "invoice-b.pdf", "INVOICE-c.pdf"};
    // Receipt 1 to Receipt 9 follow the three invoices, making the twelve entries behind every
    // "Taxes (12)" and "Home (12)" check.
    for (int n = 1; n <= 9; ++n) {
        names.push_back("Receipt " + std::to_string(n) + ".pdf");
    }
    return names;
}

}  // namespace

// Each test gets a new fixture, saved library and window from init() and loses them in cleanup(),
// so no test sees another test's changes.
class LibraryViewTest : public QObject {
    Q_OBJECT

  private:
    // Owns the home directory that holds the real files and the saved library; it is reset last so
    // the window and model go before their files.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    // The model the window shows. It is built in init() after seedLibrary(), so it starts from
    // what was saved and nothing else.
    std::unique_ptr<LibraryManager> library_;
    std::unique_ptr<WindowController> window_;
    // Set by libraryWindow() and owned by the window, so it is only valid while window_ lives.
    projectViewController* view_ = nullptr;
    // Root of the real files on disk, below the fixture's home. It is set by seedLibrary().
    fs::path files_;

    // Writes the folder tree (Documents/Taxes with twelve entries, Documents/Empty) and the
    // library through a model of its own, as an earlier run of the program would have.
    void seedLibrary() {
        // The files exist on disk before the model adds them, so addFilesByUrl finds the twelve
        // entries by walking the folder.
        files_ = fixture_->home() / "files";
        fs::create_directories(files_ / "taxes");
        for (const std::string& name : taxFiles()) {
            m2::test::writeFile(files_ / "taxes" / name, name);
        }
        // A separate model writes the library, so the model under test has to load everything from
        // the save.
        LibraryManager seed;
        // The item tree is set up before any Documents folder is added under it.
        seed.folderManager.initItems();
        const auto taxes = m2::test::addDocumentsFolder(seed, "Taxes");
        (void)m2::test::addDocumentsFolder(seed, "Empty");
        seed.fileManager.addFilesByUrl({(files_ / "taxes").string()}, true, taxes->id);
        // Invoice-A is a favourite and encrypted, invoice-b only a favourite, INVOICE-c only
        // encrypted. That gives two rows each in Favourite and Encrypted, and all four mark
        // combinations for the cell test.
        for (const auto& entry : seed.fileManager.library) {
            entry->favorite =
                entry->fileName == "Invoice-A.pdf" || entry->fileName == "invoice-b.pdf";
            entry->encrypted =
                entry->fileName == "Invoice-A.pdf" || entry->fileName == "INVOICE-c.pdf";
        }
        // The save is what init()'s new LibraryManager reads.
        seed.save();
    }

    [[nodiscard]] QTableView* table() const { return view_->tableView; }
    // Rows are counted in the table's model, so they follow the current sort and search, not the
    // library's order.
    [[nodiscard]] QModelIndex cellIndex(int row, int column) const {
        return table()->model()->index(row, column);
    }
    [[nodiscard]] Names shownNames() const { return m2::test::shownNames(*view_); }
    // Gives -1 when the name is not shown, for example when a search hides it; callers check for
    // that before they use the row.
    [[nodiscard]] int rowOf(const std::string& name) const {
        const Names names = shownNames();
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    // The library as the next start of the program would load it.
    [[nodiscard]] static Names savedNames() {
        (void)m2::test::written({});
        // A new model is built instead of reading view_, so only entries that reached the save are
        // counted.
        LibraryManager reloaded;
        return m2::test::namesOf(reloaded.fileManager.library);
    }
    // Reads the mark from a new load, as savedNames() does. An entry that is not found counts as
    // not a favourite.
    [[nodiscard]] static bool savedFavourite(const std::string& name) {
        (void)m2::test::written({});
        LibraryManager reloaded;
        for (const auto& entry : reloaded.fileManager.library) {
            if (entry->fileName == name) {
                return entry->favorite;
            }
        }
        return false;
    }
    // The folder label reads "Label (count)", for example "Taxes (12)", or is empty when there is
    // no current folder.
    [[nodiscard]] QString status() const { return view_->folderLabel->text(); }

    // The test fails with the label in its message when the folder tree has no such entry.
    void selectFolder(const QString& label) {
        QVERIFY2(m2::test::selectFolder(*view_, label), qPrintable("no folder " + label));
    }
    // The field is cleared first, so the new text replaces the old search instead of adding to it.
    // Typing goes through the field's own edit handling, as a user's would.
    void search(const QString& text) {
        view_->searchEdit->clear();
        QTest::keyClicks(view_->searchEdit, text);
    }
    // The key goes to the table, so deletion runs through the table's key handling and not through
    // a direct call.
    void pressDelete() { QTest::keyClick(table(), Qt::Key_Delete); }
    // Local files dragged onto the drop target and dropped; answers what the drop answered.
    template <class Target>
    bool drop(Target* target, QWidget* receiver, const std::vector<fs::path>& paths) {
        auto data = m2::test::fileDrag(paths);
        return m2::test::dragAndDrop(receiver, data.get(), Qt::CopyAction) &&
               target->lastDropAccepted();
    }
    // Writes count files named "scan n.png" with n from 0. For example, count 3 gives scan 0, scan
    // 1 and scan 2.
    fs::path newFolderOfFiles(const std::string& name, int count) {
        fs::create_directories(files_ / name);
        for (int n = 0; n < count; ++n) {
            m2::test::writeFile(files_ / name / ("scan " + std::to_string(n) + ".png"), "x");
        }
        return files_ / name;
    }
    // Builds a cloud root and a Dropbox child straight in the folder manager, with no provider
    // behind them. The reload makes the folder tree show them, so selectFolder can find "Dropbox".
    void addCloudFolder() {
        FolderManager& folders = view_->libraryManager.folderManager;
        auto root =
            std::make_shared<FolderItem>("Cloud", "", "cloud", FolderManager::cloud, true, "");
        folders.createCloudRoot(root);
        (void)folders.addFolder(
            *root, std::make_shared<FolderItem>("Dropbox", root->id, "dropbox", "DROPBOX-ID", true,
                                                (fixture_->home() / "Dropbox").string()));
        folders.folderView->reloadData();
    }

  private slots:
    // Order matters: the fixture's home must exist for seeding, the save must exist before the
    // model loads it, and the storyboard must be registered before the window is built from it.
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        seedLibrary();
        library_ = std::make_unique<LibraryManager>();
        m2::registerMainStoryboard(Storyboard::main());
        window_ = m2::test::libraryWindow(*library_, view_);
        // The window must be shown and exposed before clicks, key presses and pixel grabs can
        // reach it.
        QVERIFY(m2::test::showExposed(*window_));
        // Every test starts in Taxes, with twelve rows.
        selectFolder("Taxes");
    }
    // Teardown runs in the reverse order of setup: the window goes before the model it shows, and
    // the model before the fixture's files.
    void cleanup() {
        window_.reset();
        library_.reset();
        fixture_.reset();
    }

    // Home counts every entry, and the marks from seedLibrary give Favourite and Encrypted two
    // rows each. Only the empty user folder shows a placeholder, named "empty".
    void folderSelectionShowsEntriesCountAndPlaceholder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("user folder") << "Taxes"
                                     << "Taxes (12)" << 12 << "";
        QTest::newRow("empty user folder") << "Empty"
                                           << "Empty (0)" << 0 << "empty";
        QTest::newRow("home lists everything") << "Home"
                                               << "Home (12)" << 12 << "";
        QTest::newRow("favourites") << "Favourite"
                                    << "Favourite (2)" << 2 << "";
        QTest::newRow("encrypted") << "Encrypted"
                                   << "Encrypted (2)" << 2 << "";
    }
    void folderSelectionShowsEntriesCountAndPlaceholder() {
        QFETCH(QString, folder);
        QFETCH(QString, status);
        QFETCH(int, rows);
        QFETCH(QString, placeholder);
        selectFolder(folder);
        // Selecting in the tree makes that folder the model's current one.
        QCOMPARE(view_->libraryManager.folderManager.current->label, folder.toStdString());
        QCOMPARE(this->status(), status);
        QCOMPARE(table()->model()->rowCount(), rows);
        QCOMPARE(QString::fromStdString(view_->placeholderImageName()), placeholder);
        // The picture is visible exactly when a placeholder name is set.
        QCOMPARE(view_->placeholderImage->isVisible(), !placeholder.isEmpty());
        // Adding a folder stays enabled in each of these folders, special ones included; only a
        // cloud folder turns it off.
        QVERIFY(view_->addNewFolderButton->isEnabled());
    }

    // After every entry is removed from Home, each special folder shows its own empty picture.
    void emptiedSpecialFoldersShowTheirPictures() {
        selectFolder("Home");
        // The screenshot folder is created first so the save has somewhere to write.
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        m2::test::saveScreenshot(window_->window(), "library_view.png");
        // Select All in Home covers all twelve entries, because Home lists the whole library.
        view_->selectAll();
        pressDelete();
        QCOMPARE(status(), QString("Home (0)"));
        QCOMPARE(view_->placeholderImageName(), std::string("emptyHome"));
        QVERIFY(view_->placeholderImage->isVisible());
        selectFolder("Favourite");
        QCOMPARE(view_->placeholderImageName(), std::string("emptyFav"));
        selectFolder("Encrypted");
        QCOMPARE(view_->placeholderImageName(), std::string("emptyEncrypted"));
        m2::test::saveScreenshot(window_->window(), "library_empty.png");
        // The removal reached the save, not just the view.
        QVERIFY(savedNames().empty());
        // Removing entries never touches the files.
        QCOMPARE(m2::test::listFolder(files_ / "taxes").size(), std::size_t(12));
    }

    // Column 0 holds the star and column 2 the lock. A set mark shows an image with empty text,
    // and an unset one shows "-". The star has an "off" image when unset, while the lock then has
    // none.
    void cellsShowFavouriteAndEncryptedMarks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("starText");
        QTest::addColumn<QString>("star");
        QTest::addColumn<QString>("lockText");
        QTest::addColumn<QString>("lock");
        // What a screen reader says of the two cells: a set mark by its name.
        QTest::addColumn<QString>("starHeard");
        QTest::addColumn<QString>("lockHeard");
        QTest::newRow("favourite, encrypted") << "Invoice-A.pdf"
                                              << ""
                                              << "favorite-16"
                                              << ""
                                              << "lock-16"
                                              << "Favourite"
                                              << "Encrypted";
        QTest::newRow("favourite only") << "invoice-b.pdf"
                                        << ""
                                        << "favorite-16"
                                        << "-"
                                        << ""
                                        << "Favourite"
                                        << "-";
        QTest::newRow("encrypted only") << "INVOICE-c.pdf"
                                        << "-"
                                        << "favorite-off-16"
                                        << ""
                                        << "lock-16"
                                        << "-"
                                        << "Encrypted";
        QTest::newRow("plain") << "Receipt 1.pdf"
                               << "-"
                               << "favorite-off-16"
                               << "-"
                               << ""
                               << "-"
                               << "-";
    }
    void cellsShowFavouriteAndEncryptedMarks() {
        QFETCH(QString, name);
        QFETCH(QString, starText);
        QFETCH(QString, star);
        QFETCH(QString, lockText);
        QFETCH(QString, lock);
        QFETCH(QString, starHeard);
        QFETCH(QString, lockHeard);
        const int row = rowOf(name.toStdString());
        QVERIFY(row >= 0);
        // Rows are looked up by name, so the checks do not depend on the order the table shows.
        QCOMPARE(cellIndex(row, 0).data().toString(), starText);
        QCOMPARE(cellIndex(row, 0).data(QtTableView::imageNameRole).toString(), star);
        QCOMPARE(cellIndex(row, 2).data().toString(), lockText);
        QCOMPARE(cellIndex(row, 2).data(QtTableView::imageNameRole).toString(), lock);
        // Column 3 shows the folder that holds the file on disk.
        QCOMPARE(cellIndex(row, 3).data().toString(),
                 QString::fromStdString((files_ / "taxes").string()));
        // The table's accessible interface is queried for the cells, as a screen reader would do.
        QAccessibleTableInterface* heard =
            QAccessible::queryAccessibleInterface(table())->tableInterface();
        QVERIFY(heard != nullptr);
        QCOMPARE(heard->cellAt(row, 0)->text(QAccessible::Name), starHeard);
        QCOMPARE(heard->cellAt(row, 2)->text(QAccessible::Name), lockHeard);
        // The name column is heard as the file name itself.
        QCOMPARE(heard->cellAt(row, 1)->text(QAccessible::Name), name);
    }

    // The keyboard in the table: the arrow keys move inside it; Tab and Ctrl+Tab leave it,
    // and from it the search field and the folder tree are reached within a few presses;
    // Ctrl+Home and Ctrl+End select, so Return acts on the row; the current row is ringed in
    // the highlight's colour while the table has the focus.
    void theKeyboardMovesBetweenAreasAndSelectsFromTheTable_data() {
        // The key and its modifiers are stored as ints and cast back when the key is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Tab")
            << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void theKeyboardMovesBetweenAreasAndSelectsFromTheTable() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QWidget* window = table()->window();
        // The window is made active, and the test waits for the table to have focus before sending
        // keys. Otherwise the presses could go nowhere.
        QApplication::setActiveWindow(window);
        table()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(table()->hasFocus());
        // The arrow key moves the current row but keeps the focus in the table.
        QTest::keyClick(table(), Qt::Key_Down);
        QVERIFY(table()->hasFocus());

        // Every area is reached from the table, each within a few presses (the key tried, then
        // Tab or Shift+Tab, which move between areas everywhere).
        const bool back = key == Qt::Key_Backtab;
        // Only presses made from the table use the key under test. From anywhere else a plain Tab,
        // or Shift+Tab when going backwards, carries on in the same direction.
        const auto press = [&] {
            QWidget* from = QApplication::focusWidget();
            if (from == table()) {
                QTest::keyClick(from, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            } else {
                QTest::keyClick(from, back ? Qt::Key_Backtab : Qt::Key_Tab,
                                back ? Qt::ShiftModifier : Qt::NoModifier);
            }
        };
        // Each area is tried from a fresh start in the table.
        QWidget* areas[] = {view_->searchEdit, view_->folderView};
        for (QWidget* area : areas) {
            table()->setFocus(Qt::OtherFocusReason);
            int presses = 0;
            // At most eight presses are made, so focus that cycles without ever reaching the area
            // fails the check instead of looping forever.
            while (QApplication::focusWidget() != area && presses < 8) {
                press();
                ++presses;
            }
            QVERIFY2(QApplication::focusWidget() == area,
                     qPrintable(area->objectName() + " not reached; at " +
                                (QApplication::focusWidget() != nullptr
                                     ? QApplication::focusWidget()->objectName()
                                     : QString("nothing"))));
        }
        // And back into the table.
        int presses = 0;
        // This carries on from the folder tree, the last area reached, until the focus comes back
        // to the table.
        while (QApplication::focusWidget() != table() && presses < 8) {
            press();
            ++presses;
        }
        QVERIFY(table()->hasFocus());

        const Names names = shownNames();
        // Ctrl+End and Ctrl+Home select the last and the first shown rows, not just move to them,
        // and Ctrl+Home also makes row 0 current.
        QTest::keyClick(table(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(m2::test::selectedNames(*view_), Names{names.back()});
        QTest::keyClick(table(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(m2::test::selectedNames(*view_), Names{names.front()});
        QCOMPARE(table()->currentIndex().row(), 0);

        // The ring: the highlight's colour on the row's outer two pixels, selected or not.
        const auto ringed = [&](int row) {
            const QImage shot = table()->viewport()->grab().toImage();
            const QRect cell = table()->visualRect(cellIndex(row, 1));
            const QColor highlight = table()->palette().color(QPalette::Highlight);
            for (const int y : {cell.top(), cell.top() + 1, cell.bottom(), cell.bottom() - 1}) {
                if (shot.pixelColor(cell.center().x(), y) != highlight) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(ringed(0));
        // Ctrl+Down moves the current row without selecting it, so row 1 shows the ring while it
        // is unselected.
        QTest::keyClick(table(), Qt::Key_Down, Qt::ControlModifier);  // moves, selects nothing
        QCOMPARE(table()->currentIndex().row(), 1);
        QVERIFY(ringed(1));
        m2::test::saveScreenshot(window, "library_row_focus.png");
        view_->searchEdit->setFocus(Qt::OtherFocusReason);
        // Retried until it holds, because the repaint after the focus moves to the search field
        // may come later.
        QTRY_VERIFY(!ringed(1));
    }

    void headerClickSortsAndAgainReverses() {
        QHeaderView* header = table()->horizontalHeader();
        // Clicks 8 pixels into the section and 5 pixels from the top, well inside the header cell.
        const auto clickHeader = [&](int section) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 8, 5));
        };
        Names byName = taxFiles();
        // Case-folded order: "invoice-a", "invoice-b", "invoice-c", then the receipts 1 to 9.
        // INVOICE-c therefore comes after invoice-b, even though upper case comes first in byte
        // order.
        std::sort(byName.begin(), byName.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).toLower() < QString::fromStdString(b).toLower();
        });
        clickHeader(1);
        const Names first = shownNames();
        clickHeader(1);
        const Names second = shownNames();
        // Whichever way the first click went, the second reverses it.
        Names reversed(byName.rbegin(), byName.rend());
        // The first click may sort either way. The test only requires the name order, reversed on
        // the second click.
        QVERIFY((first == byName && second == reversed) || (first == reversed && second == byName));

        // Sorting by the star column puts the two favourites together.
        clickHeader(0);
        // The star column sorts the two favourites together at one end.
        const Names stars = shownNames();
        const auto marked = [&](std::size_t row) {
            return stars[row] == "Invoice-A.pdf" || stars[row] == "invoice-b.pdf";
        };
        // With twelve rows, the favourites fill rows 0 and 1 or rows 10 and 11, never both pairs.
        // The inequality works as an exclusive or.
        QVERIFY((marked(0) && marked(1)) != (marked(10) && marked(11)));
    }

    void searchIgnoresCaseAndActionsWorkOnTheShownRows() {
        // Byte order here: "INVOICE-c" comes first because 'N' is below 'n', then "Invoice-A",
        // then "invoice-b", because 'i' is above 'I'.
        search("INVOICE");
        // In library order, which is the folder walk's byte order.
        QCOMPARE(shownNames(), (Names{"INVOICE-c.pdf", "Invoice-A.pdf", "invoice-b.pdf"}));
        QCOMPARE(status(), QString("Taxes (12)"));  // the folder's count, not the hits
        search("invoice");
        QCOMPARE(table()->model()->rowCount(), 3);

        // Select All covers only the three rows the search shows, so Delete removes just the
        // invoices.
        view_->selectAll();
        QCOMPARE(table()->selectionModel()->selectedRows().size(), 3);
        pressDelete();
        // The folder now counts 9. The search still matches nothing, so the table is empty and
        // shows the filtered-empty picture instead of the plain empty one.
        QCOMPARE(status(), QString("Taxes (9)"));
        QCOMPARE(table()->model()->rowCount(), 0);
        QCOMPARE(view_->placeholderImageName(), std::string("emptywithFilter"));

        // The clear button ends the search.
        auto* clear = view_->searchEdit->findChild<QToolButton*>();
        QVERIFY(clear != nullptr);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(view_->searchEdit->text(), QString());
        QCOMPARE(table()->model()->rowCount(), 9);
        QCOMPARE(view_->placeholderImageName(), std::string());
        // The nine saved entries are exactly the receipts; no invoice is left, in any case.
        const Names saved = savedNames();
        QCOMPARE(saved.size(), std::size_t(9));
        QVERIFY(std::none_of(saved.begin(), saved.end(), [](const std::string& name) {
            return QString::fromStdString(name).startsWith("invoice", Qt::CaseInsensitive);
        }));
    }

    void aChangeOfFolderClearsTheSelectionAndTheSearch() {
        search("receipt");
        table()->selectRow(rowOf("Receipt 3.pdf"));
        QCOMPARE(m2::test::selectedNames(*view_), Names{"Receipt 3.pdf"});
        // Changing folder clears the search and the selection. Home then lists all twelve rows
        // unfiltered.
        selectFolder("Home");
        QCOMPARE(view_->searchEdit->text(), QString());
        QCOMPARE(table()->model()->rowCount(), 12);
        QCOMPARE(status(), QString("Home (12)"));
        QVERIFY(m2::test::selectedNames(*view_).empty());

        // Nothing the user sees is selected, so nothing is destroyed or removed.
        fixture_->expectAlert("No files selected.",
                              "Please select at least one file and try again.");
        view_->shredSelectedFiles();
        pressDelete();
        // Queued work runs before the files and the save are checked, so a late removal would
        // still be caught.
        fixture_->drainMainQueue();
        for (const std::string& name : taxFiles()) {
            QVERIFY2(fs::exists(files_ / "taxes" / name), name.c_str());
        }
        QCOMPARE(savedNames().size(), std::size_t(12));
        // No process was started, so the state is still idle.
        QCOMPARE(view_->currentState(), CurrentProcess::idel);
    }

    void sortAndReloadKeepTheSelectedEntriesAndANewSearchDropsThem() {
        search("receipt");
        table()->selectRow(rowOf("Receipt 7.pdf"));
        // Adds Receipt 2 to the selection as a whole row, keeping Receipt 7 selected.
        table()->selectionModel()->select(cellIndex(rowOf("Receipt 2.pdf"), 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const Names chosen{"Receipt 2.pdf", "Receipt 7.pdf"};
        QHeaderView* header = table()->horizontalHeader();
        // In descending name order, Receipt 9 comes first, and the selection reads in shown order:
        // 7 before 2.
        header->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(shownNames().front(), std::string("Receipt 9.pdf"));
        QCOMPARE(m2::test::selectedNames(*view_), (Names{"Receipt 7.pdf", "Receipt 2.pdf"}));
        // After sorting by column 4, the selection is sorted before it is compared, because its
        // shown order now depends on that column.
        header->setSortIndicator(4, Qt::AscendingOrder);
        Names selected = m2::test::selectedNames(*view_);
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, chosen);
        // A reload of the model (what a rescan or a batch's end does) keeps them as well.
        view_->libraryManager.fileManager.shown.showAgainAndReload();
        selected = m2::test::selectedNames(*view_);
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, chosen);

        // Removal acts on exactly those two.
        pressDelete();
        QCOMPARE(status(), QString("Taxes (10)"));
        Names saved = savedNames();
        QCOMPARE(saved.size(), std::size_t(10));
        QVERIFY(std::find(saved.begin(), saved.end(), "Receipt 2.pdf") == saved.end());
        QVERIFY(std::find(saved.begin(), saved.end(), "Receipt 7.pdf") == saved.end());

        // A row is selected first, so the next check shows that starting a new search drops it.
        table()->selectRow(0);
        search("receipt 1");
        QCOMPARE(shownNames(), Names{"Receipt 1.pdf"});
        QVERIFY(m2::test::selectedNames(*view_).empty());
    }

    void aRescanShowsCloudChangesInTheShownFolderKeepingTheSelection() {
        const fs::path dropbox = fixture_->home() / "Dropbox";
        // A real folder with two files stands in for the provider's folder on disk.
        fs::create_directories(dropbox);
        m2::test::writeFile(dropbox / "kept.txt", "kept");
        m2::test::writeFile(dropbox / "going.txt", "going");
        m2::CloudManager& cloud = *view_->cloudManager;
        // Registering the provider adds the "Dropbox" folder that is selected next, listing its
        // two files.
        QVERIFY(cloud.addCloudProvider(m2::CloudType::DropBox, dropbox.string()));
        selectFolder("Dropbox");
        QCOMPARE(status(), QString("Dropbox (2)"));
        table()->selectRow(rowOf("kept.txt"));

        // One file arrives and one goes, so the count stays at 2 while the rows change.
        m2::test::writeFile(dropbox / "arrived.txt", "new");
        fs::remove(dropbox / "going.txt");
        // What the watcher's check starts once it saw the changes.
        cloud.refreshCloudFolderAndContents();
        // The refresh finishes on its own schedule; the test polls until it is no longer
        // refreshing.
        QVERIFY(fixture_->waitFor([&] { return !cloud.isRefreshing(); }));
        Names shown = shownNames();
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (Names{"arrived.txt", "kept.txt"}));
        QCOMPARE(status(), QString("Dropbox (2)"));
        QCOMPARE(m2::test::selectedNames(*view_), Names{"kept.txt"});
    }

    void cloudFolderDisablesFolderButtonsAndRefusesChanges() {
        addCloudFolder();
        selectFolder("Dropbox");
        // Adding, deleting and editing folders are all turned off in a cloud folder.
        for (QToolButton* button :
             {view_->addNewFolderButton.data(), view_->deleteFolderButton.data(),
              view_->editFolderButton.data()}) {
            QVERIFY(!button->isEnabled());
        }
        fixture_->expectAlert("You cannot add a library folder to a cloud folder", std::nullopt);
        // The segue is started directly, past the disabled button. It is refused with an alert and
        // no folder sheet opens.
        view_->performSegueIfDefined("newLibraryFolderSeque", nullptr);
        QCOMPARE(fixture_->presentations().topSheet<m2::FolderViewController>(), nullptr);
        // Even with no row selected.
        fixture_->expectAlert("You cannot delete cloud files from your library", cloudDetails);
        // Delete in a cloud folder alerts with the cloud instructions even when no row is
        // selected.
        pressDelete();

        selectFolder("Home");
        // Leaving the cloud folder turns folder adding back on.
        QVERIFY(view_->addNewFolderButton->isEnabled());
    }

    void homeCannotBeDeletedAndOtherFoldersAsk() {
        selectFolder("Home");
        // Home cannot be deleted; after the refusal, Home still lists all twelve entries.
        fixture_->expectAlert("You can not delete this folder", std::nullopt);
        QTest::mouseClick(view_->deleteFolderButton, Qt::LeftButton);
        QCOMPARE(status(), QString("Home (12)"));

        selectFolder("Taxes");
        // The confirmation is expected with this text. Afterwards the current folder is still
        // found, and the saved library holds no entries.
        fixture_->expectAlert(
            "Are you sure you would like to delete the selected folder?",
            "All sub-folders and associated files will also be deleted from your library", 0);
        QTest::mouseClick(view_->deleteFolderButton, Qt::LeftButton);
        QVERIFY(view_->libraryManager.folderManager.find(
                    view_->libraryManager.folderManager.current->id) != nullptr);
        QVERIFY(savedNames().empty());
    }

    void folderButtonsOpenTheSheet() {
        QTest::mouseClick(view_->addNewFolderButton, Qt::LeftButton);
        // Clicking the add button presents the folder sheet; the test then types a name and
        // presses OK.
        auto* sheet = fixture_->presentations().topSheet<m2::FolderViewController>();
        QVERIFY(sheet != nullptr);
        QTest::keyClicks(sheet->folderNameText, "2026");
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        // Read after the queue drains: the current folder is still Taxes, and the new folder must
        // sit under it.
        const std::string taxesId = view_->libraryManager.folderManager.current->id;
        selectFolder("2026");
        QCOMPARE(view_->libraryManager.folderManager.current->parent, taxesId);
        // The new folder starts empty.
        QCOMPARE(status(), QString("2026 (0)"));
    }

    void withoutCurrentFolderTheStatusLineIsEmpty() {
        // With no current folder, the status line is empty.
        view_->libraryManager.folderManager.current = nullptr;
        view_->updateStatus();
        QCOMPARE(status(), QString());
    }

    void favouriteClickIsSaved() {
        const int row = rowOf("Receipt 2.pdf");
        // Clicks the centre of the star cell in column 0.
        const QRect star = table()->visualRect(cellIndex(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, star.center());
        // The click turns the star on in the cell and in the save.
        QCOMPARE(cellIndex(row, 0).data(QtTableView::imageNameRole).toString(),
                 QString("favorite-16"));
        QVERIFY(savedFavourite("Receipt 2.pdf"));
        // A Ctrl-click deselects the row and still flips the mark of the row it hit.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, star.center());
        QVERIFY(!savedFavourite("Receipt 2.pdf"));
        // Another column only selects.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(cellIndex(row, 1)).center());
        QVERIFY(!savedFavourite("Receipt 2.pdf"));
    }

    void droppedFilesAreAddedAndSaved() {
        const fs::path scans = newFolderOfFiles("scans", 3);
        // The table is a drop target: dropping the folder adds its three scans.
        QVERIFY(drop(static_cast<m2::DropTableView*>(table()), table()->viewport(), {scans}));
        // Read off the main thread: the add is the running process until its entries are in.
        const auto addEnded = [&] { return view_->currentState() == CurrentProcess::idel; };
        QVERIFY(fixture_->waitFor(addEnded));
        // 12 plus 3 scans gives 15, on screen and in the save.
        QCOMPARE(status(), QString("Taxes (15)"));
        QCOMPARE(savedNames().size(), std::size_t(15));

        m2::test::writeFile(files_ / "single.txt", "one");
        // The drop picture is a second drop target; a single file makes 16.
        QVERIFY(drop(view_->dropImageView.data(), view_->dropImageView.data(),
                     {files_ / "single.txt"}));
        QVERIFY(fixture_->waitFor(addEnded));
        QCOMPARE(status(), QString("Taxes (16)"));
        QCOMPARE(savedNames().size(), std::size_t(16));
        QCOMPARE(view_->currentState(), CurrentProcess::idel);

        // A special folder refuses with the library's message; the drop still answers true.
        selectFolder("Favourite");
        m2::test::writeFile(files_ / "other.txt", "two");
        fixture_->expectAlert(specialFolderRefusal, std::nullopt);
        QVERIFY(drop(static_cast<m2::DropTableView*>(table()), table()->viewport(),
                     {files_ / "other.txt"}));
        QCOMPARE(savedNames().size(), std::size_t(16));
        QCOMPARE(view_->currentState(), CurrentProcess::idel);
    }

    void addingByPanelIsARegisteredProcess() {
        const fs::path scans = newFolderOfFiles("scans", 4);
        // The choice is queued before addFiles opens the panel, so the panel returns it at once.
        fixture_->openPanel().queueChoice({scans.string()});
        view_->addFiles(true);
        // With true, the panel asks for a folder.
        QCOMPARE(fixture_->openPanel().shown().back().prompt, std::string("Add folder"));
        // The entries join on the main queue; until then the add is the running process.
        QCOMPARE(view_->currentState(), CurrentProcess::addingFiles);
        // While the panel's add runs, a drop is refused; the detail text is the running process's
        // name.
        fixture_->expectAlert("Could not add files.", m2::asString(CurrentProcess::addingFiles));
        QVERIFY(drop(static_cast<m2::DropTableView*>(table()), table()->viewport(), {files_}));
        QVERIFY(fixture_->waitFor([&] { return view_->currentState() == CurrentProcess::idel; }));
        // Only the panel's four scans were added: 12 plus 4 gives 16.
        QCOMPARE(status(), QString("Taxes (16)"));
        QCOMPARE(savedNames().size(), std::size_t(16));

        // A cancelled panel ends the process too.
        fixture_->openPanel().queueCancel();
        view_->addFiles(false);
        QVERIFY(fixture_->waitFor([&] { return view_->currentState() == CurrentProcess::idel; }));
    }

    void everyLibraryChangeIsRefusedWhileAProcessRuns() {
        // The state is set directly, so every action below finds a process already running.
        view_->setCurrentState(CurrentProcess::encrypting);
        const std::string busy = m2::asString(CurrentProcess::encrypting);
        // Each pair holds the alert message the action must raise and the action itself. Every
        // alert has the running process's name as its detail.
        const std::vector<std::pair<std::string, std::function<void()>>> actions = {
            {"Could not delete selected files.", [&] { pressDelete(); }},
            {"Could not add files.", [&] { view_->addFiles(false); }},
            {"Could not add files.",
             [&] {
                 (void)drop(static_cast<m2::DropTableView*>(table()), table()->viewport(),
                            {files_});
             }},
            {"Could not delete folder",
             [&] { QTest::mouseClick(view_->deleteFolderButton, Qt::LeftButton); }},
            {"Could not change library folders.",
             [&] { QTest::mouseClick(view_->addNewFolderButton, Qt::LeftButton); }},
            {"Could not change library folders.",
             [&] { QTest::mouseClick(view_->editFolderButton, Qt::LeftButton); }},
        };
        // A row is selected, so Delete is refused because a process is running, not because
        // nothing is selected.
        table()->selectRow(0);
        for (const auto& [message, action] : actions) {
            // The alert is set up before each action that must raise it.
            fixture_->expectAlert(message, busy);
            action();
        }
        // After the refusals, no panel or sheet was opened, nothing changed on screen or in the
        // save, and the encrypting state remains.
        QVERIFY(fixture_->openPanel().shown().empty());
        QCOMPARE(fixture_->presentations().topSheet<m2::FolderViewController>(), nullptr);
        QCOMPARE(status(), QString("Taxes (12)"));
        QCOMPARE(savedNames().size(), std::size_t(12));
        QCOMPARE(view_->currentState(), CurrentProcess::encrypting);
    }
};

M2_GUI_TEST_MAIN(LibraryViewTest)
#include "library_view_gui_test.moc"
