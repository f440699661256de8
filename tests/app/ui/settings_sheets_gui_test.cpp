// The settings sheet, the sign-on settings, the cloud setup sheet and the change of the master
// password, opened from the main controller over a library of real files sealed by the
// engine, with the keyring stand-in.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/library/CloudType.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryManager.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/SessionManager.h"
#include "app/services/Settings.h"
#include "app/ui/ChangePasswordViewController.h"
#include "app/ui/CloudSetupViewController.h"
#include "app/ui/KeyfileViewController.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/PasswordSettingsViewController.h"
#include "app/ui/ReportControllerView.h"
#include "app/ui/SettingsStoryboard.h"
#include "app/ui/SettingsViewController.h"
#include "app/ui/projectViewController.h"
#include "guisupport/LibraryWindow.h"
#include "guisupport/Screenshot.h"
#include "guisupport/SecretTyping.h"
#include "guisupport/UiFixture.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WindowController.h"
#include "support/LibraryTesting.h"
#include "support/RekeyingLibrary.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::ChangePasswordViewController;
using m2::CloudSetupViewController;
using m2::CurrentProcess;
using m2::LibraryManager;
using m2::PasswordCredentials;
using m2::projectViewController;
using m2::Settings;
using m2::SettingsViewController;
using m2::platform::ui::Storyboard;
using m2::platform::ui::WindowController;
using m2::test::kNewHint;
using m2::test::kNewPassword;
using m2::test::kOldPassword;
using m2::test::plainWith;
using m2::test::saveScreenshot;
using Names = std::vector<std::string>;

namespace {

// Whether the sheet is down; a dismissed controller is deleted soon after, so it is held
// by a guarded pointer.
template <class T>
bool down(const QPointer<T>& sheet) {
    // The null test comes first and short-circuits, so isPresented is never called on a controller
    // that has already been deleted; either state counts as down, so a wait ends whether or not
    // the deletion has happened yet.
    return sheet == nullptr || !sheet->isPresented();
}

// A click on the box itself: the middle of a wide check box may lie beyond its text.
void clickBox(QAbstractButton* box) {
    // The point is in the box's own coordinates, 8 pixels in from its left edge and halfway down,
    // so a box 24 pixels high is clicked at (8, 12), with no modifier keys held.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

}  // namespace

// QtTest runs each private slot as a test, with init before it and cleanup after it, so every test
// gets a fresh fixture, keyring-backed credentials, a freshly seeded library and a shown main
// window.
class SettingsSheetsTest : public QObject {
    Q_OBJECT

  private:
    // Owns the home folder, keychain, presentation record, idle clock, alert expectations and
    // worker gate used below; the credentials are built on its keychain, so cleanup resets it
    // last.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    // Holds the old password and hint, saved to the fixture's keychain in init, and is handed to
    // the settings storyboard, so a finished change of the master password shows up here.
    std::unique_ptr<PasswordCredentials> credentials_;
    // Loaded only after seedLibrary has saved, so it reads the seeded entries from disk; the
    // window and the storyboard are given it by reference, which is why cleanup drops the window
    // first.
    std::unique_ptr<LibraryManager> library_;
    std::unique_ptr<WindowController> window_;
    // Not owned: libraryWindow fills it in, pointing at the main controller inside window_, so it
    // must not be used after cleanup has reset window_.
    projectViewController* view_ = nullptr;
    // Set by seedLibrary to the home's files folder, where the change tests read the sealed files
    // back.
    fs::path files_;

    // Real sealed files (two under the master password, one under another, one plain) and
    // a notes file, in a library written as an earlier run would have.
    void seedLibrary() {
        files_ = fixture_->home() / "files";
        fs::create_directories(files_);
        // A separate manager that only writes the library file; init then loads library_ afresh
        // from disk, so what is saved here is exactly what the tests see.
        LibraryManager seed;
        // The folder items are set up before any entry is filed under FolderManager::document.
        seed.folderManager.initItems();
        // Builds an entry for the path with the given encrypted flag, files it under the documents
        // folder and appends it to the library to be saved.
        const auto add = [&](const fs::path& path, bool encrypted) {
            auto entry = m2::test::entryFor(path, encrypted);
            entry->folder = m2::FolderManager::document;
            seed.fileManager.library.push_back(entry);
        };
        // sealWith returns the sealed file's path, which is what goes into the library; the change
        // test later reads these files as one.txt.m2p and two.txt.m2p.
        add(m2::test::sealWith("one", files_, "one.txt", kOldPassword), true);
        add(m2::test::sealWith("two", files_, "two.txt", kOldPassword), true);
        // Sealed under a different password, so a re-key with the master password cannot open it;
        // changeReKeysTheLibraryAndTheNotes expects exactly this one failure.
        add(m2::test::sealWith("other", files_, "other.txt", m2::test::kOtherPassword), true);
        // Written in plain and listed as not encrypted, so a change of password leaves its bytes
        // as they are.
        m2::test::writeFile(files_ / "plain.txt", "plain");
        add(files_ / "plain.txt", false);
        // Writes the library file that the fresh LibraryManager in init reads.
        seed.save();
        // The notes file is not a library entry; its sealed path is stored in the settings, yet
        // the change test expects it re-keyed as well, as M2_SecureNotes.m2n.m2p.
        Settings::instance().setNotesPath(
            m2::test::sealWith("<morvane/>", files_, "M2_SecureNotes.m2n", kOldPassword).string());
    }

