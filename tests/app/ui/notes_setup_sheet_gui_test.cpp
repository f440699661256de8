// The notes setup sheet, opened by the notes view when there is no notes file: the three
// choices with real folders and the engine, their checks and alerts, and what is recorded.

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/notes/NoteManager.h"
#include "app/notes/NoteReader.h"
#include "app/services/Settings.h"
#include "app/ui/NotesSetupController.h"
#include "app/ui/projectViewController.h"
#include "guisupport/NotesWindow.h"
#include "guisupport/UiFixture.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::NotesSetupController;
using m2::Settings;
using m2::test::makeNote;
using Strings = std::vector<std::string>;

namespace {

// The bare name the sheet gives a new notes file. The engine appends ".m2p", so the default choice
// ends as Documents/Morvane/M2_SecureNotes.m2n.m2p (see
// defaultPlaceMakesAnEmptyNotesFileAndShowsTheNotes).
constexpr const char* kNotesName = "M2_SecureNotes.m2n";
// Title and text of the alert that expectAlert waits for when the chosen folder already holds a
// notes file. Answer 0 is Yes (take the file over) and 1 is No (make a new one beside it).
constexpr const char* kAlreadyThere = "A notes file already exists here";
constexpr const char* kUseIt =
    "Use the existing notes file? Choose No to create a new one beside it.";

}  // namespace

// Each private slot is a Qt Test case, run between init and cleanup with a fresh fixture, notes
// window and setup sheet. A slot ending in _data feeds rows to the slot of the same name without
// the suffix.
class NotesSetupSheetTest : public QObject {
    Q_OBJECT

  private:
    // The fixture supplies the home and Documents folders, the presentations, the alerts and the
    // fake open panel. notes_ is built over *fixture_, so cleanup resets notes_ first.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    std::unique_ptr<m2::test::NotesWindow> notes_;
    // QPointer becomes null when the controller is deleted. This lets expectSetUpWith accept both
    // a sheet already deleted and one only dismissed.
    QPointer<NotesSetupController> sheet_;  // gone once dismissed and the loop has run

