// Encrypt, decrypt and shred batches of the main controller over a library of real files,
// with the real engine: admission and refusals, the password sheets, the worker on its
// snapshot, cancel, documents open for editing, the saved library and the report sheet.
// Also run under ThreadSanitizer.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "app/library/LibraryManager.h"
#include "app/library/SecurityManager.h"
#include "app/services/CurrentProcess.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/Settings.h"
#include "app/ui/DecryptionPasswordViewController.h"
#include "app/ui/DropTableView.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/PasswordController.h"
#include "app/ui/ReportControllerView.h"
#include "app/ui/projectViewController.h"
#include "guisupport/LibraryWindow.h"
#include "guisupport/Screenshot.h"
#include "guisupport/SecretTyping.h"
#include "guisupport/UiFixture.h"
#include "platform/AlertPresenter.h"
#include "platform/Dispatch.h"
#include "platform/FileDescriptor.h"
#include "platform/Progress.h"
#include "platform/ui/QtAlertPresenter.h"
#include "platform/ui/QtProgress.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WindowController.h"
#include "support/LibraryTesting.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::CurrentProcess;
using m2::LibraryManager;
using m2::projectViewController;
using m2::ReportControllerView;
using m2::platform::ui::Storyboard;
using m2::platform::ui::WindowController;
using Names = std::vector<std::string>;

namespace {

// Session password that init puts in the credentials before every test; batches under single
// sign-on take their password from these credentials instead of asking.
constexpr const char* masterPassword = "Correct horse 7";

// The body of each seeded file is its name followed by 3000 'x', so every file differs and is a
// few kilobytes long: "doc 1.txt" gives "contents of doc 1.txt" plus the x's, 3021 characters. The
// decrypt checks compare against this to show the same bytes came back.
std::string contentOf(const std::string& name) {
    return "contents of " + name + std::string(3000, 'x');
}

}  // namespace

// Qt Test runs init before and cleanup after each private slot, so every test gets a fresh
// fixture, library, window and credentials. Tests call seedLibrary before showWindow, then drive
// the controller and wait for its report.
class BatchOperationsTest : public QObject {
    Q_OBJECT

  private:
    // Supplies the test home, scripted alert answers, recorded presentations, the worker gate and
    // the wait helpers; cleanup resets it last, after the window and library that use it.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    // Created in showWindow, after seedLibrary has saved; the window is built on it, so it must
    // outlive window_.
    std::unique_ptr<LibraryManager> library_;
    std::unique_ptr<WindowController> window_;
    // Not owned: libraryWindow fills it with the controller inside window_, so it must be cleared
    // whenever window_ is reset, as cleanup and the progress-step test do.
    projectViewController* view_ = nullptr;
    // Root of the real files on disk under the fixture home; work() builds paths in its "work"
    // subfolder.
    fs::path files_;