    template <class T>
    T* top() {
        // The topmost presented sheet of type T; tests compare it with nullptr to see that an
        // opening was refused.
        return fixture_->presentations().topSheet<T>();
    }
    SettingsViewController* openSettings() {
        // The tests call top straight after this, so the settings sheet is already presented when
        // showSettings returns.
        view_->showSettings();
        return top<SettingsViewController>();
    }
    ChangePasswordViewController* openChangePassword() {
        SettingsViewController* settings = openSettings();
        // The change-password sheet is presented on top of the settings sheet, which stays
        // underneath it.
        QTest::mouseClick(settings->changePasswordButton, Qt::LeftButton);
        return top<ChangePasswordViewController>();
    }
    CloudSetupViewController* openCloud() {
        view_->cloudSettings();
        return top<CloudSetupViewController>();
    }
    void type(ChangePasswordViewController* sheet, const QString& one, const QString& two,
              const QString& hint) {
        // Typed key by key as a user would, so whatever is attached to the fields' edits runs; the
        // change test then expects the meter label to be filled.
        QTest::keyClicks(sheet->newPasswordOneEdit, one);
        QTest::keyClicks(sheet->newPasswordTwoEdit, two);
        QTest::keyClicks(sheet->newHintEdit, hint);
    }
    // The labels of the outline's rows, expanded.
    Names outline() {
        QTreeView* tree = view_->folderView;
        // Without expanding first, indexBelow would skip collapsed children, and cloud subfolders
        // such as Photos would be missing from the list.
        tree->expandAll();
        Names labels;
        // The walk starts at the first top-level row and ends when indexBelow returns an invalid
        // index past the last row.
        for (QModelIndex index = tree->model()->index(0, 0); index.isValid();
             index = tree->indexBelow(index)) {
            labels.push_back(index.data().toString().toStdString());
        }
        return labels;
    }
    // Searches the in-memory library_ by file name, not the saved library file; a duplicate name
    // still counts as listed.
    bool listed(const std::string& name) const {
        for (const auto& entry : library_->fileManager.library) {
            if (entry->fileName == name) {
                return true;
            }
        }
        return false;
    }
    // OK on the cloud sheet and the second after it.
    void applyCloud(CloudSetupViewController* controller) {
        // The sheet can be dismissed and deleted while the wait runs, so it is reached only
        // through a guarded pointer after the click.
        const QPointer<CloudSetupViewController> sheet(controller);
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // A failed QVERIFY returns from this helper alone, not from the test that called it.
        QVERIFY(fixture_->waitFor([&] { return sheet == nullptr || !sheet->applyPending(); }));
        // Runs the queued main-thread work, so the library and the outline are brought up to date
        // before the caller checks them.
        fixture_->drainMainQueue();
    }

  private slots:
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        credentials_ = std::make_unique<PasswordCredentials>(fixture_->keychain());
        credentials_->setPassword(Morvane::Security::Secret(kOldPassword));
        credentials_->setHint(m2::test::kOldHint);
        // Must succeed, because several tests later check the keychain's copy with
        // validateWithKeychain(kOldPassword).
        QVERIFY(credentials_->saveToKeychain());
        // Seeding comes before library_ is created, or the loaded library would be empty.
        seedLibrary();
        library_ = std::make_unique<LibraryManager>();
        Storyboard& board = Storyboard::main();
        // Both storyboards are registered on the shared main board, so segues such as
        // showSettingsSegue resolve to controllers built with these credentials, this keychain and
        // this library.
        m2::registerMainStoryboard(board);
        m2::registerSettingsStoryboard(board, *credentials_, fixture_->keychain(), *library_);
        window_ = m2::test::libraryWindow(*library_, view_);
        view_->startupComplete = true;  // the login is not under test here
        // The tests click widgets and take screenshots, so the window must actually be exposed on
        // screen.
        QVERIFY(m2::test::showExposed(*window_));
    }
    void cleanup() {
        // Torn down in reverse order of creation: the window refers to library_, the storyboard to
        // the credentials and library, and the credentials to the fixture's keychain.
        window_.reset();
        library_.reset();
        credentials_.reset();
        fixture_.reset();
    }

    // --- General settings -------------------------------------------------------------