    // The default target without the ".m2p" the engine adds, e.g.
    // <documents>/Morvane/M2_SecureNotes.m2n.
    fs::path defaultPlace() const { return fixture_->documents() / "Morvane" / kNotesName; }
    // Ticks one box as the user does; nullptr leaves the boxes as they are.
    void tick(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6)); }
    // Clicks the sheet's OK button and drains the main queue. This lets the work the click posts
    // (dismissal, the notes view shown) finish before the caller checks anything.
    void pressOk() {
        QTest::mouseClick(sheet_->view()->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        fixture_->drainMainQueue();
    }
    // The setup succeeded: the sheet went, the notes path is the file, the notes view shows.
    void expectSetUpWith(const fs::path& file) {
        // Either the sheet was deleted or it is still alive but no longer presented; both count as
        // gone.
        QVERIFY(sheet_ == nullptr || !sheet_->isPresented());
        // Both the stored setting and the live NoteManager must name the same file.
        QCOMPARE(Settings::instance().NotesPath(), file.string());
        QCOMPARE(notes_->main().noteManager.notesFileLocation, file.string());
        QVERIFY(fs::is_regular_file(file));
        QVERIFY(notes_->main().notesView->isVisible());
    }
    // The failure outcome: the sheet stays up, the settings notes path is still empty and the
    // notes view stays hidden.
    void expectNothingRecorded() {
        QVERIFY(sheet_ != nullptr && sheet_->isPresented());
        QCOMPARE(Settings::instance().NotesPath(), std::string());
        QVERIFY(!notes_->main().notesView->isVisible());
    }

  private slots:
    // With no notes file recorded, showNotes presents the setup sheet. topSheet fetches it, and
    // the default box must start ticked because several tests press OK without ticking anything.
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        notes_ = std::make_unique<m2::test::NotesWindow>(*fixture_);
        notes_->main().showNotes();
        sheet_ = fixture_->presentations().topSheet<NotesSetupController>();
        QVERIFY(sheet_ != nullptr);
        QVERIFY(sheet_->defaultCheck->isChecked());
    }
    // notes_ depends on fixture_, so it is reset before the fixture.
    void cleanup() {
        notes_.reset();
        fixture_.reset();
    }

    // The screenshot is taken before OK, while the sheet is still on screen.
    void defaultPlaceMakesAnEmptyNotesFileAndShowsTheNotes() {
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(sheet_->window()->grab().save(M2_BINARY_DIR "/screenshots/notes_setup.png"));
        pressOk();
        // Default place plus ".m2p": M2_SecureNotes.m2n becomes M2_SecureNotes.m2n.m2p.
        expectSetUpWith(defaultPlace().string() + ".m2p");
        QCOMPARE(notes_->tileTitles(), Strings{});
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"notesSetupSegue"});
    }

    // A notes file already in the chosen place is offered first: Yes takes it over with its
    // notes, No makes a new one beside it.
    void anExistingNotesFileThereIsOfferedFirst_data() {
        // custom false means the default folder; answer is the index of the alert button that
        // expectAlert presses.
        QTest::addColumn<bool>("custom");
        QTest::addColumn<int>("answer");
        QTest::newRow("default place, Yes") << false << 0;
        QTest::newRow("default place, No") << false << 1;
        QTest::newRow("custom folder, Yes") << true << 0;
        QTest::newRow("custom folder, No") << true << 1;
    }
    void anExistingNotesFileThereIsOfferedFirst() {
        QFETCH(bool, custom);
        QFETCH(int, answer);
        // The default case uses the parent of defaultPlace, i.e. Documents/Morvane, the folder the
        // default choice writes into.
        const fs::path folder =
            custom ? fixture_->home() / "my notes" : defaultPlace().parent_path();
        fs::create_directories(folder);
        // An earlier notes file with one note, made by the engine under the same password.
        m2::NoteManager earlier;
        // A real engine-made notes file, so Yes must open it with the current password.
        QVERIFY(earlier.createNotesFile((folder / kNotesName).string()));
        QVERIFY(m2::NoteReader::save({makeNote("from before", 3)}, earlier.notesFileLocation));
        // Clears the recorded notes path, so that whatever is recorded after OK comes from the
        // sheet alone.
        Settings::instance().setNotesPath("");

        // The custom rows also tick the custom box and type the folder, as a user would.
        if (custom) {
            tick(sheet_->customCheck);
            sheet_->customFolderPath->setText(QString::fromStdString(folder.string()));
        }
        // Armed before pressOk, because the alert appears during the click.
        fixture_->expectAlert(kAlreadyThere, kUseIt, answer);
        pressOk();
        // Yes keeps the earlier file and its one note. No creates a new file and leaves the
        // earlier one in place.
        if (answer == 0) {
            expectSetUpWith(earlier.notesFileLocation);
            QCOMPARE(notes_->tileTitles(), Strings{"from before"});
        } else {
            // The new name inserts "_(copy 1)" between the base name and ".m2p":
            // M2_SecureNotes.m2n + _(copy 1) + .m2p.
            expectSetUpWith(folder / "M2_SecureNotes.m2n_(copy 1).m2p");
            QCOMPARE(notes_->tileTitles(), Strings{});
        }
    }

    void customFolderMakesTheNotesFileThere() {
        const fs::path folder = fixture_->home() / "chosen";
        fs::create_directories(folder);
        // Primes the fake panel so the browse click returns this folder without a real dialog.
        fixture_->openPanel().queueChoice({folder.string()});
        QTest::mouseClick(sheet_->view()->findChild<QPushButton*>("customBrowseButton"),
                          Qt::LeftButton);
        QCOMPARE(sheet_->customFolderPath->text().toStdString(), folder.string());
        // shown() records every panel request; back() is the one the browse click just made.
        const auto& shown = fixture_->openPanel().shown().back();
        QCOMPARE(shown.prompt, std::string("Select custom location"));
        QVERIFY(shown.canChooseDirectories && !shown.canChooseFiles);
        // Browsing fills the path field but leaves the default box ticked, so the choice changes
        // only when the custom box is ticked next.
        QVERIFY2(sheet_->defaultCheck->isChecked(), "a panel ticks no box");

        tick(sheet_->customCheck);
        QVERIFY(!sheet_->defaultCheck->isChecked());
        pressOk();
        expectSetUpWith(folder / "M2_SecureNotes.m2n.m2p");
        // Only the custom folder receives a file; nothing appears at the default place.
        QVERIFY(!fs::exists(defaultPlace().string() + ".m2p"));
    }

    // A folder where the file cannot be made: the alert, the sheet stays, nothing recorded.
    void aFolderWhereNoFileCanBeMadeKeepsTheSheet_data() {
        // Three folders where no file can be created: one that does not exist, a plain file, and a
        // folder without write permission.
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file, not a folder") << "plain.txt";
        QTest::newRow("read-only folder") << "read-only";
    }
    void aFolderWhereNoFileCanBeMadeKeepsTheSheet() {
        QFETCH(QString, folder);
        const fs::path path = fixture_->home() / folder.toStdString();
        // All three places are prepared for every row, whichever one the row uses.
        m2::test::writeFile(fixture_->home() / "plain.txt", "x");
        fs::create_directories(fixture_->home() / "read-only");
        // replace leaves the owner only read and search (r-x), with no write.
        fs::permissions(fixture_->home() / "read-only",
                        fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        // Root is not limited by permission bits, so this row would not fail for root and is
        // skipped.
        if (folder == "read-only" && geteuid() == 0) {
            QSKIP("root writes into read-only folders");
        }
        tick(sheet_->customCheck);
        sheet_->customFolderPath->setText(QString::fromStdString(path.string()));
        // The sheet must refuse with this alert before anything is recorded.
        fixture_->expectAlert("Please select a valid folder", std::nullopt);
        pressOk();
        expectNothingRecorded();
        // The refused path stays in the field, so the user can correct it rather than retype it.
        QCOMPARE(sheet_->customFolderPath->text().toStdString(), path.string());
        // Restores full owner rights on the read-only folder after this row's checks.
        fs::permissions(fixture_->home() / "read-only", fs::perms::owner_all,
                        fs::perm_options::replace);
    }

    void existingFileIsTakenOnlyWhenItIsANotesFile_data() {
        // name is the chosen file's name, make says whether to create it, and accepted says
        // whether the sheet should take it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("make");
        QTest::addColumn<bool>("accepted");
        // Only .m2p files made by the engine are accepted, under the plain name or a renamed
        // "copy" name. Another .m2p, a non-.m2p file and a missing file are all refused.
        QTest::newRow("notes file") << "M2_SecureNotes.m2n.m2p" << true << true;
        QTest::newRow("renamed copy") << "M2_SecureNotes.m2n_(copy 2).m2p" << true << true;
        QTest::newRow("other encrypted file") << "letter.txt.m2p" << true << false;
        QTest::newRow("not encrypted") << "M2_SecureNotes.m2n.txt" << true << false;
        QTest::newRow("missing") << "M2_SecureNotes.m2n.m2p" << false << false;
    }
    void existingFileIsTakenOnlyWhenItIsANotesFile() {
        QFETCH(QString, name);
        QFETCH(bool, make);
        QFETCH(bool, accepted);
        const fs::path file = fixture_->home() / "elsewhere" / name.toStdString();
        fs::create_directories(file.parent_path());
        // Accepted rows get an engine file renamed to the row's name. Refused rows with make get
        // plain text. The missing row creates nothing.
        if (make && accepted) {
            // A notes file made by the engine elsewhere, under the name the row gives.
            m2::NoteManager elsewhere;
            QVERIFY(elsewhere.createNotesFile((file.parent_path() / kNotesName).string()));
            QVERIFY(
                m2::NoteReader::save({makeNote("kept elsewhere", 2)}, elsewhere.notesFileLocation));
            // The rename happens after the save, so the file holds the engine's bytes with the
            // "kept elsewhere" note under the row's name.
            fs::rename(elsewhere.notesFileLocation, file);
            Settings::instance().setNotesPath("");
        } else if (make) {
            m2::test::writeFile(file, "not a notes file");
        }
        // The fake panel returns the file; the browse click copies it into existingFilePath.
        fixture_->openPanel().queueChoice({file.string()});
        QTest::mouseClick(sheet_->view()->findChild<QPushButton*>("existingBrowseButton"),
                          Qt::LeftButton);
        const auto& shown = fixture_->openPanel().shown().back();
        QCOMPARE(shown.prompt, std::string("Select existing"));
        // The panel offers only files (not folders) and only the m2p type.
        QCOMPARE(shown.allowedFileTypes, Strings{"m2p"});
        QVERIFY(!shown.canChooseDirectories && shown.canChooseFiles);
        QCOMPARE(sheet_->existingFilePath->text().toStdString(), file.string());

        tick(sheet_->existingCheck);
        // The alert is armed only for refused rows; an accepted row shows no alert.
        if (!accepted) {
            fixture_->expectAlert("Please select a valid notes file", std::nullopt);
        }
        pressOk();
        if (accepted) {
            // An accepted file is used where it lies, not copied to the default place, and its
            // note is shown.
            expectSetUpWith(file);
            QCOMPARE(notes_->tileTitles(), Strings{"kept elsewhere"});
        } else {
            expectNothingRecorded();
        }
    }

    void theBoxesActAsOneChoice() {
        // Ticking one box unticks the others.
        tick(sheet_->customCheck);
        QVERIFY(sheet_->customCheck->isChecked() && !sheet_->defaultCheck->isChecked());
        tick(sheet_->existingCheck);
        QVERIFY(sheet_->existingCheck->isChecked() && !sheet_->customCheck->isChecked());
        // Ticking the ticked box again leaves all three boxes unticked.
        tick(sheet_->existingCheck);
        QVERIFY(!sheet_->existingCheck->isChecked() && !sheet_->customCheck->isChecked() &&
                !sheet_->defaultCheck->isChecked());

        // A cancelled panel must leave text typed into the field untouched.
        fixture_->openPanel().queueCancel();
        sheet_->existingFilePath->setText("typed by hand");
        QTest::mouseClick(sheet_->view()->findChild<QPushButton*>("existingBrowseButton"),
                          Qt::LeftButton);
        QCOMPARE(sheet_->existingFilePath->text(), QString("typed by hand"));

        // OK with no box ticked raises an alert, expected here with an empty title, and records
        // nothing.
        fixture_->expectAlert("", std::nullopt);
        pressOk();
        expectNothingRecorded();
    }
};

M2_GUI_TEST_MAIN(NotesSetupSheetTest)
#include "notes_setup_sheet_gui_test.moc"