    // The four shown files shredded, the worker held at the gate as it reaches the second.
    m2::test::WorkerGate& shredAllFourHeldAtTheSecond() {
        selectRows({0, 1, 2, 3});
        m2::test::WorkerGate& gate = fixture_->gate();
        // The worker calls this hook with each entry's index before processing it. At index 1 it
        // stops at the gate, so doc 0 is already shredded and the second entry is in hand when the
        // caller's waitForWorkersAtGate(1) returns.
        view_->batchWorkerWillProcess = [&gate](std::size_t index) {
            if (index == 1) {
                gate.pass();
            }
        };
        // Answers the shred question with button 0, the go-ahead; passing nullopt leaves its
        // details unchecked.
        fixture_->expectAlert("You are about to destroy files from your computer", std::nullopt, 0);
        view_->shredSelectedFiles();
        // The caller must release the gate, or the batch never ends and cleanup's wait for idle
        // times out.
        return gate;
    }
    // A library folder "Work" holding `count` real files, "doc 0.txt" ... in name order.
    void seedLibrary(int count) {
        // The files are written first, so adding the folder by URL below finds all `count` of
        // them.
        files_ = fixture_->home() / "files";
        fs::create_directories(files_ / "work");
        for (int n = 0; n < count; ++n) {
            const std::string name = "doc " + std::to_string(n) + ".txt";
            m2::test::writeFile(files_ / "work" / name, contentOf(name));
        }
        // A separate manager builds and saves the library, which the window's own manager, created
        // later in showWindow, starts from; a test must therefore seed before it shows the window.
        LibraryManager seed;
        seed.folderManager.initItems();
        const auto work = m2::test::addDocumentsFolder(seed, "Work");
        seed.fileManager.addFilesByUrl({(files_ / "work").string()}, true, work->id);
        seed.save();
    }
    void showWindow() {
        library_ = std::make_unique<LibraryManager>();
        // The main storyboard is registered before the window is built from it, on every call,
        // since each test builds a new window.
        m2::registerMainStoryboard(Storyboard::main());
        window_ = m2::test::libraryWindow(*library_, view_);
        // Without this flag the controller would treat the start as a first run.
        view_->startupComplete = true;  // no first-run sheet: these tests start logged in
        QVERIFY(m2::test::showExposed(*window_));
        // The window is not looking at the seeded files until "Work" is the current folder; every
        // table row below refers to that folder.
        QVERIFY2(m2::test::selectFolder(*view_, "Work"), "no folder Work");
    }
    [[nodiscard]] QTableView* table() const { return view_->tableView; }
    [[nodiscard]] Names shownNames() const { return m2::test::shownNames(*view_); }
    // Rows are indexes in the table's current model order, so after a sort the same numbers pick
    // other files; tests that care look rows up by name first. Each row is added whole to the
    // selection after clearing it.
    void selectRows(const std::vector<int>& rows) {
        table()->clearSelection();
        for (const int row : rows) {
            table()->selectionModel()->select(
                table()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Column 1 holds the names; setting the header's sort indicator re-sorts the table, as the
    // checks on shownNames().front() after each call show.
    void sortByName(Qt::SortOrder order) {
        table()->horizontalHeader()->setSortIndicator(1, order);
    }
    // A new LibraryManager reads what was saved, so these names show the persisted library rather
    // than the window's in-memory one.
    [[nodiscard]] static Names savedNames() {
        (void)m2::test::written({});
        LibraryManager reloaded;
        return m2::test::namesOf(reloaded.fileManager.library);
    }
    [[nodiscard]] fs::path work(const std::string& name) const { return files_ / "work" / name; }
    // Waits until the batch has ended and its report sheet is up; answers the sheet.
    ReportControllerView* waitForReport() {
        // Both conditions are needed: the state goes back to idle and the report sheet comes up as
        // separate steps, and checking one alone could look too early.
        if (!fixture_->waitFor([this] {
                return view_->currentState() == CurrentProcess::idel &&
                       fixture_->presentations().topSheet<ReportControllerView>() != nullptr;
            })) {
            return nullptr;
        }
        // Draining runs what the batch's end queued after presenting the sheet, so tests see the
        // finished table and progress bar; nullptr above means the wait timed out, which callers
        // QVERIFY.
        fixture_->drainMainQueue();
        return fixture_->presentations().topSheet<ReportControllerView>();
    }
    void closeReport(ReportControllerView* report) {
        // Closing through the real button runs the sheet's own dismissal; the drain lets the
        // follow-up work, such as giving focus back to the table, run before the next step.
        QTest::mouseClick(report->closeButton, Qt::LeftButton);
        fixture_->drainMainQueue();
    }
    // The batch sets the bar's maximum to its entry count and advances it once per entry: three
    // encrypted files end at 3 of 3.
    [[nodiscard]] double barValue() const { return view_->progressIndicator()->doubleValue(); }
    [[nodiscard]] double barMax() const { return view_->progressIndicator()->maxValue(); }

  private slots:
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        // Set before each test, as cleanup resets the credentials after each one.
        m2::PasswordCredentials::instance().setPassword(Morvane::Security::Secret(masterPassword));
        m2::PasswordCredentials::instance().setHint("the usual");
    }
    void cleanup() {
        // view_ is null when a test already destroyed the window; otherwise no worker may still
        // run when the window goes.
        if (view_ != nullptr) {
            QVERIFY(fixture_->waitFor(
                [this] { return view_->currentState() == CurrentProcess::idel; }));
            // The hooks capture the fixture's gate by reference, and the fixture is destroyed
            // below, so the hook is dropped first.
            view_->batchWorkerWillProcess = nullptr;
        }
        fixture_->drainMainQueue();
        // The window goes before the library it was built on.
        window_.reset();
        view_ = nullptr;
        library_.reset();
        m2::PasswordCredentials::instance().reset();
        fixture_.reset();
    }

    // A batch carries the password from the credentials to the worker and the engine: once
    // it is over and the session forgets the password, no copy of it or of the file key is
    // left in memory.
    void aBatchLeavesNoPasswordOrKeyInMemory() {
        // A long, distinct password makes any copy left in memory easy to tell apart; the masked
        // value keeps it out of plain test data until revealed.
        const auto password = m2::test::MaskedValue::of(
            "Russet 53 barges moored below the Felling lock until the spring floods recede");
        m2::PasswordCredentials::instance().setPassword(password.reveal());
        seedLibrary(3);
        showWindow();
        selectRows({0, 1});
        view_->encryptSelectedItems();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("2 files encrypted"));
        closeReport(report);
        const Names shown = shownNames();
        // Encryption renames entries with ".m2p" and can move them, so the row of "doc 0.txt.m2p"
        // is looked up by name.
        selectRows({int(std::find(shown.begin(), shown.end(), "doc 0.txt.m2p") - shown.begin())});
        view_->decryptSelectedItems();
        report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("1 file decrypted"));
        closeReport(report);
        // Forgetting the password first keeps the credentials' own copy out of the scan, so only
        // copies left by the batch would be found.
        m2::PasswordCredentials::instance().reset();
        m2::test::verifyNothingInMemory(m2::test::passwordAndKeyForms(password));
    }