    void settingsSaveThePeriodAndTheFileNameOptions_data() {
        // Each row gives a combo index, the limit in seconds expected for it, whether the idle
        // session is active, and the two file-name options; for example "five minutes" picks index
        // 3 and expects an active session with a 300-second limit.
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("encryptNames");
        QTest::addColumn<bool>("hideExtensions");
        QTest::newRow("never") << 0 << qint64(-1) << false << true << false;
        QTest::newRow("one minute") << 1 << qint64(60) << true << false << true;
        QTest::newRow("five minutes") << 3 << qint64(300) << true << false << false;
        QTest::newRow("one hour") << 7 << qint64(3600) << true << true << true;
    }
    void settingsSaveThePeriodAndTheFileNameOptions() {
        QFETCH(int, index);
        QFETCH(qint64, interval);
        QFETCH(bool, active);
        QFETCH(bool, encryptNames);
        QFETCH(bool, hideExtensions);
        SettingsViewController* sheet = openSettings();
        QVERIFY(sheet != nullptr);
        // Nothing stored yet: never, both options off.
        QCOMPARE(sheet->logoffPeriodCombo->count(), 8);
        QCOMPARE(sheet->logoffPeriodCombo->currentIndex(), 0);
        QVERIFY(!sheet->encryptFilenames->isChecked());
        QVERIFY(!sheet->hideExtensions->isChecked());
        QCOMPARE(sheet->window()->windowTitle(), QString("Morvane 2 Riravevovavi"));

        // The widgets are set directly and only Save is clicked, so what is under test is the save
        // path, not the widgets' own handling of clicks.
        sheet->logoffPeriodCombo->setCurrentIndex(index);
        sheet->encryptFilenames->setChecked(encryptNames);
        sheet->hideExtensions->setChecked(hideExtensions);
        QTest::mouseClick(sheet->saveButton, Qt::LeftButton);
        // Save dismisses the sheet before the click returns.
        QVERIFY(!sheet->isPresented());

        const Settings& settings = Settings::instance();
        // The period is stored as the combo index itself and the interval in seconds; the shared
        // SessionManager takes the same interval and is inactive only for Never (-1).
        QCOMPARE(settings.TimeoutPeriod(), qint64(index));
        QCOMPARE(settings.TimeOutInterval(), interval);
        QCOMPARE(m2::SessionManager::instance().timeout(), interval);
        QCOMPARE(m2::SessionManager::instance().active(), active);
        QCOMPARE(settings.EncryptFilenames(), encryptNames);
        QCOMPARE(settings.HideFileExtensions(), hideExtensions);

        // Lets the dismissal finish before the sheet is opened again, so the reopened sheet shows
        // what was stored.
        fixture_->drainMainQueue();
        SettingsViewController* again = openSettings();
        QCOMPARE(again->logoffPeriodCombo->currentIndex(), index);
        QCOMPARE(again->encryptFilenames->isChecked(), encryptNames);
        QCOMPARE(again->hideExtensions->isChecked(), hideExtensions);
    }

    // The sheet shows the limit the idle check works to, from fresh settings and from a
    // stored period and limit that disagree; Save with what it shows keeps that limit.
    void settingsShowWhatTheIdleCheckDoes_data() {
        // Rows show that the sheet follows the stored limit, not the period: period 0 with limit
        // 180 shows "3 minutes", while period 3 with limit -1 shows Never; a period of -1 shows
        // Never whatever the limit.
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("locksAfter");  // -1: never
        QTest::newRow("fresh settings") << true << qint64(0) << qint64(0) << "Never" << qint64(-1);
        QTest::newRow("limit seeded, period never")
            << false << qint64(0) << qint64(180) << "3 minutes" << qint64(180);
        QTest::newRow("limit of another period")
            << false << qint64(0) << qint64(600) << "10 minutes" << qint64(600);
        QTest::newRow("period without a limit")
            << false << qint64(3) << qint64(-1) << "Never" << qint64(-1);
        QTest::newRow("lock switched off")
            << false << qint64(-1) << qint64(300) << "Never" << qint64(-1);
        QTest::newRow("pair that agrees")
            << false << qint64(7) << qint64(3600) << "1 hour" << qint64(3600);
    }
    void settingsShowWhatTheIdleCheckDoes() {
        QFETCH(bool, fresh);
        QFETCH(qint64, period);
        QFETCH(qint64, limit);
        QFETCH(QString, shown);
        QFETCH(qint64, locksAfter);
        // Fresh rows store nothing, so the sheet reads the defaults.
        if (!fresh) {
            Settings::instance().setTimeoutPeriod(period);
            Settings::instance().setTimeOutInterval(limit);
        }
        // Pass 0 closes the sheet without saving and pass 1 saves what it shows; both must leave
        // the same idle behaviour, and only after the save is the lock checked one unit past the
        // limit.
        for (int save = 0; save < 2; ++save) {
            SettingsViewController* sheet = openSettings();
            QVERIFY(sheet != nullptr);
            QCOMPARE(sheet->logoffPeriodCombo->currentText(), shown);
            if (save == 0) {
                sheet->windowCloseRequested();
            } else {
                QTest::mouseClick(sheet->saveButton, Qt::LeftButton);
            }
            fixture_->drainMainQueue();

            // The idle check of the policy the program starts with from these settings.
            m2::SessionManager session(fixture_->idle());
            // The local session is swapped in so updateIdle reads it; it is put back at the end of
            // the pass, before the local goes out of scope and would leave view_ pointing at
            // nothing.
            view_->sessionManager = &session;
            const auto locksWhenIdleFor = [&](qint64 units) {
                // Units are scaled by 2^30/10^6 and one millisecond is added: 180<<30 is
                // 193273528320, divided by 1'000'000 is 193273 after truncation, plus 1 gives
                // 193274 ms; scaled back, 193274 gives 180 when truncated, while 193273 would give
                // only 179.
                fixture_->idle().milliseconds = (units << 30) / 1'000'000 + 1;
                // The lock is detected as a newly performed loginToMorvaneSegue, so segues from
                // earlier passes are not counted.
                const std::size_t before = fixture_->presentations().performedSegues().size();
                view_->updateIdle();
                const auto& segues = fixture_->presentations().performedSegues();
                return segues.size() > before && segues.back() == "loginToMorvaneSegue";
            };
            if (locksAfter == -1) {
                // 100000 units come to about 107374183 ms, some thirty hours, far beyond the
                // longest period, so no lock means the check is off.
                QVERIFY(!locksWhenIdleFor(100000));
            } else {
                // Idle for exactly the limit must not lock; one unit more must, and that is
                // checked only once the save has stored the limit.
                QVERIFY(!locksWhenIdleFor(locksAfter));
                if (save == 1) {
                    QVERIFY(locksWhenIdleFor(locksAfter + 1));
                }
            }
            view_->sessionManager = &m2::SessionManager::instance();
        }
    }

