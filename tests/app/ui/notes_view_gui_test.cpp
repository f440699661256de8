// The notes view of the main window: the grid of tiles over a notes file made by the engine,
// the tiles' actions, the note editor in its three modes and the main controller's side of it.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "app/library/RekeyingJournal.h"
#include "app/notes/NoteReader.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/SessionManager.h"
#include "app/ui/CollectionViewItem.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/NoteItemViewController.h"
#include "app/ui/NotesSetupController.h"
#include "app/ui/projectViewController.h"
#include "guisupport/NotesWindow.h"
#include "guisupport/Screenshot.h"
#include "guisupport/SecretTyping.h"
#include "guisupport/UiFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Images.h"
#include "platform/ui/KitWindows.h"
#include "platform/ui/Menus.h"
#include "support/LibraryTesting.h"
#include "support/NotesTesting.h"
#include "support/TestFiles.h"

using m2::CollectionViewItem;
using m2::NoteItemPtr;
using m2::NoteItemViewController;
using m2::NoteReader;
using m2::test::makeNote;
using ViewMode = m2::NoteItemViewController::ViewMode;
using Strings = std::vector<std::string>;

namespace {

// Confirmation shown by a tile's own delete button, for a single note.
constexpr const char* kDeleteThisNote = "Are you sure you would like to delete this note?";
// Confirmation shown by the toolbar delete when several notes are selected.
constexpr const char* kDeleteSelected = "Are you sure you would like to delete the selected notes?";

// The picture a tile shows, as an image to compare.
QImage shownPicture(const CollectionViewItem& tile) {
    // Converted to QImage because QImage compares pixel content, while QPixmap offers no equality
    // comparison.
    return tile.imageFile->pixmap().toImage();
}

QImage categoryPicture(const std::string& name) {
    // The category picture at 48 by 48, the size the tile pictures are compared against here.
    return m2::platform::ui::pixmapNamed(name, QSize(48, 48)).toImage();
}

// Visible top-level menu items by tag.
bool menuShown(int tag) {
    // Without a main menu bar the menu counts as not shown. A tag with no item also counts as not
    // shown.
    QMenuBar* bar = m2::platform::ui::Application::instance().mainMenu();
    QAction* item = bar != nullptr ? m2::platform::ui::itemWithTag(*bar, tag) : nullptr;
    return item != nullptr && item->isVisible();
}

}  // namespace