    void encryptDecryptShredEndToEnd() {
        seedLibrary(4);
        showWindow();
        selectRows({0, 1, 2});
        // The window must be active for the focus check after the report; the table is given the
        // keyboard here so that check has a start to return to.
        QVERIFY(QTest::qWaitForWindowActive(window_->window()));
        table()->setFocus();
        view_->encryptSelectedItems();
        // The state and the locked table are checked right after the call returns, before the
        // worker has run.
        QVERIFY(view_->currentState() == CurrentProcess::encrypting);  // set before the worker
        QVERIFY(!table()->isEnabled());
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleMessage->text(), QString("Success."));
        QCOMPARE(report->titleDetails->text(), QString("3 files encrypted"));
        QVERIFY(report->timerLabel->text().startsWith("Time taken: "));
        QVERIFY(table()->isEnabled());
        // Three selected entries give a maximum of 3, and all three done leave the value at 3.
        QCOMPARE(barMax(), 3.0);
        QCOMPARE(barValue(), 3.0);
        closeReport(report);
        // The keyboard is back in the table the batch started from, not on a folder button.
        QTRY_COMPARE(QApplication::focusWidget(), table());

        const Names shown = shownNames();
        // Four entries remain: three renamed to ".m2p", each exactly once, so no plain entry was
        // left next to its encrypted copy, and "doc 3.txt" untouched.
        QCOMPARE(shown.size(), std::size_t(4));
        for (int n = 0; n < 3; ++n) {
            const std::string plain = "doc " + std::to_string(n) + ".txt";
            QVERIFY(!fs::exists(work(plain)));
            QVERIFY(fs::exists(work(plain + ".m2p")));
            QVERIFY(std::count(shown.begin(), shown.end(), plain + ".m2p") == 1);
        }
        QVERIFY(fs::exists(work("doc 3.txt")));
        Names saved = savedNames();
        // The saved order is not what is checked, so both sides are sorted.
        std::sort(saved.begin(), saved.end());
        QCOMPARE(saved, (Names{"doc 0.txt.m2p", "doc 1.txt.m2p", "doc 2.txt.m2p", "doc 3.txt"}));