    void settingsWithAStoredPeriodOutOfRangeKeepItOnSave() {
        // 12 is no index of the eight-entry combo, while 900 seconds is the limit the lock works
        // to.
        Settings::instance().setTimeoutPeriod(12);
        Settings::instance().setTimeOutInterval(900);
        SettingsViewController* sheet = openSettings();
        // The lock works to the stored limit, which no period names.
        QCOMPARE(sheet->logoffPeriodCombo->currentText(), QString("15 minutes"));
        sheet->encryptFilenames->setChecked(true);
        QTest::mouseClick(sheet->saveButton, Qt::LeftButton);
        // Saving with the shown text keeps the stored pair as it was instead of turning the
        // out-of-range period into an index.
        QCOMPARE(Settings::instance().TimeoutPeriod(), qint64(12));
        QCOMPARE(Settings::instance().TimeOutInterval(), qint64(900));
        QVERIFY(Settings::instance().EncryptFilenames());
    }

    void settingsRefusedWhileBusyAndItsButtonsOpenTheOtherSheets() {
        view_->setCurrentState(CurrentProcess::encrypting);
        // The alert is expected before the call that raises it, with the busy process's own text
        // as its details.
        fixture_->expectAlert("Could not show settings.", m2::asString(CurrentProcess::encrypting));
        view_->showSettings();
        QCOMPARE(top<SettingsViewController>(), nullptr);
        // Busy again set back to idle (spelled idel), since openSettings below needs the sheet to
        // open.
        view_->setCurrentState(CurrentProcess::idel);

        SettingsViewController* sheet = openSettings();
        saveScreenshot(sheet->window(), "settings_sheet.png");
        QTest::mouseClick(sheet->passwordSettingsButton, Qt::LeftButton);
        QVERIFY(top<m2::PasswordSettingsViewController>() != nullptr);
        // The presentation record keeps every segue in order, so both openings show up here.
        QCOMPARE(fixture_->presentations().performedSegues(),
                 (Names{"showSettingsSegue", "showPasswordSettingsSegue"}));
    }

    // --- Sign-on settings -------------------------------------------------------------

    void signOnBoxesExcludeEachOther_data() {
        // stored is the saved single-sign-on flag; each character of clicks is one click, s on the
        // single box and m on the multiple box.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("clicks");  // s = single box, m = multiple box
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("multi");
        QTest::newRow("default single, no clicks") << true << "" << true << false;
        QTest::newRow("multiple clears single") << true << "m" << false << true;
        QTest::newRow("single clears multiple") << false << "s" << true << false;
        // Clicking the box that is already ticked clears it without ticking the other, so the two
        // can both be off, and Save then stores false.
        QTest::newRow("clicking the ticked box leaves none") << true << "s" << false << false;
        QTest::newRow("back and forth") << true << "msm" << false << true;
    }
    void signOnBoxesExcludeEachOther() {
        QFETCH(bool, stored);
        QFETCH(QString, clicks);
        QFETCH(bool, single);
        QFETCH(bool, multi);
        Settings::instance().setSingleSignOn(stored);
        QTest::mouseClick(openSettings()->passwordSettingsButton, Qt::LeftButton);
        auto* sheet = top<m2::PasswordSettingsViewController>();
        // The two boxes start as the inverse of each other, taken from the single stored flag.
        QCOMPARE(sheet->singleSignCheck->isChecked(), stored);
        QCOMPARE(sheet->multiSignCheck->isChecked(), !stored);
        for (const QChar c : clicks) {
            clickBox(c == 's' ? sheet->singleSignCheck : sheet->multiSignCheck);
        }
        QCOMPARE(sheet->singleSignCheck->isChecked(), single);
        QCOMPARE(sheet->multiSignCheck->isChecked(), multi);
        // Only the single box is stored, and Save also closes the sheet.
        QTest::mouseClick(sheet->saveButton, Qt::LeftButton);
        QCOMPARE(Settings::instance().SingleSignOn(), single);
        QVERIFY(!sheet->isPresented());
    }