// Each slot builds a fresh fixture and notes window in init. A notes file exists only once the
// test calls useNotesFile, so showNotes without it runs the setup sheet.
class NotesViewTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<m2::test::UiFixture> fixture_;
    std::unique_ptr<m2::test::NotesWindow> notes_;
    // Path of the notes file written by showThreeNotes. Tests read its bytes before and after, to
    // prove that nothing was written.
    std::filesystem::path file_;

    // Three notes in the file, the notes view shown.
    void showThreeNotes() {
        // makeNote takes label, category and optional content. The three notes use categories 1, 9
        // and 7, which later checks depend on (pictures, combo index 9).
        file_ =
            notes_->useNotesFile({makeNote("Bank", 1, "IBAN\tDE00"),
                                  makeNote("Home wifi", 9, "pass phrase"), makeNote("Server", 7)});
        notes_->main().showNotes();
        // Draining lets the grid make its tiles before the test looks at them.
        fixture_->drainMainQueue();
    }
    // Finds a named button inside a tile. tile() returns null for a tile not made yet (see the
    // many-notes test), so this is used only for tiles in view.
    QPushButton* tileButton(std::size_t item, const char* name) {
        return notes_->tile(item)->view()->findChild<QPushButton*>(name);
    }
    // The segue presents the editor as a sheet, and topSheet returns it. The result is null when
    // the segue refuses, as edit does with no single selection.
    NoteItemViewController* openEditor(const std::string& segue) {
        notes_->window().performSegueWithIdentifier(segue, nullptr);
        return fixture_->presentations().topSheet<NoteItemViewController>();
    }

  private slots:
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        notes_ = std::make_unique<m2::test::NotesWindow>(*fixture_);
    }
    void cleanup() {
        notes_.reset();
        fixture_.reset();
    }

    // The notes view replaces the library split view. Each note gets a tile in file order.
    void gridShowsATilePerNoteWithItsCategoryPicture() {
        showThreeNotes();
        m2::projectViewController& main = notes_->main();
        QVERIFY(main.notesView->isVisible());
        QVERIFY(!main.librarySplitView->isVisible());
        QCOMPARE(notes_->tileTitles(), (Strings{"Bank", "Home wifi", "Server"}));
        // The file stores no image name: the tile takes the category's.
        QCOMPARE(shownPicture(*notes_->tile(1)), categoryPicture("note-darkblue"));
        QCOMPARE(shownPicture(*notes_->tile(2)), categoryPicture("note-silver"));
        QCOMPARE(main.noteManager.notes[1]->image, std::string());

        // Tiles are 128 by 104 with section insets of 20 left, 30 top, 20 right and 10 bottom.
        QCOMPARE(notes_->grid().itemSize(), QSize(128, 104));
        QCOMPARE(notes_->grid().sectionInset(), QMargins(20, 30, 20, 10));
        QCOMPARE(notes_->grid().frameForItemAtIndexPath({0, 0}).topLeft(), QPoint(20, 30));
        // The second tile starts at inset 20 + tile width 128 + spacing 10 = 158.
        QCOMPARE(notes_->grid().frameForItemAtIndexPath({0, 1}).left(), 20 + 128 + 10);

        // The toolbar is checked in full, including separators and flexible space, so any
        // reordering fails here.
        QCOMPARE(notes_->window().toolBar()->itemIdentifiers(),
                 (Strings{"addNote", "deleteNote", "editNote", "hline", "libraryView", "hline",
                          "logoff", "NSToolbarFlexibleSpaceItem", "settings", "hline", "help"}));
        // With the notes view shown, only the menu tagged 1001 is visible. The setup test below
        // shows 1002 when the library stays.
        QVERIFY(menuShown(1001));
        QVERIFY(!menuShown(1002));
        QVERIFY(!menuShown(1003));
        // A fixed window size keeps the screenshot comparable between runs.
        notes_->window().window()->resize(760, 420);
        notes_->click(1);
        fixture_->drainMainQueue();
        m2::test::saveScreenshot(notes_->window().window(), "notes_grid.png");
    }

    void selectedTileHasTheBorderEvenWhenMadeAgain() {
        showThreeNotes();
        notes_->click(0);
        // A selected tile has a border 2.5 wide; an unselected one has 0.
        QCOMPARE(notes_->tile(0)->tileView()->borderWidth(), 2.5);
        notes_->click(2);
        QCOMPARE(notes_->tile(0)->tileView()->borderWidth(), 0.0);
        QCOMPARE(notes_->tile(2)->tileView()->borderWidth(), 2.5);
        // reloadData remakes the tiles, so the border must come from the grid's selection, not
        // from state kept in the old tile.
        notes_->grid().reloadData();
        QCOMPARE(notes_->tile(2)->tileView()->borderWidth(), 2.5);
        QCOMPARE(notes_->tile(1)->tileView()->borderWidth(), 0.0);
    }

    // With no notes file, showing notes performs only the setup segue and the library stays in
    // front.
    void noNotesFileRunsTheSetupSheetAndTheLibraryStays() {
        notes_->main().showNotes();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"notesSetupSegue"});
        auto* sheet = fixture_->presentations().topSheet<m2::NotesSetupController>();
        QVERIFY(sheet != nullptr);
        // The sheet works on the main controller's own NoteManager, so what it sets up is what the
        // notes view then uses.
        QCOMPARE(sheet->noteManager, &notes_->main().noteManager);
        QVERIFY(!notes_->main().notesView->isVisible());
        QVERIFY(notes_->main().librarySplitView->isVisible());
        QVERIFY(menuShown(1002));
    }

    // Notes a change of the master password left under the previous password (it could not
    // seal them) exist: the change is offered again, and no new place is asked for.
    void notesLeftByAnUnfinishedChangeAreOfferedTheChangeNotANewPlace() {
        // The file's bytes are kept to prove that the offer below changes nothing on disk.
        const auto file = notes_->useNotesFile({makeNote("kept", 4)});
        const std::string before = m2::test::readFile(file);
        m2::RekeyingJournal journal;
        journal.notesPath = file.string();
        // A journal naming this notes file marks a master password change as unfinished for it.
        QVERIFY(m2::keepJournal(m2::rekeyingJournalPath(), journal));
        // The file is still sealed under the previous password, while the session now holds the
        // new one.
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret("the new master password"));
        notes_->main().noteManager.setup();
        QVERIFY(notes_->main().noteManager.underUnfinishedChange());
        // The unfinished-change message is built from the same journal, so the text matches
        // exactly.
        fixture_->expectAlert(m2::unfinishedChangeMessage(journal), std::nullopt, 1);  // Later
        notes_->main().showNotes();
        fixture_->drainMainQueue();
        // No segue runs: neither the setup sheet nor anything else is performed.
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{});
        QCOMPARE(m2::test::readFile(file), before);
        // An empty journal is written back, so later tests do not see an unfinished change.
        QVERIFY(m2::keepJournal(m2::rekeyingJournalPath(), m2::RekeyingJournal{}));
    }

    // After a reset of the master password the old notes file no longer opens: the user is
    // told, the file stays, and the setup sheet asks for a new place.
    void aNotesFileTheCurrentPasswordCannotOpenIsToldAndSetUpAgain() {
        // The bytes are kept to prove the old file is left exactly as it was.
        const auto old = notes_->useNotesFile({makeNote("old", 4)});
        const std::string before = m2::test::readFile(old);
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret("the reset password"));
        notes_->main().noteManager.setup();
        // The alert names the file by its full path and says it is kept.
        fixture_->expectAlert("Could not open your secure notes",
                              "The notes file " + old.string() +
                                  " could not be opened with the current master password. It "
                                  "is kept as it is; choose a new place for your notes in the "
                                  "next step.");
        notes_->main().showNotes();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"notesSetupSegue"});

        // The default place holds the old file: a new one is made beside it, unasked.
        auto* sheet = fixture_->presentations().topSheet<m2::NotesSetupController>();
        QTest::mouseClick(sheet->view()->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        fixture_->drainMainQueue();
        // The default place still holds the old file, so the new one gets the "_(copy 1)" name
        // beside it.
        const auto fresh = old.parent_path() / "M2_SecureNotes.m2n_(copy 1).m2p";
        QCOMPARE(notes_->main().noteManager.notesFileLocation, fresh.string());
        QVERIFY(notes_->main().notesView->isVisible());
        QCOMPARE(notes_->tileTitles(), Strings{"old"});  // still on screen, not lost
        // The focus, left in the library now hidden, is on the notes shown.
        QCOMPARE(notes_->window().window()->focusWidget(), notes_->tile(0)->view());
        // Setting up the new file must not touch the old one's bytes.
        QCOMPARE(m2::test::readFile(old), before);
    }

    // A new notes file set up: the keyboard is in the empty notes view, not nowhere; the
    // first note's tile then takes the focus over from the grid.
    void theSetUpLeavesTheFocusInTheNotesView() {
        // No notes file exists, so showNotes presents the setup sheet, and OK takes the default
        // place.
        notes_->main().showNotes();
        auto* sheet = fixture_->presentations().topSheet<m2::NotesSetupController>();
        QVERIFY(sheet != nullptr);
        QTest::mouseClick(sheet->view()->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        fixture_->drainMainQueue();
        QVERIFY(notes_->main().notesView->isVisible());
        QWidget* grid = &notes_->grid();
        // With no tiles yet, the focus lands on the grid itself.
        QCOMPARE(notes_->window().window()->focusWidget(), grid);
        NoteItemViewController* editor = openEditor("addNoteSeque");
        QVERIFY(editor != nullptr);
        editor->noteTitle->setText("First");
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QCOMPARE(notes_->tileTitles(), Strings{"First"});
        // Once a tile exists, the grid gives up focus so that Tab goes straight to the tiles.
        QCOMPARE(grid->focusPolicy(), Qt::NoFocus);  // Tab no longer stops on the grid
    }

    // A notes file found damaged at log-in: one alert that names it, the file kept byte for
    // byte (set aside under a dated name when a new file takes its place), the setup sheet,
    // and the next note saved in the new file.
    void aDamagedNotesFileIsToldKeptAndSetUpAgain_data() {
        // One row for a file that decrypts but does not parse, plus one row per damage kind in
        // kContainerDamage.
        QTest::addColumn<QString>("damage");
        QTest::newRow("unparsable") << "unparsable";
        for (const std::string& damage : m2::test::kContainerDamage) {
            QTest::newRow(damage.c_str()) << QString::fromStdString(damage);
        }
    }
    void aDamagedNotesFileIsToldKeptAndSetUpAgain() {
        QFETCH(QString, damage);
        const auto file = notes_->useNotesFile({makeNote("precious", 4, "in the ciphertext")});
        const std::string sealed = m2::test::readFile(file);
        std::string bytes;
        if (damage == "unparsable") {
            // A truncated XML document sealed with the window's own password and hint. It
            // decrypts, but cannot be read as notes.
            const auto plain = fixture_->home() / "broken.m2n";
            m2::test::writeFile(plain, R"(<morvane><notes><note id="1" title="precious"/><no)");
            Encryptor encryptor(m2::test::NotesWindow::password, m2::test::NotesWindow::hint, false,
                                false);
            // The sealed bytes are read from the path that encryptFileOutcome reports it wrote.
            bytes = m2::test::readFile(encryptor.encryptFileOutcome(plain.string(), "").path);
        } else {
            // The other rows damage the real sealed file in the way the row names.
            bytes = m2::test::damagedCopy(sealed, damage.toStdString());
        }
        m2::test::writeFile(file, bytes);
        // The folder listing before setup, so that the one file set aside later can be found by
        // difference.
        const Strings namesBefore = m2::test::listFolder(file.parent_path());
        notes_->main().noteManager.setup();
        // setup flags the file as damaged instead of failing silently.
        QVERIFY(notes_->main().noteManager.notesFileDamaged());

        fixture_->expectAlert("Your secure notes file is damaged",
                              "The notes file " + file.string() +
                                  " could not be read as notes. It is kept as it is; choose a new "
                                  "place for your notes in the next step.");
        notes_->main().showNotes();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"notesSetupSegue"});
        QVERIFY(!notes_->main().notesView->isVisible());
        // Showing the alert and the sheet leaves the damaged bytes untouched on disk.
        QCOMPARE(m2::test::readFile(file), bytes);

        // The default place is where the damaged file is: it goes aside, unasked and intact.
        auto* sheet = fixture_->presentations().topSheet<m2::NotesSetupController>();
        QVERIFY(sheet != nullptr);
        QTest::mouseClick(sheet->view()->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        fixture_->drainMainQueue();
        // The new file takes the damaged file's own path. The damaged bytes move to a new name in
        // the same folder.
        QCOMPARE(notes_->main().noteManager.notesFileLocation, file.string());
        QVERIFY(notes_->main().notesView->isVisible());
        std::vector<std::filesystem::path> aside;
        for (const std::string& name : m2::test::listFolder(file.parent_path())) {
            if (std::find(namesBefore.begin(), namesBefore.end(), name) == namesBefore.end()) {
                aside.push_back(file.parent_path() / name);
            }
        }
        // Exactly one new name appears in the folder: the file set aside.
        QCOMPARE(aside.size(), std::size_t{1});
        const std::string asideName = aside[0].filename().string();
        // Only the base name, " damaged ", the first digit of the date and the .m2p ending are
        // checked, so the test does not depend on the clock.
        QVERIFY2(
            asideName.starts_with("M2_SecureNotes.m2n damaged 2") && asideName.ends_with(".m2p"),
            asideName.c_str());
        QCOMPARE(m2::test::readFile(aside[0]), bytes);

        // The note read before the damage is still shown, and goes to the new file too.
        QCOMPARE(notes_->tileTitles(), Strings{"precious"});
        // newNoteItem saves at once. The new file then holds the note read before the damage and
        // the new one.
        QVERIFY(notes_->main().newNoteItem(makeNote("after the damage", 4)));
        QCOMPARE(notes_->storedLabels(), (Strings{"precious", "after the damage"}));
        // Writing the new file leaves the set-aside copy's bytes unchanged.
        QCOMPARE(m2::test::readFile(aside[0]), bytes);
    }

    // Many notes: the grid makes tiles only for what is in view, scrolls to the end, and a
    // tile deleted there takes its own note and no other.
    void manyNotesAreShownScrolledAndDeletedFrom_data() {
        // Two sizes, both far beyond what a 760 by 420 window can show.
        QTest::addColumn<int>("count");
        QTest::newRow("10,000") << 10000;
        QTest::newRow("100,000") << 100000;
    }
    void manyNotesAreShownScrolledAndDeletedFrom() {
        QFETCH(int, count);
        const auto total = static_cast<std::size_t>(count);
        std::vector<NoteItemPtr> many;
        many.reserve(total);
        // Category i % 11 cycles through all 11 categories (the editor's combo has 11 entries).
        for (int i = 0; i < count; ++i) {
            many.push_back(makeNote("Note " + std::to_string(i), i % 11));
        }
        notes_->useNotesFile(many);
        notes_->window().window()->resize(760, 420);
        notes_->main().showNotes();
        fixture_->drainMainQueue();
        m2::platform::ui::CollectionViewWidget& grid = notes_->grid();
        QVERIFY(grid.isVisible());
        QCOMPARE(grid.numberOfItemsInSection(0), total);
        // Pending deleteLater calls are delivered first, so tiles the grid already dropped are not
        // counted.
        const auto liveTiles = [&grid] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return grid.findChildren<m2::platform::ui::CollectionViewItem*>().size();
        };
        // Only tiles for the visible rows are alive: well under 100 against 10,000 or 100,000
        // notes.
        QVERIFY2(liveTiles() < 100, "tiles only for the rows in view");
        QCOMPARE(notes_->tile(0)->noteTitle->text(), QString("Note 0"));
        // The last note has no tile until it is scrolled into view.
        QCOMPARE(notes_->tile(total - 1), nullptr);
        // Note 0 is selected now, and this is checked again after scrolling away and back.
        notes_->click(0);

        // Scrolling to the maximum must make the last tile and drop the first one.
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        fixture_->drainMainQueue();
        QVERIFY(notes_->tile(0) == nullptr);
        QVERIFY(liveTiles() < 100);
        QVERIFY(notes_->tile(total - 1) != nullptr);
        QCOMPARE(notes_->tile(total - 1)->noteTitle->text(),
                 QString::fromStdString("Note " + std::to_string(total - 1)));
        // frameForItemAtIndexPath gives content coordinates. Subtracting the scroll value maps
        // them to the viewport, where the last tile must be visible.
        const QRect last = grid.frameForItemAtIndexPath({0, total - 1});
        QVERIFY(grid.viewport()->rect().intersects(
            last.translated(0, -grid.verticalScrollBar()->value())));
        m2::test::saveScreenshot(notes_->window().window(), count == 10000
                                                                ? "notes_grid_end_of_10000.png"
                                                                : "notes_grid_end_of_100000.png");

        // The third-last note, e.g. index 9997 of 10,000, chosen while the end of the grid is in
        // view.
        const std::size_t doomed = total - 3;
        const NoteItemPtr note = notes_->main().noteManager.notes[doomed];
        // The empty second argument is the expected informative text; answer 0 is Yes.
        fixture_->expectAlert(kDeleteThisNote, "", 0);
        QTest::mouseClick(tileButton(doomed, "deleteButton"), Qt::LeftButton);
        fixture_->drainMainQueue();
        // The deleted note is found by id, not by position, so only its own note may be missing.
        const std::vector<NoteItemPtr>& kept = notes_->main().noteManager.notes;
        QCOMPARE(kept.size(), total - 1);
        QVERIFY(std::none_of(kept.begin(), kept.end(),
                             [&](const NoteItemPtr& n) { return n->id == note->id; }));
        (void)m2::test::written({});
        // The file is read back after written({}) above has returned, so it includes the deletion.
        const auto stored = NoteReader::load(notes_->main().noteManager.notesFileLocation);
        QVERIFY(stored && stored->size() == total - 1);
        // For 10,000 notes: stored[9996] is still "Note 9996", and stored[9997] is now "Note
        // 9998".
        QCOMPARE((*stored)[doomed - 1]->label, "Note " + std::to_string(doomed - 1));
        QCOMPARE((*stored)[doomed]->label, "Note " + std::to_string(doomed + 1));
        // The tile at the deleted index now shows the note that followed it.
        QCOMPARE(notes_->tile(doomed)->noteTitle->text(),
                 QString::fromStdString("Note " + std::to_string(doomed + 1)));

        // The selection made before the scroll is still there, and its tile shows it again.
        QCOMPARE(grid.selectionIndexPaths(), (m2::platform::IndexPathSet{{0, 0}}));
        // Back at the top, the remade tile 0 must show the selection border again.
        grid.verticalScrollBar()->setValue(0);
        fixture_->drainMainQueue();
        QCOMPARE(notes_->tile(0)->tileView()->borderWidth(), 2.5);
        QCOMPARE(notes_->tile(1)->tileView()->borderWidth(), 0.0);
    }

    void deleteFromATileAsksFirst() {
        showThreeNotes();
        // Answer 1 (No) must leave the file as it was.
        fixture_->expectAlert(kDeleteThisNote, "", 1);  // "No"
        QTest::mouseClick(tileButton(1, "deleteButton"), Qt::LeftButton);
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Home wifi", "Server"}));

        fixture_->expectAlert(kDeleteThisNote, "", 0);  // "Yes"
        QTest::mouseClick(tileButton(1, "deleteButton"), Qt::LeftButton);
        // After Yes, the deletion is posted, so the queue is drained before the file and the tiles
        // are checked.
        fixture_->drainMainQueue();
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Server"}));
        QCOMPARE(notes_->tileTitles(), (Strings{"Bank", "Server"}));
    }

    void deleteOfAMultipleSelection() {
        showThreeNotes();
        notes_->click(0);
        // The second argument adds tile 2 to the selection, so notes 0 and 2 are both selected.
        notes_->click(2, true);
        fixture_->expectAlert(kDeleteSelected, "", 0);
        // The toolbar's delete action, called without a sender. With more than one note selected
        // it asks kDeleteSelected.
        notes_->window().OnDeleteNote(nullptr);
        fixture_->drainMainQueue();
        QCOMPARE(notes_->storedLabels(), Strings{"Home wifi"});
        QCOMPARE(notes_->tileTitles(), Strings{"Home wifi"});
    }

    void aTileWithoutANoteIsEmptyAndDoesNothing() {
        showThreeNotes();
        CollectionViewItem* tile = notes_->tile(0);
        // A tile given no note shows an empty title. Its view and delete actions then do nothing:
        // no editor appears and no note is removed.
        tile->showNoteItem(nullptr);
        QVERIFY(tile->noteTitle->text().isEmpty());
        tile->showNote();
        tile->deleteNote();
        QCOMPARE(fixture_->presentations().topSheet<NoteItemViewController>(), nullptr);
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Home wifi", "Server"}));
    }

    // A new note with line feeds, tabs and UTF-8 goes through the editor into the file and
    // comes back the same from a fresh load.
    void newNoteThroughTheEditorSurvivesAReload() {
        showThreeNotes();
        NoteItemViewController* editor = openEditor("addNoteSeque");
        QVERIFY(editor != nullptr);
        // The add segue opens the editor in new mode, with "Create" on its OK button.
        QCOMPARE(editor->viewMode, ViewMode::new_);
        QCOMPARE(editor->okButton->text(), QString("Create"));
        // A new note starts in category index 4. Index 8 of the 11 entries is "Software Licence".
        QCOMPARE(editor->categoryCombo->currentIndex(), 4);
        QCOMPARE(editor->categoryCombo->count(), 11);
        QCOMPARE(editor->categoryCombo->itemText(8), QString("Software Licence"));

        // Line feeds, a tab and non-ASCII text, all of which must survive the write and a fresh
        // load.
        const QString text = QString::fromUtf8("Zeile 1\n\tPIN: 12 34\nGrüße, 日本語 ✓");
        editor->noteTitle->setText(QString::fromUtf8("Straße café"));
        editor->noteContents->setPlainText(text);
        editor->categoryCombo->setCurrentIndex(6);
        m2::test::saveScreenshot(editor->window(), "note_editor.png");
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        // OK dismisses the sheet at once. Draining the queue then removes it from the
        // presentations.
        QVERIFY(!editor->isPresented());
        fixture_->drainMainQueue();
        QCOMPARE(fixture_->presentations().topSheet<NoteItemViewController>(), nullptr);

        QCOMPARE(notes_->tileTitles().back(), std::string("Straße café"));
        (void)m2::test::written({});
        const auto loaded = NoteReader::load(notes_->main().noteManager.notesFileLocation);
        QVERIFY(loaded && loaded->size() == 4);
        QCOMPARE(loaded->back()->content, text.toStdString());
        QCOMPARE(loaded->back()->label, std::string("Straße café"));
        // The stored category equals the combo index chosen (6), so combo index and raw value are
        // the same number.
        QCOMPARE(loaded->back()->category.rawValue(), 6);
    }

    // A notes file the password does not open holds notes this store never read: a note made
    // then is refused with the reason, the editor keeps what was typed, the file its bytes.
    void aNoteForAFileThatDoesNotOpenStaysInTheEditor() {
        const auto file = notes_->useNotesFile({makeNote("old", 4)});
        const std::string before = m2::test::readFile(file);
        // The session password no longer opens the file, so setup marks it as unreadable.
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret("another master password"));
        notes_->main().noteManager.setup();
        // cannotOpenNotesFile must be set before the editor is opened.
        QVERIFY(notes_->main().noteManager.cannotOpenNotesFile());

        NoteItemViewController* editor = openEditor("addNoteSeque");
        QVERIFY(editor != nullptr);
        editor->noteTitle->setText("typed");
        editor->noteContents->setPlainText("kept text");
        fixture_->expectAlert("Could not save Note file",
                              "Your notes file does not open with your current master password, "
                              "so nothing can be saved to it; what you wrote stays in the "
                              "editor.");
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        // The refused note keeps the editor open with what was typed, and the file's bytes stay
        // the same.
        QVERIFY(editor->isPresented());
        QCOMPARE(editor->noteContents->toPlainText(), QString("kept text"));
        QCOMPARE(m2::test::readFile(file), before);
    }

    // Saving a note seals the notes file under the session's password: once the session
    // forgets it, neither the password nor the file key is left in memory.
    void aSavedNoteLeavesNoPasswordOrKeyInMemory() {
        // The password is kept masked and revealed only to hand it to the credentials, so that the
        // memory scan below can look for it.
        const auto password = m2::test::MaskedValue::of(
            "Umber 85 swifts above the Wensley viaduct as the last light leaves the fells");
        m2::PasswordCredentials::instance().setPassword(password.reveal());
        showThreeNotes();
        NoteItemViewController* editor = openEditor("addNoteSeque");
        QVERIFY(editor != nullptr);
        editor->noteTitle->setText("Locker");
        editor->noteContents->setPlainText("code 4711");
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        // The note was saved under the session's password before the memory is checked.
        QCOMPARE(notes_->tileTitles().back(), std::string("Locker"));
        (void)m2::test::written({});  // the write holds the password until it is done
        // A second drain runs anything the finished write posted back.
        fixture_->drainMainQueue();
        // The session forgets the password. After that, neither the password nor the key derived
        // from it may be found in memory.
        m2::PasswordCredentials::instance().reset();
        m2::test::verifyNothingInMemory(m2::test::passwordAndKeyForms(password));
    }

    void editChangesTheSharedNoteInPlace() {
        showThreeNotes();
        // With no single note selected, the edit segue is refused with this alert and no editor is
        // presented.
        fixture_->expectAlert("Please select a single note to edit", std::nullopt);
        QCOMPARE(openEditor("editNoteSeque"), nullptr);

        notes_->click(1);
        const NoteItemPtr wifi = notes_->main().noteManager.notes[1];
        const std::string id = wifi->id;
        NoteItemViewController* editor = openEditor("editNoteSeque");
        QVERIFY(editor != nullptr);
        // The editor gets the same shared note object, not a copy, so OK changes it in place.
        QCOMPARE(editor->noteToEdit, wifi);
        QCOMPARE(editor->okButton->text(), QString("Update"));
        QCOMPARE(editor->noteWindowTitle->text(), QString("Edit your Secure note"));
        QCOMPARE(editor->noteImage->pixmap().toImage(),
                 m2::platform::ui::pixmapNamed("editnote-32", QSize(32, 32)).toImage());
        QCOMPARE(editor->noteTitle->text(), QString("Home wifi"));
        QCOMPARE(editor->noteContents->toPlainText(), QString("pass phrase"));
        // Index 9 is Home wifi's category 9, given in showThreeNotes.
        QCOMPARE(editor->categoryCombo->currentIndex(), 9);

        editor->noteTitle->setText("Office wifi");
        editor->categoryCombo->setCurrentIndex(10);
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QCOMPARE(wifi->label, std::string("Office wifi"));
        // The id and the slot in the notes vector stay the same; only label and category change.
        QCOMPARE(wifi->id, id);
        QCOMPARE(notes_->main().noteManager.notes[1], wifi);
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Office wifi", "Server"}));
        QCOMPARE(notes_->tileTitles()[1], std::string("Office wifi"));
        // Category 10 now gives the tile the note-emerald picture.
        QCOMPARE(shownPicture(*notes_->tile(1)), categoryPicture("note-emerald"));
    }

    // Update without a change gives back the note's own bytes, whatever the editor's
    // document makes of its line breaks and spaces; so does the title.
    void updateWithoutAChangeKeepsTheTextByteForByte_data() {
        QTest::addColumn<QByteArray>("text");
        // Texts whose line breaks, spaces, marks or invalid bytes a text document might normalise.
        // Each must come back byte for byte.
        const std::pair<const char*, const char*> texts[] = {
            {"CRLF", "one\r\ntwo\r\n\r\nthree\r\n"},
            {"CR", "one\rtwo\r"},
            {"line separator", "one\u2028two"},
            {"paragraph separator", "one\u2029two\u2029"},
            {"mixed breaks", "a\r\nb\nc\rd\u2029e\u2028f\r\n"},
            {"no-break spaces", "a\u00a0b\u202fc\u00a0"},
            {"byte order mark", "\ufeffstart \ufeff"},
            {"private use", "\uf700 \uf741 \uf7ff"},
            {"emoji with joiners",
             "\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F3F3\uFE0F\u200D\U0001F308"},
            {"tabs", "\tindented\t"},
            {"not UTF-8", "caf\xe9 \x80\xff"},
        };
        // Each row is named by its first element and carries the raw bytes as a QByteArray.
        for (const auto& [name, text] : texts) {
            QTest::newRow(name) << QByteArray(text);
        }
    }
    void updateWithoutAChangeKeepsTheTextByteForByte() {
        QFETCH(QByteArray, text);
        const std::string bytes = text.toStdString();
        // The title carries the same bytes, so the label is checked for the same round trip.
        notes_->useNotesFile({makeNote("Title " + bytes, 4, bytes)});
        notes_->main().showNotes();
        notes_->click(0);
        NoteItemViewController* editor = openEditor("editNoteSeque");
        QVERIFY(editor != nullptr);
        // OK is pressed without any change; the content, the label and the stored file must all
        // equal the input bytes.
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        const NoteItemPtr note = notes_->main().noteManager.notes.at(0);
        QCOMPARE(QByteArray::fromStdString(note->content), text);
        QCOMPARE(QByteArray::fromStdString(note->label), "Title " + text);
        // The reload proves that the file, not only memory, holds the original bytes.
        const auto stored = NoteReader::load(notes_->main().noteManager.notesFileLocation);
        QVERIFY(stored && stored->size() == 1);
        QCOMPARE(QByteArray::fromStdString(stored->front()->content), text);
    }

    // A word edited in a CRLF text: the other line breaks and the special spaces stay as
    // they were, and a line break the user adds takes the text's own form.
    void anEditKeepsWhatTheUserDidNotTouch() {
        // CRLF line ends, a no-break space, a line separator and a lone final CR. Everything
        // except the edited word must survive.
        const std::string text = "first\r\nx\u00a0y\u2028z\r\nword\r\nlast\r";
        notes_->useNotesFile({makeNote("Edited", 4, text)});
        notes_->main().showNotes();
        notes_->click(0);
        NoteItemViewController* editor = openEditor("editNoteSeque");
        QVERIFY(editor != nullptr);
        // find selects "word", so the typed "WORD" replaces it.
        QTextCursor cursor = editor->noteContents->document()->find("word");
        QVERIFY(!cursor.isNull());
        editor->noteContents->setTextCursor(cursor);
        QTest::keyClicks(editor->noteContents, "WORD");
        // Return, and Shift+Return below, both insert the text's own CRLF rather than a bare line
        // feed.
        QTest::keyClick(editor->noteContents, Qt::Key_Return);
        QTest::keyClicks(editor->noteContents, "added");
        QTest::keyClick(editor->noteContents, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor->noteContents, "more");
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        // "word" becomes "WORD", followed by "\r\nadded\r\nmore". The untouched "\r\nlast\r" and
        // the earlier breaks keep their form.
        QCOMPARE(notes_->main().noteManager.notes.at(0)->content,
                 std::string("first\r\nx\u00a0y\u2028z\r\nWORD\r\nadded\r\nmore\r\nlast\r"));
    }

    void viewModeAndCloseChangeNothing() {
        showThreeNotes();
        const std::string before = m2::test::readFile(file_);
        const NoteItemPtr bank = notes_->main().noteManager.notes[0];
        // Both modes are built directly, without a segue, and pointed at the Bank note.
        for (const ViewMode mode : {ViewMode::view, ViewMode::edit}) {
            auto made = std::make_unique<NoteItemViewController>();
            NoteItemViewController* editor = made.get();
            editor->viewMode = mode;
            editor->noteToEdit = bank;
            editor->delegate = &notes_->main();
            // The sheet takes ownership. The raw editor pointer is used only until the queue is
            // drained after dismissal.
            notes_->main().presentViewControllerAsSheet(std::move(made));
            // The title is changed in both modes, to prove that Close in view mode and closeButton
            // in edit mode drop it.
            editor->noteTitle->setText("changed");
            if (mode == ViewMode::view) {
                QCOMPARE(editor->okButton->text(), QString("Close"));
                // View mode is read-only: both text fields refuse edits and the category combo is
                // disabled.
                QVERIFY(editor->noteTitle->isReadOnly());
                QVERIFY(editor->noteContents->isReadOnly());
                QVERIFY(!editor->categoryCombo->isEnabled());
                QTest::mouseClick(editor->okButton, Qt::LeftButton);
            } else {
                QTest::mouseClick(editor->view()->findChild<QPushButton*>("closeButton"),
                                  Qt::LeftButton);
            }
            QVERIFY(!editor->isPresented());
            fixture_->drainMainQueue();
        }
        QCOMPARE(bank->label, std::string("Bank"));
        // Neither mode writes: the label and the file's bytes are as before.
        QCOMPARE(m2::test::readFile(file_), before);
    }

    void emptyTitleRefusedBlanksAccepted() {
        showThreeNotes();
        NoteItemViewController* editor = openEditor("addNoteSeque");
        // An empty title is refused with this alert and the editor stays open.
        fixture_->expectAlert("Please enter a valid note title", std::nullopt);
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        QVERIFY(editor->isPresented());
        QCOMPARE(notes_->main().noteManager.notes.size(), std::size_t{3});

        // Three spaces count as a title, because the check is for emptiness, not blankness.
        editor->noteTitle->setText("   ");
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        QVERIFY(!editor->isPresented());
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Home wifi", "Server", "   "}));
    }

    // The grid by keyboard: a tile reached by Tab with nothing selected is selected, the
    // arrows move the selection along the tiles, Space selects the tile in focus, and Edit
    // Note then opens the selected note; a screen reader hears each tile and its buttons by
    // the note's title.
    void theKeyboardSelectsTilesAndEditsTheSelectedNote() {
        showThreeNotes();
        QVERIFY(QTest::qWaitForWindowExposed(notes_->window().window()));
        notes_->tile(0)->view()->setFocus(Qt::TabFocusReason);
        // Reads the grid's current selection, so each step below can check it.
        const auto selected = [this] { return notes_->grid().selectionIndexPaths(); };
        // A tile reached by Tab with nothing selected becomes the selection.
        QCOMPARE(selected(), (m2::platform::IndexPathSet{{0, 0}}));
        QCOMPARE(notes_->tile(0)->tileView()->borderWidth(), 2.5);
        // Pairs of key and expected index. Right at the last tile stays at 2, Home goes to 0, End
        // goes to 2.
        const std::vector<std::pair<Qt::Key, std::size_t>> moves = {
            {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
            {Qt::Key_Home, 0},  {Qt::Key_End, 2},   {Qt::Key_Left, 1}};
        for (const auto& [key, to] : moves) {
            // Each key is sent to whatever has focus, so focus must follow the selection from tile
            // to tile.
            QTest::keyClick(QApplication::focusWidget(), key);
            QCOMPARE(selected(), (m2::platform::IndexPathSet{{0, to}}));
            QCOMPARE(QApplication::focusWidget(), notes_->tile(to)->view());
            QCOMPARE(notes_->tile(to)->tileView()->borderWidth(), 2.5);
        }
        // Tab onto another tile leaves the selection; Space takes it there.
        notes_->tile(2)->view()->setFocus(Qt::TabFocusReason);
        QCOMPARE(selected(), (m2::platform::IndexPathSet{{0, 1}}));
        QTest::keyClick(notes_->tile(2)->view(), Qt::Key_Space);
        QCOMPARE(selected(), (m2::platform::IndexPathSet{{0, 2}}));
        // Left from tile 2 selects tile 1, the note that Edit Note opens below.
        QTest::keyClick(notes_->tile(2)->view(), Qt::Key_Left);
        // Screen readers get the note title as the tile's name with the ListItem role. The delete
        // button's name includes the title.
        QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(notes_->tile(1)->view());
        QCOMPARE(tile->text(QAccessible::Name), QString("Home wifi"));
        QCOMPARE(tile->role(), QAccessible::ListItem);
        QCOMPARE(QAccessible::queryAccessibleInterface(tileButton(1, "deleteButton"))
                     ->text(QAccessible::Name),
                 QString("Delete note Home wifi"));

        // The toolbar's editNote action opens the single selected note, Home wifi.
        notes_->window().toolBar()->actionForIdentifier("editNote")->trigger();
        auto* editor = fixture_->presentations().topSheet<NoteItemViewController>();
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->noteToEdit, notes_->main().noteManager.notes[1]);
        // The editor is dismissed, so no sheet remains open at the end of the test.
        editor->dismissController();
    }

    // Ctrl+Return (and Ctrl+Enter on the keypad) saves the note from the title and from the
    // text alike; in the text it adds no line.
    void controlReturnSavesTheNote_data() {
        // from names the editor field that has focus when the key is pressed; key is stored as an
        // int and cast back to Qt::Key.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::newRow("title, Return") << "noteTitle" << int(Qt::Key_Return);
        QTest::newRow("text, Return") << "noteContents" << int(Qt::Key_Return);
        QTest::newRow("text, keypad Enter") << "noteContents" << int(Qt::Key_Enter);
    }
    void controlReturnSavesTheNote() {
        QFETCH(QString, from);
        QFETCH(int, key);
        showThreeNotes();
        NoteItemViewController* editor = openEditor("addNoteSeque");
        QVERIFY(editor != nullptr);
        editor->noteTitle->setText("Locker");
        editor->noteContents->setPlainText("code 4471");
        QWidget* field = editor->view()->findChild<QWidget*>(from);
        QVERIFY(field != nullptr);
        // The editor window must be active, or the key event would not reach the focused field.
        QVERIFY(QTest::qWaitForWindowActive(editor->window()));
        field->setFocus();
        QTest::keyClick(field, Qt::Key(key), Qt::ControlModifier);
        // The sheet closes on the key itself, without the OK button.
        QVERIFY(!editor->isPresented());
        fixture_->drainMainQueue();
        QCOMPARE(notes_->tileTitles().back(), std::string("Locker"));
        // The content is exactly what was set, so Ctrl+Return added no line break to the text.
        QCOMPARE(notes_->main().noteManager.notes.back()->content, std::string("code 4471"));
    }

    // The focus is ringed in the highlight's colour, two pixels wide, around a tile and
    // around a button on it.
    void theFocusIsRingedOnTilesAndTheirButtons() {
        showThreeNotes();
        QVERIFY(QTest::qWaitForWindowExposed(notes_->window().window()));
        // The grid's content widget; its grab holds both the tiles and the rings drawn around
        // them.
        QWidget* content = notes_->grid().widget();
        const QColor highlight = content->palette().color(QPalette::Highlight);
        // Samples highlight pixels just outside the focused widget's rectangle at its centre
        // lines: two columns to the left, one to the right, one row above and the second row
        // below.
        const auto ringedAround = [&](QWidget* focused) {
            const QImage shot = content->grab().toImage();
            const QRect at(focused->mapTo(content, QPoint(0, 0)), focused->size());
            const int y = at.center().y();
            const int x = at.center().x();
            return shot.pixelColor(at.left() - 1, y) == highlight &&
                   shot.pixelColor(at.left() - 2, y) == highlight &&
                   shot.pixelColor(at.right() + 1, y) == highlight &&
                   shot.pixelColor(x, at.top() - 1) == highlight &&
                   shot.pixelColor(x, at.bottom() + 2) == highlight;
        };
        QWidget* tile = notes_->tile(1)->view();
        // Before focus, no ring is drawn around the tile.
        QVERIFY(!ringedAround(tile));
        tile->setFocus(Qt::TabFocusReason);
        // QTRY_VERIFY retries until the repaint after the focus change shows the ring.
        QTRY_VERIFY(ringedAround(tile));
        m2::test::saveScreenshot(&notes_->grid(), "note_tile_focus.png");
        QPushButton* button = tileButton(1, "deleteButton");
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ringedAround(button));
        // Moving the focus to the tile's delete button takes the ring off the tile.
        QVERIFY(!ringedAround(tile));
        m2::test::saveScreenshot(&notes_->grid(), "note_button_focus.png");
    }

    // Escape, or the window's close button, drops typed or changed text only when the user
    // says so; with nothing changed it closes at once.
    void escapeAsksBeforeDroppingTypedText_data() {
        QTest::addColumn<QString>("segue");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");  // -1: no question; 0 Yes (drop), 1 No (keep)
        // A new note with nothing typed closes at once, without a question.
        QTest::newRow("new note, nothing typed") << "addNoteSeque"
                                                 << "" << -1;
        QTest::newRow("new note, text typed, kept") << "addNoteSeque"
                                                    << "text" << 1;
        QTest::newRow("new note, title typed, dropped") << "addNoteSeque"
                                                        << "title" << 0;
        // An unchanged edit closes at once. A changed category counts as a change, just as typed
        // text does.
        QTest::newRow("edit, unchanged") << "editNoteSeque"
                                         << "" << -1;
        QTest::newRow("edit, category changed, kept") << "editNoteSeque"
                                                      << "category" << 1;
        QTest::newRow("edit, text changed, dropped") << "editNoteSeque"
                                                     << "text" << 0;
    }
    void escapeAsksBeforeDroppingTypedText() {
        QFETCH(QString, segue);
        QFETCH(QString, change);
        QFETCH(int, answer);
        showThreeNotes();
        notes_->click(0);
        const std::string before = m2::test::readFile(file_);
        // Tile 0 is selected first, so the edit rows open the Bank note.
        NoteItemViewController* editor = openEditor(segue.toStdString());
        QVERIFY(editor != nullptr);
        if (change == "text") {
            QTest::keyClicks(editor->noteContents, "typed");
        } else if (change == "title") {
            QTest::keyClicks(editor->noteTitle, "typed");
        } else if (change == "category") {
            // Moves to the next category, wrapping at 11; for example 9 becomes 10 and 10 becomes
            // 0.
            editor->categoryCombo->setCurrentIndex((editor->categoryCombo->currentIndex() + 1) %
                                                   11);
        }
        // The discard question is armed only for rows that expect it.
        if (answer >= 0) {
            fixture_->expectAlert(
                "Discard the changes to this note?",
                "What you typed in this note has not been saved and will be lost.", answer);
        }
        // A dismissed editor goes with its sheet once the queue is drained.
        const QPointer<NoteItemViewController> shown(editor);
        // Escape is sent to the note's text field, whichever row is running.
        QTest::keyClick(editor->noteContents, Qt::Key_Escape);
        fixture_->drainMainQueue();
        // The editor survives only when the answer was No (1). With Yes, or with no question, it
        // is dismissed and removed.
        QCOMPARE(!shown.isNull() && shown->isPresented(), answer == 1);
        if (answer == 1) {
            // A kept editor still reports its changes.
            QVERIFY(shown->hasChanges());
            // The kept editor is closed here, so it does not outlive the row.
            shown->dismissController();
            fixture_->drainMainQueue();
        }
        // No row writes to the file, whatever the answer.
        QCOMPARE(m2::test::readFile(file_), before);
    }

    // In the note's text Tab types a tab; Ctrl+Tab leaves the text for the next control and
    // Ctrl+Shift+Tab comes back.
    void tabTypesATabAndControlTabMovesOn() {
        showThreeNotes();
        NoteItemViewController* editor = openEditor("addNoteSeque");
        QVERIFY(QTest::qWaitForWindowExposed(editor->window()));
        editor->noteContents->setFocus();
        QTest::keyClicks(editor->noteContents, "a");
        // Inside the note text, Tab types a tab character and keeps the focus.
        QTest::keyClick(editor->noteContents, Qt::Key_Tab);
        QTest::keyClicks(editor->noteContents, "b");
        QCOMPARE(editor->noteContents->toPlainText(), QString("a\tb"));
        QCOMPARE(QApplication::focusWidget(), editor->noteContents.data());

        // Ctrl+Tab leaves the text for the next control, a push button.
        QTest::keyClick(editor->noteContents, Qt::Key_Tab, Qt::ControlModifier);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next != editor->noteContents.data());
        QVERIFY(qobject_cast<QPushButton*>(next) != nullptr);
        // Shift+Backtab from that button returns to the text.
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), editor->noteContents.data());
        // Ctrl+Shift+Backtab moves to the control before the text, which is neither the text nor
        // the button.
        QTest::keyClick(editor->noteContents, Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QWidget* before = QApplication::focusWidget();
        QVERIFY(before != editor->noteContents.data() && before != next);
        // None of the focus moves typed anything into the text.
        QCOMPARE(editor->noteContents->toPlainText(), QString("a\tb"));
        editor->dismissController();
    }

    void theTileOpensItsNoteInTheEditor() {
        showThreeNotes();
        // The tile's view button opens its note in edit mode, not view mode, with the main
        // controller as delegate.
        QTest::mouseClick(tileButton(2, "viewButton"), Qt::LeftButton);
        auto* editor = fixture_->presentations().topSheet<NoteItemViewController>();
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->viewMode, ViewMode::edit);
        QCOMPARE(editor->noteToEdit, notes_->main().noteManager.notes[2]);
        QCOMPARE(editor->delegate, static_cast<m2::NoteDelegate*>(&notes_->main()));
        QVERIFY(editor->window()->isVisible());

        // The note is deleted while its editor is open: the editor's OK does not bring it back.
        fixture_->expectAlert(kDeleteThisNote, "", 0);
        // The tile's own delete, called without a sender and answered Yes, while the editor stays
        // open.
        notes_->tile(2)->OnDeleteNote(nullptr);
        fixture_->drainMainQueue();
        editor->noteTitle->setText("resurrected?");
        // OK on the editor of a deleted note must neither re-add the note nor write it back.
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Home wifi"}));
        QCOMPARE(notes_->tileTitles(), (Strings{"Bank", "Home wifi"}));
    }

    // The lock hides both editors (from the toolbar and from a tile) and the grid; the
    // login after it loads the notes file again, and an editor open across the lock still
    // saves its edit into the file.
    void anEditorOpenAcrossALockIsHiddenAndStillSaves() {
        showThreeNotes();
        notes_->click(0);
        // Tile 0 was selected, so the toolbar editor holds Bank. The tile's view button then opens
        // a second editor on Home wifi.
        NoteItemViewController* fromToolbar = openEditor("editNoteSeque");
        QTest::mouseClick(tileButton(1, "viewButton"), Qt::LeftButton);
        NoteItemViewController* fromTile =
            fixture_->presentations().topSheet<NoteItemViewController>();
        QVERIFY(fromToolbar != nullptr && fromTile != nullptr && fromTile != fromToolbar);

        // Logging off hides both editor windows and the notes view.
        notes_->main().logoff();
        fixture_->drainMainQueue();
        QVERIFY(!fromToolbar->window()->isVisible());
        QVERIFY(!fromTile->window()->isVisible());
        QVERIFY(!notes_->main().notesView->isVisible());

        // The window's own password and hint, so that the login opens the same notes file again.
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret(m2::test::NotesWindow::password));
        m2::PasswordCredentials::instance().setHint(m2::test::NotesWindow::hint);
        // Offscreen there is no idle time; the first login of the program with a lock period
        // set says so once.
        m2::SessionManager& session = *notes_->main().sessionManager;
        // The lock period is saved and set to 300 for the login, then restored, so later tests
        // keep their own value.
        const std::int64_t limit = session.timeout();
        session.setTimeout(300);
        // With a lock period set, the login warns once that automatic lock cannot run here.
        fixture_->expectAlert("Automatic lock is not available", std::nullopt);
        notes_->main().login();
        fixture_->drainMainQueue();
        session.setTimeout(limit);
        // Both editors come back visible after the login, still holding their notes.
        QVERIFY(fromToolbar->window()->isVisible() && fromTile->window()->isVisible());
        fromTile->noteTitle->setText("Home wifi, edited across the lock");
        // Each editor saves its own note: the tile editor the title of note 1, the toolbar editor
        // the content of note 0.
        QTest::mouseClick(fromTile->okButton, Qt::LeftButton);
        fromToolbar->noteContents->setPlainText("new IBAN");
        QTest::mouseClick(fromToolbar->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QCOMPARE(notes_->storedLabels(),
                 (Strings{"Bank", "Home wifi, edited across the lock", "Server"}));
        const auto loaded = NoteReader::load(notes_->main().noteManager.notesFileLocation);
        // The reload checks that the toolbar editor's content reached the file.
        QCOMPARE(loaded->front()->content, std::string("new IBAN"));
    }

    // A save that fails is told, and the grid still shows what the user typed.
    void aFailedSaveIsToldAndTheNoteStaysShown() {
        showThreeNotes();
        // The session password no longer seals the notes file, so the save below fails.
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret("not the notes password"));
        NoteItemViewController* editor = openEditor("addNoteSeque");
        editor->noteTitle->setText("typed");
        fixture_->expectAlert("Could not save Note file", std::nullopt);
        QTest::mouseClick(editor->okButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        (void)m2::test::written({});
        // The note stays on the grid and the manager reports the file as not saved.
        QCOMPARE(notes_->tileTitles().back(), std::string("typed"));
        QVERIFY(!notes_->main().noteManager.isSaved());
        // Tried again, it is written once it can be.
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret(m2::test::NotesWindow::password));
        // With the right password back, storedLabels finds the fourth note in the file.
        QCOMPARE(notes_->storedLabels(), (Strings{"Bank", "Home wifi", "Server", "typed"}));
    }

    // Locked, reset, logged on with the new password: nothing of the earlier session's notes
    // is anywhere in the windows (every widget's text walked, hidden ones too), and the notes
    // view says the file no longer opens and offers a setup with none of them.
    void aResetAtTheLockLeavesNothingOfTheLockedSession() {
        file_ = notes_->useNotesFile({makeNote("Zanzibar account", 1, "IBAN ZZ11 0000"),
                                      makeNote("Attic router", 9, "phrase-qx-71")});
        notes_->main().showNotes();
        fixture_->drainMainQueue();
        QCOMPARE(notes_->tileTitles(), (Strings{"Zanzibar account", "Attic router"}));
        QTest::mouseClick(tileButton(1, "viewButton"), Qt::LeftButton);
        auto* editor = fixture_->presentations().topSheet<NoteItemViewController>();
        QVERIFY(editor != nullptr);
        // An unsaved draft in an open editor; the walk below must not find it anywhere.
        editor->noteContents->setPlainText("unsaved draft kx-55");

        notes_->main().logoff();
        fixture_->drainMainQueue();
        // Logging off empties the notes in memory and removes every tile.
        QVERIFY(notes_->main().noteManager.notes.empty());
        QVERIFY(notes_->tileTitles().empty());

        // The reset at the login window stores a new master password.
        m2::PasswordCredentials reset(fixture_->keychain());
        reset.setPassword(Morvane::Security::Secret("a brand new password"));
        reset.setPassword2(Morvane::Security::Secret("a brand new password"));
        QVERIFY(reset.saveToKeychain());
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret("a brand new password"));
        // The old file does not open with the new password, so the login gives this alert and the
        // setup sheet follows.
        fixture_->expectAlert("Could not open your secure notes", std::nullopt);
        notes_->main().login();
        fixture_->drainMainQueue();
        // Widgets dismissed by the lock and login are deleted first, so allWidgets returns only
        // live ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const Strings performed = fixture_->presentations().performedSegues();
        QVERIFY(std::find(performed.begin(), performed.end(), "notesSetupSegue") !=
                performed.end());
        QVERIFY(notes_->main().noteManager.notes.empty());
        // Checks every widget, hidden ones too: window title, tooltip and the text its type
        // carries, for any piece of the earlier notes or the draft.
        for (QWidget* widget : QApplication::allWidgets()) {
            QStringList texts{widget->windowTitle(), widget->toolTip()};
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                texts << label->text();
            } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                texts << line->text() << line->placeholderText();
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                texts << plain->toPlainText();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                texts << button->text();
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                texts << combo->currentText();
            }
            for (const QString& text : texts) {
                for (const char* secret :
                     {"Zanzibar", "Attic router", "ZZ11", "phrase-qx", "unsaved draft"}) {
                    QVERIFY2(!text.contains(secret),
                             qPrintable(widget->metaObject()->className() + QString(": ") + text));
                }
            }
        }
        // PasswordCredentials::instance() is not rebuilt in init, so the window's password is
        // restored for the tests that follow.
        m2::PasswordCredentials::instance().setPassword(
            Morvane::Security::Secret(m2::test::NotesWindow::password));
    }
};

M2_GUI_TEST_MAIN(NotesViewTest)
#include "notes_view_gui_test.moc"