        // Decrypt one: the same bytes come back.
        const int row = int(std::find(shown.begin(), shown.end(), "doc 1.txt.m2p") - shown.begin());
        // The row is found by name because the encrypted entries' positions are not fixed.
        selectRows({row});
        view_->decryptSelectedItems();
        report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("1 file decrypted"));
        closeReport(report);
        QCOMPARE(m2::test::readFile(work("doc 1.txt")), contentOf("doc 1.txt"));
        QVERIFY(!fs::exists(work("doc 1.txt.m2p")));

        // Shred one: gone from disk, the table and the saved library.
        const Names now = shownNames();
        selectRows({int(std::find(now.begin(), now.end(), "doc 3.txt") - now.begin())});
        // This time the question's details are checked as well; answer 0 confirms it.
        fixture_->expectAlert("You are about to destroy files from your computer",
                              "This opperation cannot be undone, are you sure you would like to "
                              "continue?",
                              0);
        view_->shredSelectedFiles();
        report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("1 file shredded!"));
        closeReport(report);
        QVERIFY(!fs::exists(work("doc 3.txt")));
        // Four entries less the shredded one leaves three, both shown and saved.
        QCOMPARE(shownNames().size(), std::size_t(3));
        saved = savedNames();
        QVERIFY(std::find(saved.begin(), saved.end(), "doc 3.txt") == saved.end());
        QCOMPARE(saved.size(), std::size_t(3));
    }

    void refusalsChangeNothing_data() {
        // The "busy" column sets addingFiles before acting, and "select" picks both rows.
        // "message" and "details" are the alert expected.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        // A refusal while busy shows the running process's own text as its details.
        const QString busyText = QString::fromStdString(m2::asString(CurrentProcess::addingFiles));
        const QString none = "Please select at least one file and try again.";
        QTest::newRow("encrypt busy")
            << "encrypt" << true << true << "Could not encrypt files." << busyText;
        QTest::newRow("decrypt busy")
            << "decrypt" << true << true << "Could not decrypt files." << busyText;
        QTest::newRow("shred busy")
            << "shred" << true << true << "Could not Shred files." << busyText;
        QTest::newRow("encrypt none")
            << "encrypt" << false << false << "No files selected." << none;
        QTest::newRow("decrypt none")
            << "decrypt" << false << false << "No files selected." << none;
        QTest::newRow("shred none") << "shred" << false << false << "No files selected." << none;
        // The one row where the question is asked and answered No; the others are refused before
        // any question.
        QTest::newRow("shred answered No")
            << "shred" << false << true << "You are about to destroy files from your computer"
            << "This opperation cannot be undone, are you sure you would like to continue?";
    }
    void refusalsChangeNothing() {
        QFETCH(QString, action);
        QFETCH(bool, busy);
        QFETCH(bool, select);
        QFETCH(QString, message);
        QFETCH(QString, details);
        seedLibrary(2);
        showWindow();
        if (select) {
            selectRows({0, 1});
        }
        if (busy) {
            view_->setCurrentState(CurrentProcess::addingFiles);
        }
        // Every row expects exactly its alert, answered with button 1.
        fixture_->expectAlert(message.toStdString(), details.toStdString(), 1);  // "No"
        if (action == "encrypt") {
            view_->encryptSelectedItems();
        } else if (action == "decrypt") {
            view_->decryptSelectedItems();
        } else {
            view_->shredSelectedFiles();
        }
        fixture_->drainMainQueue();
        // A refused batch leaves the state it found: still addingFiles when set busy, idle
        // otherwise.
        QVERIFY(view_->currentState() ==
                (busy ? CurrentProcess::addingFiles : CurrentProcess::idel));
        // No segue means neither a password sheet nor a report was shown.
        QVERIFY(fixture_->presentations().performedSegues().empty());
        QVERIFY(fs::exists(work("doc 0.txt")) && fs::exists(work("doc 1.txt")));
        // Back to idle so cleanup's wait for idle can finish.
        view_->setCurrentState(CurrentProcess::idel);
    }

    // The real question box: Return answers its default button, "No", so it destroys nothing.
    void returnOnTheShredQuestionShredsNothing() {
        seedLibrary(2);
        showWindow();
        selectRows({0, 1});
        // The scripted presenter is kept so it can be put back once the real message box has been
        // tried.
        const auto scripted = m2::platform::alertPresenter();
        const auto boxes = m2::platform::ui::QtAlertPresenter::install();
        QString message, details, defaultText;
        // shredSelectedFiles opens a modal box and runs its event loop, so this zero timer fires
        // while the box is up. It records the texts and default button, then presses Return on the
        // focused widget; if the box is still open it is rejected, so the test cannot hang.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            message = box->text();
            details = box->informativeText();
            defaultText = box->defaultButton() != nullptr ? box->defaultButton()->text() : "";
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : box, Qt::Key_Return);
            if (QApplication::activeModalWidget() == box) {
                box->reject();
            }
        });
        view_->shredSelectedFiles();
        // Restored at once, so alerts later in the test and in cleanup are scripted again.
        m2::platform::setAlertPresenter(scripted);
        fixture_->drainMainQueue();
        QCOMPARE(message, QString("You are about to destroy files from your computer"));
        QCOMPARE(details, QString("This opperation cannot be undone, are you sure you would like "
                                  "to continue?"));
        QCOMPARE(defaultText, QString("No"));
        QVERIFY(view_->currentState() == CurrentProcess::idel);
        QVERIFY(fixture_->presentations().performedSegues().empty());
        QCOMPARE(m2::test::readFile(work("doc 0.txt")), contentOf("doc 0.txt"));
        QCOMPARE(m2::test::readFile(work("doc 1.txt")), contentOf("doc 1.txt"));
        // Nothing changed anywhere: the files on disk, the table and the saved library still hold
        // both entries.
        QCOMPARE(shownNames(), (Names{"doc 0.txt", "doc 1.txt"}));
        QCOMPARE(savedNames(), (Names{"doc 0.txt", "doc 1.txt"}));
    }

    void withoutSingleSignOnTheSheetsAsk() {
        seedLibrary(3);
        // Set before the window is shown; restored at the end of the test.
        m2::Settings::instance().setSingleSignOn(false);
        showWindow();
        selectRows({0});

        // Cancelled: nothing runs.
        view_->encryptSelectedItems();
        // With single sign-on off, encrypting opens the password entry sheet through its segue
        // instead of starting a batch.
        auto* entry = fixture_->presentations().topSheet<m2::PasswordController>();
        QVERIFY(entry != nullptr);
        QCOMPARE(fixture_->presentations().performedSegues(), Names{"passwordEntrySegue"});
        QTest::mouseClick(entry->cancelButton, Qt::LeftButton);
        fixture_->drainMainQueue();
        QVERIFY(view_->currentState() == CurrentProcess::idel);

        // A process that started while the sheet was up refuses the sheet's batch.
        view_->encryptSelectedItems();
        entry = fixture_->presentations().topSheet<m2::PasswordController>();
        QTest::keyClicks(entry->passwordOneEdit, "sheet pass");
        QTest::keyClicks(entry->password2Edit, "sheet pass");
        // The process starts after the sheet opened, so the refusal happens when OK is pressed and
        // shows that process's text; the state stays refreshingCloud.
        view_->setCurrentState(CurrentProcess::refreshingCloud);
        fixture_->expectAlert("Could not encrypt files.",
                              m2::asString(CurrentProcess::refreshingCloud));
        QTest::mouseClick(entry->okButton, Qt::LeftButton);
        QVERIFY(view_->currentState() == CurrentProcess::refreshingCloud);
        view_->setCurrentState(CurrentProcess::idel);

        // The typed password encrypts the files selected when the sheet answers.
        view_->encryptSelectedItems();
        entry = fixture_->presentations().topSheet<m2::PasswordController>();
        QTest::keyClicks(entry->passwordOneEdit, "sheet pass");
        QTest::keyClicks(entry->password2Edit, "sheet pass");
        // The selection changes after the password is typed; OK encrypts both rows, as the
        // selection is read when the sheet answers.
        selectRows({0, 1});
        QTest::mouseClick(entry->okButton, Qt::LeftButton);
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("2 files encrypted"));
        closeReport(report);
        QVERIFY(fs::exists(work("doc 0.txt.m2p")) && fs::exists(work("doc 1.txt.m2p")));

        // A wrong password in the decryption sheet: one failure and the help.
        const Names shown = shownNames();
        selectRows({int(std::find(shown.begin(), shown.end(), "doc 0.txt.m2p") - shown.begin())});
        view_->decryptSelectedItems();
        auto* decrypt = fixture_->presentations().topSheet<m2::DecryptionPasswordViewController>();
        QVERIFY(decrypt != nullptr);
        QTest::keyClicks(decrypt->passwordOneEdit, "not the one");
        QTest::mouseClick(decrypt->okButton, Qt::LeftButton);
        report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleMessage->text(), QString("Decryption failed."));
        QCOMPARE(report->errorTableView->rowCount(), 1);
        // cellFor takes the column first: column 0 holds the entry, column 1 the reason. The
        // reason text ends in a space.
        QCOMPARE(report->cellFor(1, 0).second, std::string("Password incorrect "));
        QVERIFY(report->invalidPasswordButton->isVisible());
        closeReport(report);
        // A failed decryption leaves the encrypted file in place.
        QVERIFY(fs::exists(work("doc 0.txt.m2p")));
        m2::Settings::instance().setSingleSignOn(true);
    }

    void shredKeepsWhatCouldNotBeRemoved() {
        seedLibrary(3);
        // The second entry cannot be shredded: a locked folder with something in it.
        fs::remove(work("doc 1.txt"));
        fs::create_directories(work("doc 1.txt") / "inside");
        ::chmod(work("doc 1.txt").c_str(), 0555);
        showWindow();
        selectRows({0, 1, 2});
        fixture_->expectAlert("You are about to destroy files from your computer", std::nullopt, 0);
        view_->shredSelectedFiles();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(),
                 QString("1 file failed to shred, 2 files succesfully shredded."));
        QCOMPARE(report->errorTableView->rowCount(), 1);
        QCOMPARE(report->cellFor(0, 0).second, std::string("doc 1.txt"));
        QCOMPARE(report->cellFor(1, 0).second, std::string("could not shred file"));
        closeReport(report);
        // Only the entry that failed stays, both in the table and in the saved library.
        QCOMPARE(shownNames(), Names{"doc 1.txt"});
        QCOMPARE(savedNames(), Names{"doc 1.txt"});
        QVERIFY(!fs::exists(work("doc 0.txt")) && !fs::exists(work("doc 2.txt")));
        // It keeps its lock.
        struct stat info {};
        QCOMPARE(::stat(work("doc 1.txt").c_str(), &info), 0);
        // The owner write bit, 0200, is still clear, so the failed shred did not change the
        // folder's mode.
        QCOMPARE(info.st_mode & 0200, 0u);
        ::chmod(work("doc 1.txt").c_str(), 0755);
    }

    void cancelDuringTheThirdOfTenThenANewBatchRunsWhole() {
        // Twelve files are seeded and only the first ten rows are selected, so the bar's maximum
        // shows the batch counts its own entries, not the folder's.
        seedLibrary(12);
        showWindow();
        // A cancel while nothing runs is not kept for the next batch.
        view_->OnCancelProgress();
        std::vector<int> ten;
        for (int row = 0; row < 10; ++row) {
            ten.push_back(row);
        }
        selectRows(ten);
        m2::test::WorkerGate& gate = fixture_->gate();
        view_->batchWorkerWillProcess = [&gate](std::size_t index) {
            // At index 2 the worker stops with two entries shredded and the third in hand, which
            // the bar at 2.0 confirms.
            if (index == 2) {
                gate.pass();
            }
        };
        fixture_->expectAlert("You are about to destroy files from your computer", std::nullopt, 0);
        view_->shredSelectedFiles();
        QVERIFY(fixture_->waitForWorkersAtGate(1));
        QCOMPARE(barMax(), 10.0);
        QVERIFY(fixture_->waitFor([this] { return barValue() == 2.0; }));
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        m2::test::saveScreenshot(window_->window(), "batch_progress.png");
        // The cancel arrives while the third entry is in hand; after release that entry still
        // finishes and the batch stops: 3 shredded, bar at 3, and 12 − 3 = 9 entries shown.
        view_->OnCancelProgress();
        gate.release();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("3 files shredded!"));
        QCOMPARE(barValue(), 3.0);
        QCOMPARE(shownNames().size(), std::size_t(9));
        closeReport(report);
        view_->batchWorkerWillProcess = nullptr;

        // A new batch after the cancelled one runs all four entries.
        selectRows({0, 1, 2, 3});
        view_->encryptSelectedItems();
        report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("4 files encrypted"));
        closeReport(report);
    }

    // A batch whose worker throws (memory runs out, the random source fails) still ends: the
    // report says what went wrong, the window is unlocked and idel, the entries done before
    // are saved, and Log Off works afterwards.
    void aBatchThatThrowsEndsWithItsReportAndUnlocksTheWindow_data() {
        QTest::addColumn<bool>("shred");
        QTest::addColumn<QString>("title");
        QTest::newRow("encrypt") << false << "1 file failed to encrypt.";
        QTest::newRow("shred") << true << "1 file failed to shred, 2 files succesfully shredded.";
    }
    void aBatchThatThrowsEndsWithItsReportAndUnlocksTheWindow() {
        QFETCH(bool, shred);
        QFETCH(QString, title);
        seedLibrary(4);
        showWindow();
        selectRows({0, 1, 2, 3});
        // This hook throws on the first entry of the encrypt run; the shred run replaces it below.
        view_->batchWorkerWillProcess = [](std::size_t index) {
            if (index == 0) {
                throw std::runtime_error("random device failed");
            }
        };
        if (shred) {
            // The shred run throws at index 2, after entries 0 and 1 are shredded, so two leave
            // the saved library: 4 − 2 = 2 saved, against 4 for encryption, where nothing was done
            // before the throw.
            view_->batchWorkerWillProcess = [](std::size_t index) {
                if (index == 2) {
                    throw std::runtime_error("random device failed");
                }
            };
            fixture_->expectAlert("You are about to destroy files from your computer", std::nullopt,
                                  0);
            view_->shredSelectedFiles();
        } else {
            view_->encryptSelectedItems();
        }
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), title);
        // The throw ends the batch as cancelled, and its message is recorded as the last failure's
        // reason.
        QVERIFY(view_->processReport->canceled());
        const auto& failures = view_->processReport->failure();
        QVERIFY(!failures.empty());
        QVERIFY2(failures.back().reason.find("random device failed") != std::string::npos,
                 failures.back().reason.c_str());
        QVERIFY(table()->isEnabled());
        QVERIFY(view_->folderView->isEnabled());
        QCOMPARE(savedNames().size(), std::size_t(shred ? 2 : 4));
        closeReport(report);
        view_->batchWorkerWillProcess = nullptr;

        // Log Off is no longer refused (a refusal would be an unexpected alert).
        view_->logoff();
        fixture_->drainMainQueue();
        QCOMPARE(view_->currentState(), CurrentProcess::idel);
    }

    // A batch's progress step queued for the interval may land after the window is gone; it
    // then finds the bar gone and does nothing.
    void aProgressStepLandingAfterTheWindowClosesIsDropped() {
        seedLibrary(1);
        showWindow();
        // A coalesced progress on the window's own bar and text, as a batch would use.
        const auto shown = m2::platform::CoalescedProgress::make(view_->progressIndicator(),
                                                                 view_->progressText());
        // The first step is shown, which the wait confirms; the second falls within the interval,
        // so it is queued for later.
        shown->report(1.0, "Shredding: doc 0.txt");
        QVERIFY(fixture_->waitFor([this] { return barValue() == 1.0; }));
        shown->report(1.0, "Shredding: doc 1.txt");  // waits out the interval
        // The window is destroyed while that step is still queued; view_ is cleared so cleanup
        // skips its idle wait.
        window_.reset();
        view_ = nullptr;
        auto later = std::make_shared<bool>(false);
        // After two intervals the queued step has had its turn; reaching this marker without a
        // crash shows the step was dropped.
        m2::platform::Dispatch::main().asyncAfter(
            2 * m2::platform::CoalescedProgress::defaultInterval, [later] { *later = true; });
        QVERIFY(fixture_->waitFor([later] { return *later; }));
    }

    // The session's end stops a shred after the entry in hand; when the log-out is cancelled
    // the user is offered the files left, and a yes shreds exactly those.
    void aCancelledLogOutOffersToGoOnWithTheFilesLeft() {
        seedLibrary(4);
        showWindow();
        m2::test::WorkerGate& gate = shredAllFourHeldAtTheSecond();
        QVERIFY(fixture_->waitForWorkersAtGate(1));
        // The session's end arrives while the second entry is in hand; after release that entry
        // finishes and the batch stops with 2 shredded, leaving doc 2 and doc 3 on disk.
        view_->sessionWillEnd();
        gate.release();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("2 files shredded!"));
        closeReport(report);
        view_->batchWorkerWillProcess = nullptr;
        QVERIFY(fs::exists(work("doc 2.txt")) && fs::exists(work("doc 3.txt")));

        fixture_->expectAlert("Your log-out was cancelled",
                              "Shredding was stopped for the log-out with 2 files left. Go on "
                              "with them now?",
                              0);
        // The offer names the two files left; answer 0 shreds exactly those, after which the saved
        // library is empty.
        view_->sessionContinues();
        report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("2 files shredded!"));
        closeReport(report);
        QVERIFY(!fs::exists(work("doc 2.txt")) && !fs::exists(work("doc 3.txt")));
        QCOMPARE(savedNames(), Names{});

        // Asked once: a later call offers nothing.
        view_->sessionContinues();
        fixture_->drainMainQueue();
    }

    // While a batch runs, the progress panel sits under the library views, which give up
    // only its room: no views at half height, no empty band under the panel.
    void theProgressPanelTakesOnlyItsOwnRoom() {
        seedLibrary(4);
        showWindow();
        // Flushes posted layout requests and events, so the geometry read next is current.
        const auto layOut = [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        };
        layOut();
        const int fullHeight = view_->librarySplitView->height();
        m2::test::WorkerGate& gate = shredAllFourHeldAtTheSecond();
        // If a check below fails and returns early, the guard still releases the worker, so the
        // batch can end and cleanup's idle wait finishes.
        const auto releaseOnFailure = qScopeGuard([&gate] { gate.release(); });
        QVERIFY(fixture_->waitForWorkersAtGate(1));
        QVERIFY(fixture_->waitFor([this] { return barValue() >= 1.0; }));
        layOut();

        QGroupBox* panel = view_->progressContainer;
        QVERIFY(panel->isVisible());
        // The panel gets exactly the height it asks for.
        QCOMPARE(panel->height(), panel->sizeHint().height());
        const int spacing = view_->programView->layout()->spacing();
        const int row = std::max(view_->spinningProgress->height(), view_->progressLabel->height());
        const int shrunk = fullHeight - view_->librarySplitView->height();
        // The library views may lose at most the panel, one row of spinner or label, two spacings
        // and 2 px of slack: with a 60 px panel, a 20 px row and 6 px spacing, at most 94 px.
        QVERIFY2(shrunk <= panel->height() + row + 2 * spacing + 2,
                 qPrintable(QString("the library views lost %1 px for a panel of %2 px")
                                .arg(shrunk)
                                .arg(panel->height())));
        // QRect::bottom() is top + height − 1, hence the extra − 1; the gap under the panel may be
        // no more than the layout's bottom margin plus 1 px.
        const int below = view_->programView->height() - panel->geometry().bottom() - 1;
        QVERIFY2(below <= view_->programView->layout()->contentsMargins().bottom() + 1,
                 qPrintable(QString("%1 px empty under the panel").arg(below)));
        m2::test::saveScreenshot(window_->window(), "main_window_during_batch.png");

        gate.release();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        closeReport(report);
        QVERIFY(!panel->isVisible());
        layOut();
        // With the panel hidden again, the library views get all their height back.
        QCOMPARE(view_->librarySplitView->height(), fullHeight);
    }

    void theWorkerProcessesExactlyItsSnapshot() {
        seedLibrary(4);
        showWindow();
        selectRows({0, 1});
        // The names are taken before the batch, since the rows mean other entries once the
        // selection and folder change.
        const Names chosen{shownNames()[0], shownNames()[1]};
        m2::test::WorkerGate& gate = fixture_->gate();
        view_->batchWorkerWillProcess = [&gate](std::size_t) { gate.pass(); };
        view_->encryptSelectedItems();
        // The worker is held at the first entry while the selection changes and a new file is
        // added to the folder being shown.
        QVERIFY(fixture_->waitForWorkersAtGate(1));
        // Meanwhile the selection changes and a file joins the shown folder.
        selectRows({2, 3});
        m2::test::writeFile(work("late.txt"), "late");
        const std::string folder = view_->libraryManager.folderManager.current->id;
        (void)view_->libraryManager.fileManager.addFileToLibrary(work("late.txt").string(), folder,
                                                                 "", false);
        gate.release();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("2 files encrypted"));
        closeReport(report);
        for (const std::string& name : chosen) {
            QVERIFY(fs::exists(work(name + ".m2p")));
        }
        int plain = 0;
        for (const auto& name : shownNames()) {
            plain += name.find(".m2p") == std::string::npos ? 1 : 0;
        }
        // Four seeded files less the two encrypted, plus the late one, leaves 3 plain names.
        QCOMPARE(plain, 3);  // the two others and the late one
        QVERIFY(fs::exists(work("late.txt")));
    }

    void batchesAfterASortTouchExactlyTheSelectedEntries() {
        seedLibrary(6);
        showWindow();
        sortByName(Qt::DescendingOrder);
        QCOMPARE(shownNames().front(), std::string("doc 5.txt"));
        // The rows are looked up by name in descending order; the ascending sort then moves them,
        // and the selection follows the entries.
        selectRows({m2::test::rowOf(*view_, "doc 4.txt"), m2::test::rowOf(*view_, "doc 1.txt")});
        sortByName(Qt::AscendingOrder);
        QCOMPARE(m2::test::selectedNames(*view_), (Names{"doc 1.txt", "doc 4.txt"}));

        view_->encryptSelectedItems();
        ReportControllerView* report = waitForReport();
        QVERIFY(report != nullptr);
        QCOMPARE(report->titleDetails->text(), QString("2 files encrypted"));
        closeReport(report);
        for (int n = 0; n < 6; ++n) {
            const std::string plain = "doc " + std::to_string(n) + ".txt";
            const bool chosen = n == 1 || n == 4;
            QVERIFY2(fs::exists(work(plain)) != chosen, plain.c_str());
            QVERIFY2(fs::exists(work(plain + ".m2p")) == chosen, plain.c_str());
        }
        // The batch's end keeps the order and the selected entries, under their new names.
        QCOMPARE(shownNames().front(), std::string("doc 0.txt"));
        // After the batch the ascending order is kept, and the two selected entries stay selected
        // under their ".m2p" names.
        QCOMPARE(m2::test::selectedNames(*view_), (Names{"doc 1.txt.m2p", "doc 4.txt.m2p"}));

        // Sorted again before shredding, so the selection is read in a new order; exactly the two
        // encrypted entries go, leaving 6 − 2 = 4 saved.
        sortByName(Qt::DescendingOrder);
        fixture_->expectAlert("You are about to destroy files from your computer", std::nullopt, 0);
        view_->shredSelectedFiles();
        report = waitForReport();
        QVERIFY(report != nullptr);
        closeReport(report);
        for (int n = 0; n < 6; ++n) {
            const std::string plain = "doc " + std::to_string(n) + ".txt";
            const bool chosen = n == 1 || n == 4;
            QVERIFY2(fs::exists(work(plain)) != chosen, plain.c_str());
            QVERIFY2(!fs::exists(work(plain + ".m2p")), plain.c_str());
        }
        QCOMPARE(savedNames().size(), std::size_t(4));
    }

    void documentsOpenForEditingAreSkipped() {
        seedLibrary(2);
        showWindow();
        selectRows({0, 1});
        // Both files are encrypted first, so the batches below start from "doc 0.txt.m2p" and "doc
        // 1.txt.m2p".
        view_->encryptSelectedItems();
        QVERIFY(waitForReport() != nullptr);
        closeReport(fixture_->presentations().topSheet<ReportControllerView>());
        // The launcher has "doc 0" open: its working copy is there.
        const fs::path copy = fixture_->home() / "runtime" / "doc 0.txt";
        m2::test::writeFile(copy, "being edited");
        // A running launcher holds the lock on its copy's folder.
        const m2::platform::UniqueFd launcherLock(
            ::open(copy.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // An exclusive, non-blocking flock on the copy's folder, held for the rest of the test.
        QCOMPARE(::flock(launcherLock.get(), LOCK_EX | LOCK_NB), 0);
        {
            // The list is closed at the end of this block, so the entry is recorded before any
            // batch reads it.
            m2::OpenFileManager launcherList;
            QVERIFY(launcherList.addOpenFile(
                {(files_ / "work").string() + "//doc 0.txt.m2p", copy.string()}));
        }
        const auto before = m2::test::readFile(work("doc 0.txt.m2p"));
        // Both actions skip the open document and report it. The decrypt run turns "doc 1.txt.m2p"
        // into "doc 1.txt", which the shred run then removes, so neither name is left at the end.
        for (const char* action : {"decrypt", "shred"}) {
            selectRows({0, 1});
            if (std::string(action) == "decrypt") {
                view_->decryptSelectedItems();
            } else {
                fixture_->expectAlert("You are about to destroy files from your computer",
                                      std::nullopt, 0);
                view_->shredSelectedFiles();
            }
            ReportControllerView* report = waitForReport();
            QVERIFY(report != nullptr);
            QCOMPARE(report->errorTableView->rowCount(), 1);
            QCOMPARE(report->cellFor(0, 0).second, std::string("doc 0.txt.m2p"));
            QCOMPARE(report->cellFor(1, 0).second, std::string("File is open for editing"));
            closeReport(report);
            // The open document's encrypted bytes are unchanged after each run.
            QCOMPARE(m2::test::readFile(work("doc 0.txt.m2p")), before);
        }
        QVERIFY(!fs::exists(work("doc 1.txt")) && !fs::exists(work("doc 1.txt.m2p")));
    }
};

M2_GUI_TEST_MAIN(BatchOperationsTest)
#include "batch_operations_threaded_gui_test.moc"