    // --- Cloud setup ------------------------------------------------------------------

    void cloudAddChangeAndRemoveAProvider() {
        // Two folders stand in for the provider: one with a subfolder and two files, and one
        // holding a single file for the change of path.
        const fs::path dropbox = fixture_->home() / "Dropbox";
        const fs::path moved = fixture_->home() / "Dropbox (moved)";
        fs::create_directories(dropbox / "Photos");
        m2::test::writeFile(dropbox / "Photos" / "beach.jpg", "jpg");
        m2::test::writeFile(dropbox / "notes.txt", "txt");
        fs::create_directories(moved);
        m2::test::writeFile(moved / "moved.txt", "txt");

        CloudSetupViewController* sheet = openCloud();
        QVERIFY(sheet != nullptr);
        QVERIFY(!sheet->dropboxCheck->isChecked());
        QVERIFY(sheet->dropboxPathEdit->text().isEmpty());
        // The fixture's open panel answers the folder button's request with this path instead of
        // showing a dialog.
        fixture_->openPanel().queueChoice({dropbox.string()});
        // The folder button is not exposed as a member, so it is found by its object name.
        QTest::mouseClick(sheet->view()->findChild<QPushButton*>("dropboxFolderButton"),
                          Qt::LeftButton);
        QCOMPARE(sheet->dropboxPathEdit->text(), QString::fromStdString(dropbox.string()));
        sheet->dropboxCheck->setChecked(true);
        sheet->monitorFoldersCheck->setChecked(false);
        saveScreenshot(sheet->window(), "cloud_setup_sheet.png");
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // The progress label shows before the click returns; the sheet is dismissed only once the
        // update has run.
        QVERIFY(sheet->progressLabel->isVisible());
        QCOMPARE(sheet->progressLabel->text(), QString("Updating cloud..."));
        QVERIFY(fixture_->waitFor([guard = QPointer(sheet)] { return down(guard); }));
        fixture_->drainMainQueue();

        QVERIFY(m2::CloudType(m2::CloudType::DropBox).included());
        QCOMPARE(m2::CloudType(m2::CloudType::DropBox).cloudPath(), dropbox.string());
        QVERIFY(!Settings::instance().MonitorCloudFolders());
        const Names tree = outline();
        QVERIFY(std::find(tree.begin(), tree.end(), "Cloud") != tree.end());
        QVERIFY(std::find(tree.begin(), tree.end(), "Dropbox") != tree.end());
        QVERIFY(std::find(tree.begin(), tree.end(), "Photos") != tree.end());
        QVERIFY(listed("beach.jpg"));
        QVERIFY(listed("notes.txt"));

        // A new path replaces the subtree.
        CloudSetupViewController* change = openCloud();
        // A reopened sheet shows the provider ticked, read from what the first OK stored.
        QVERIFY(change->dropboxCheck->isChecked());
        change->dropboxPathEdit->setText(QString::fromStdString(moved.string()));
        // A new path replaces the old subtree, so files from the old folder leave the library.
        applyCloud(change);
        QCOMPARE(m2::CloudType(m2::CloudType::DropBox).cloudPath(), moved.string());
        QVERIFY(listed("moved.txt"));
        QVERIFY(!listed("beach.jpg"));

        // Removal asks first; No changes nothing.
        CloudSetupViewController* remove = openCloud();
        const QPointer<CloudSetupViewController> removeGuard(remove);
        remove->dropboxCheck->setChecked(false);
        const std::string question =
            "Are you sure you would like to remove the selected cloud folders from your library?";
        // The third argument picks the answer by its button index, 1 for No, which leaves nothing
        // pending, the sheet up and the library untouched.
        fixture_->expectAlert(question, std::nullopt, 1);  // "No"
        QTest::mouseClick(remove->okButton, Qt::LeftButton);
        QVERIFY(!remove->applyPending());
        QVERIFY(remove->isPresented());
        QVERIFY(listed("moved.txt"));
        fixture_->expectAlert(question, std::nullopt, 0);  // "Yes"
        applyCloud(remove);
        QVERIFY(fixture_->waitFor([&] { return down(removeGuard); }));
        QVERIFY(!m2::CloudType(m2::CloudType::DropBox).included());
        // Removal clears only the inclusion; the stored path stays as it was.
        QCOMPARE(m2::CloudType(m2::CloudType::DropBox).cloudPath(), moved.string());
        QVERIFY(!listed("moved.txt"));
        const Names after = outline();
        QVERIFY(std::find(after.begin(), after.end(), "Dropbox") == after.end());
    }

    void cloudRefusesAProviderWithoutAFolder_data() {
        // One row has an empty path and one a folder that does not exist; both must be refused.
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/no/such/folder";
    }
    void cloudRefusesAProviderWithoutAFolder() {
        QFETCH(QString, path);
        // Monitoring is switched on first, so the refusal can be seen to have saved nothing, not
        // even the unticked monitor box.
        Settings::instance().setMonitorCloudFolders(true);
        CloudSetupViewController* sheet = openCloud();
        sheet->dropboxCheck->setChecked(true);
        sheet->dropboxPathEdit->setText(path);
        sheet->monitorFoldersCheck->setChecked(false);
        fixture_->expectAlert("Please enter a valid Dropbox location", std::nullopt);
        applyCloud(sheet);
        // After the refusal the sheet stays up and the provider stays out.
        QVERIFY(sheet->isPresented());
        QVERIFY(!m2::CloudType(m2::CloudType::DropBox).included());
        QVERIFY2(Settings::instance().MonitorCloudFolders(), "not saved after a refusal");
    }

    void cloudOkTwiceAppliesOnce() {
        const fs::path drive = fixture_->home() / "Drive";
        fs::create_directories(drive);
        m2::test::writeFile(drive / "sheet.ods", "ods");
        CloudSetupViewController* sheet = openCloud();
        sheet->googleDriveCheck->setChecked(true);
        sheet->googleDriveEdit->setText(QString::fromStdString(drive.string()));
        // Two clicks in a row; the entry count below shows that only one apply ran.
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // Closed by the user meanwhile: the pending step still runs, then the sheet goes.
        sheet->windowCloseRequested();
        QVERIFY(sheet->isPresented());
        QVERIFY(fixture_->waitFor([guard = QPointer(sheet)] { return down(guard); }));
        fixture_->drainMainQueue();
        QTest::qWait(1200);  // a second apply would have come by now
        fixture_->drainMainQueue();
        // Counts entries by name, so a second apply that added the file again would show as 2.
        int count = 0;
        for (const auto& entry : library_->fileManager.library) {
            count += entry->fileName == "sheet.ods" ? 1 : 0;
        }
        QCOMPARE(count, 1);
        // Exactly one dismissal is recorded for the sheet.
        QCOMPARE(fixture_->presentations()
                     .identifiers(m2::platform::ui::KitEvent::Kind::dismissed)
                     .size(),
                 std::size_t(1));
    }

    void cloudMonitoringSwitchStartsAndStopsTheWatchers() {
        const fs::path icloud = fixture_->home() / "iCloud";
        fs::create_directories(icloud);
        CloudSetupViewController* sheet = openCloud();
        sheet->iCloudCheck->setChecked(true);
        sheet->iCloudPathEdit->setText(QString::fromStdString(icloud.string()));
        sheet->monitorFoldersCheck->setChecked(true);
        applyCloud(sheet);
        // With monitoring on, the cloud manager observes the folders and the sync notice is shown;
        // isVisibleTo judges it relative to the view, not the window's state on screen.
        QVERIFY(view_->cloudManager->observingCloudFolders());
        QVERIFY(view_->cloudSyncNotice->isVisibleTo(view_->view()));

        CloudSetupViewController* off = openCloud();
        off->monitorFoldersCheck->setChecked(false);
        // Switching monitoring off through another sheet stops the observation and hides the
        // notice.
        applyCloud(off);
        QVERIFY(!view_->cloudManager->observingCloudFolders());
        QVERIFY(!view_->cloudSyncNotice->isVisibleTo(view_->view()));
    }

    void cloudRefusedWhileBusy() {
        view_->setCurrentState(CurrentProcess::refreshingCloud);
        fixture_->expectAlert("Could not change cloud folders.",
                              m2::asString(CurrentProcess::refreshingCloud));
        view_->cloudSettings();
        // Refused while the cloud is refreshing: no cloud sheet is presented.
        QCOMPARE(top<CloudSetupViewController>(), nullptr);
    }

    // --- Change of the master password ------------------------------------------------

    void changeReKeysTheLibraryAndTheNotes() {
        ChangePasswordViewController* sheet = openChangePassword();
        QVERIFY(sheet != nullptr);
        type(sheet, kNewPassword, kNewPassword, kNewHint);
        // Typing alone fills the strength meter label.
        QVERIFY(!sheet->passwordLabel->text().isEmpty());
        saveScreenshot(sheet->window(), "change_password_sheet.png");
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // Straight after OK the state is changePassword and the inputs are disabled; the keychain
        // already holds the new password before the run ends.
        QCOMPARE(view_->currentState(), CurrentProcess::changePassword);
        QVERIFY(!sheet->okButton->isEnabled());
        QVERIFY(!sheet->newPasswordOneEdit->isEnabled());
        QVERIFY(PasswordCredentials(fixture_->keychain()).validateWithKeychain(kNewPassword));
        // The run goes on in the background; the checks below wait until it is over.
        QVERIFY(fixture_->waitFor([&] { return !sheet->running(); }));

        QCOMPARE(view_->currentState(), CurrentProcess::idel);
        QCOMPARE(credentials_->password(), std::string(kNewPassword));
        QCOMPARE(credentials_->hint(), std::string(kNewHint));
        QCOMPARE(plainWith(files_ / "one.txt.m2p", kNewPassword), std::string("one"));
        QCOMPARE(plainWith(files_ / "two.txt.m2p", kNewPassword), std::string("two"));
        QCOMPARE(plainWith(files_ / "M2_SecureNotes.m2n.m2p", kNewPassword),
                 std::string("<morvane/>"));
        // The file under another password is left sealed under that password, and the plain file
        // is left as it was.
        QCOMPARE(plainWith(files_ / "other.txt.m2p", m2::test::kOtherPassword),
                 std::string("other"));
        QCOMPARE(m2::test::readFile(files_ / "plain.txt"), std::string("plain"));

        const m2::ProcessReport& report = *sheet->processReport;
        QCOMPARE(report.currentProcess(), CurrentProcess::changePassword);
        // Three successes, one.txt, two.txt and the notes file; one failure, other.txt, whose
        // reason is compared exactly, trailing space included.
        QCOMPARE(report.success().size(), std::size_t(3));
        QCOMPARE(report.failure().size(), std::size_t(1));
        QCOMPARE(fs::path(report.failure()[0].path).filename().string(),
                 std::string("other.txt.m2p"));
        QCOMPARE(report.failure()[0].reason, std::string("Password incorrect "));
        auto* shown = top<m2::ReportControllerView>();
        QVERIFY(shown != nullptr);
        // The report shown is the very object the sheet holds, not a copy.
        QCOMPARE(shown->processReport.get(),
                 static_cast<const m2::ProcessReport*>(sheet->processReport.get()));
        QCOMPARE(shown->titleMessage->text(), QString("Could not process all items."));
        QCOMPARE(
            shown->titleDetails->text(),
            QString(
                "Master password changed. 3 files succesfully changed. Failed to change 1 file"));
        // With a failure in the report, its invalid-password button is visible.
        QVERIFY(shown->invalidPasswordButton->isVisibleTo(shown->view()));
        saveScreenshot(shown->window(), "change_password_report.png");

        // Closing the report closes the sheet.
        const QPointer<ChangePasswordViewController> guard(sheet);
        QTest::mouseClick(shown->closeButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QVERIFY(down(guard));
    }

    // The new password goes from the sheet's fields through the re-keying job to the
    // credentials; once the change is over and the session forgets it, neither it nor its
    // file key is left in memory.
    void aChangeLeavesNoCopyOfTheNewPasswordInMemory() {
        const auto password = m2::test::MaskedValue::of(
            "Slate 76 kestrels over the Bransdale moor while the curlews call at dusk");
        ChangePasswordViewController* sheet = openChangePassword();
        QVERIFY(sheet != nullptr);
        // The long password is typed with typeSecret instead of keyClicks, and compared after the
        // run through reveal.
        m2::test::typeSecret(sheet->newPasswordOneEdit, password);
        m2::test::typeSecret(sheet->newPasswordTwoEdit, password);
        QTest::keyClicks(sheet->newHintEdit, kNewHint);
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QVERIFY(fixture_->waitFor([&] { return !sheet->running(); }));
        QVERIFY(credentials_->password() == password.reveal());
        const QPointer<ChangePasswordViewController> guard(sheet);
        QTest::mouseClick(top<m2::ReportControllerView>()->closeButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QVERIFY(down(guard));
        // As the lock forgets it (the sheet's credentials are the session's here).
        credentials_->reset();
        credentials_->setPassword2(Morvane::Security::Secret());
        m2::test::verifyNothingInMemory(m2::test::passwordAndKeyForms(password));
    }

    void changeRefusesBadInputAndAKeyringThatDoesNotKeepIt_data() {
        // Rows: two different eight-character passwords, a five-character password typed twice,
        // and a valid password that the keyring refuses; an empty details column means the reason
        // comes from the credentials' own validation.
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::addColumn<bool>("keyringFails");
        QTest::addColumn<QString>("details");
        QTest::newRow("different") << "abcdefgh"
                                   << "abcdefgx" << false << "";
        QTest::newRow("five characters") << "abcde"
                                         << "abcde" << false << "";
        QTest::newRow("keyring refuses") << kNewPassword << kNewPassword << true
                                         << "The system keyring could not store the new password.";
    }
    void changeRefusesBadInputAndAKeyringThatDoesNotKeepIt() {
        QFETCH(QString, one);
        QFETCH(QString, two);
        QFETCH(bool, keyringFails);
        QFETCH(QString, details);
        // The sealed file's bytes before OK, to show afterwards that nothing was rewritten.
        const std::string before = m2::test::readFile(files_ / "one.txt.m2p");
        ChangePasswordViewController* sheet = openChangePassword();
        type(sheet, one, two, "hint");
        if (keyringFails) {
            // The failure is switched on after typing and off right after the click, so only the
            // save of the new password fails and the checks below read the keychain normally.
            fixture_->keychain()->failWith = m2::platform::keychainAuthFailed;
        }
        // The reasons of bad input are the credentials' own.
        PasswordCredentials probe(fixture_->keychain());
        probe.setPassword(Morvane::Security::Secret(one.toStdString()));
        probe.setPassword2(Morvane::Security::Secret(two.toStdString()));
        const std::string reason =
            details.isEmpty() ? probe.Validate().resaon : details.toStdString();
        fixture_->expectAlert("Error", reason);
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        fixture_->keychain()->failWith = m2::platform::keychainSuccess;

        // A refusal leaves everything as it was: the sheet up and usable, the typed text kept, the
        // state idle, the file unchanged and the old password in both the credentials and the
        // keychain.
        QVERIFY(sheet->isPresented());
        QVERIFY(sheet->okButton->isEnabled());
        QCOMPARE(sheet->newPasswordOneEdit->text(), one);
        QCOMPARE(view_->currentState(), CurrentProcess::idel);
        QCOMPARE(m2::test::readFile(files_ / "one.txt.m2p"), before);
        QCOMPARE(credentials_->password(), std::string(kOldPassword));
        QVERIFY(PasswordCredentials(fixture_->keychain()).validateWithKeychain(kOldPassword));
    }

    void changeRefusedWhenAProcessStartedMeanwhile() {
        ChangePasswordViewController* sheet = openChangePassword();
        type(sheet, kNewPassword, kNewPassword, "");
        // The state changes after the sheet was opened but before OK, so the check has to happen
        // when OK is clicked.
        view_->setCurrentState(CurrentProcess::refreshingCloud);
        fixture_->expectAlert("Could not change password.",
                              m2::asString(CurrentProcess::refreshingCloud));
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QVERIFY(sheet->okButton->isEnabled());
        QVERIFY(PasswordCredentials(fixture_->keychain()).validateWithKeychain(kOldPassword));
    }

    void whileTheRunGoesCloseLockAndTheSheetsCloseAreRefused() {
        ChangePasswordViewController* sheet = openChangePassword();
        // Each document the run opens first passes the fixture's gate, so the run's worker is held
        // there until release; the hook then returns false.
        sheet->openForEditing = [this](const std::string&) {
            fixture_->gate().pass();
            return false;
        };
        type(sheet, kNewPassword, kNewPassword, kNewHint);
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // Waits until one worker is held at the gate, so the checks below run while the change is
        // under way.
        QVERIFY(fixture_->waitForWorkersAtGate(1));

        sheet->windowCloseRequested();
        QVERIFY(sheet->isPresented());
        const std::string busy = m2::asString(CurrentProcess::changePassword);
        // Asking to close the main window is refused with a warning that names the running change.
        fixture_->expectAlert("Warning", busy);
        QVERIFY(!view_->windowShouldClose());
        // A session with a one-unit timeout and an hour of idle time would lock at once if the run
        // allowed it; no login segue follows, and the password is still the old one.
        m2::SessionManager idle(fixture_->idle());
        idle.setTimeout(1);
        idle.setActive(true);
        fixture_->idle().milliseconds = 3'600'000;
        view_->sessionManager = &idle;
        view_->updateIdle();
        QVERIFY(fixture_->presentations().performedSegues().back() != "loginToMorvaneSegue");
        QCOMPARE(credentials_->password(), std::string(kOldPassword));

        // Released, the run finishes; the shared session is put back before the local one goes out
        // of scope.
        fixture_->gate().release();
        QVERIFY(fixture_->waitFor([&] { return !sheet->running(); }));
        view_->sessionManager = &m2::SessionManager::instance();
        QCOMPARE(credentials_->password(), std::string(kNewPassword));
    }

    void aKeyTextFillsBothFieldsAndLeavesTheMeter() {
        ChangePasswordViewController* sheet = openChangePassword();
        // The meter's word for "ab" is read first, so the key text can be shown to leave it
        // unchanged.
        QTest::keyClicks(sheet->newPasswordOneEdit, "ab");
        const QString word = sheet->passwordLabel->text();
        // The key text goes into both password fields at once, but the meter keeps its earlier
        // word.
        sheet->useKeyfile("0123456789abcdef0123456789abcdef");
        QCOMPARE(sheet->newPasswordOneEdit->text(), QString("0123456789abcdef0123456789abcdef"));
        QCOMPARE(sheet->newPasswordTwoEdit->text(), QString("0123456789abcdef0123456789abcdef"));
        QCOMPARE(sheet->passwordLabel->text(), word);
        // The keyfile button opens the keyfile sheet with the change sheet as its delegate.
        QTest::mouseClick(sheet->keyfileButton, Qt::LeftButton);
        auto* keyfile = top<m2::KeyfileViewController>();
        QVERIFY(keyfile != nullptr);
        QCOMPARE(keyfile->delegate, static_cast<m2::keyfileDelegate*>(sheet));
    }
};

// The class is declared in this .cpp, so its Q_OBJECT code comes from the .moc file included right
// after.
M2_GUI_TEST_MAIN(SettingsSheetsTest)
#include "settings_sheets_gui_test.moc"
