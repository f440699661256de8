// The sheets around a batch: the password entry sheet, the decryption password sheet (both
// roads) and the report sheet, opened by their segues from an owner that is their delegate.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/PasswordStrength.h"
#include "app/ui/BatchStoryboard.h"
#include "app/ui/DecryptionPasswordViewController.h"
#include "app/ui/KeyfileViewController.h"
#include "app/ui/PasswordController.h"
#include "app/ui/PasswordEntryDelegate.h"
#include "app/ui/ReportControllerView.h"
#include "app/ui/ShowReportDelegate.h"
#include "guisupport/ContentWindow.h"
#include "guisupport/UiFixture.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"
#include "support/TestFiles.h"
#include "support/UserLocale.h"

using m2::CurrentProcess;
using m2::DecryptionPasswordViewController;
using m2::PasswordController;
using m2::PasswordCredentials;
using m2::ProcessReport;
using m2::ReportControllerView;
using m2::Result;
using m2::platform::ui::Storyboard;
using m2::platform::ui::StoryboardSegue;
using m2::platform::ui::ViewController;
using m2::platform::ui::WindowController;

namespace {

// Exact body of the alert raised by the report sheet's invalid-password button;
// reportFailureListAndPasswordHelp compares it character for character, so any change to that
// alert's wording must be made here too.
const std::string invalidPasswordHelp =
    "Your master password is not the password used to encrypt some of your files. To enter a "
    "new password:\n\n1) Click the Settings button on your toolbar (⌘,) \n2) Click 'Password "
    "settings'\n3) Select 'I use multiple passwords' and click 'Save'\n\nYou will now be asked "
    "for a password when you decrypt your files.";

// What the sheets told their delegate, in order.
struct Call {
    // Tells which delegate method recorded the entry: "batch" comes from
    // processFilesFromPasswordEntrySegue and "open" from startDecryptAndOpenProcess.
    std::string what;  // "batch" or "open"
    std::string password;
    std::string hint;
    // Meaningful only for "batch" entries; "open" entries keep the idel default.
    CurrentProcess process = CurrentProcess::idel;
    // Filled only for "open" entries; batch entries leave it empty.
    std::string path;
};

// Stands in for the main controller: the sheets' delegate, preparing their segues.
class SheetOwner : public ViewController,
                   public m2::PasswordEntryDelegate,
                   public m2::ShowReportDelegate {
  public:
    // Each delegate callback appends exactly one entry, so a size check counts how many times the
    // sheets handed credentials back, and an empty vector proves a refusal or cancel told nobody.
    std::vector<Call> calls;
    // Handed to the report sheet in prepareForSegue; openReport sets it just before the segue, and
    // it may be null.
    std::shared_ptr<ProcessReport> report;
    // While false the report sheet gets no delegate, so a test can show that closing it then calls
    // nothing here.
    bool reportDelegate = false;
    int dismissals = 0;
    // Set when the most recently presented view controller is still presented at the moment
    // reportDismissed runs; this shows the delegate hears of the close before the sheet goes away.
    bool sheetUpWhenTold = false;
    // Kept across segues, so once set, every later decryption sheet opens in file-open mode until
    // the field is emptied again.
    std::string openPath;  // set: the decryption sheet opens in file-open mode

    // The password view is copied into a std::string so the record stays valid after the
    // credentials object is gone.
    void processFilesFromPasswordEntrySegue(const PasswordCredentials& credentials,
                                            CurrentProcess process) override {
        calls.push_back(
            {"batch", std::string(credentials.password().view()), credentials.hint(), process, {}});
    }
    // Records the path the decryption sheet was given, so a test can check that file-open mode
    // passes it back unchanged.
    void startDecryptAndOpenProcess(const PasswordCredentials& credentials,
                                    const std::string& path) override {
        calls.push_back({"open", std::string(credentials.password().view()), credentials.hint(),
                         CurrentProcess::idel, path});
    }
    // Looks at the last presented view controller at the time of the call; with none presented,
    // sheetUpWhenTold is set to false.
    void reportDismissed() override {
        ++dismissals;
        auto* sheet =
            presentedViewControllers().empty() ? nullptr : presentedViewControllers().back();
        sheetUpWhenTold = sheet != nullptr && sheet->isPresented();
    }
    // Runs for every segue the owner performs, before the destination is shown; identifiers other
    // than the three below are ignored and leave the destination unconfigured.
    void prepareForSegue(StoryboardSegue& segue, QObject*) override {
        if (segue.identifier() == "passwordEntrySegue") {
            segue.destinationAs<PasswordController>()->delegate = this;
        } else if (segue.identifier() == "decryptPasswordSegue") {
            auto* sheet = segue.destinationAs<DecryptionPasswordViewController>();
            sheet->delegate = this;
            // An empty path leaves the sheet in its default batch-decrypt mode, so the same segue
            // serves both roads depending only on openPath.
            if (!openPath.empty()) {
                sheet->fileOpenMode = true;
                sheet->fileOpenPath = openPath;
            }
        } else if (segue.identifier() == "showReportSegue") {
            auto* sheet = segue.destinationAs<ReportControllerView>();
            sheet->processReport = report;
            // Without this the report sheet keeps no delegate, which
            // reportCloseTellsTheDelegateFirst relies on for its first half.
            if (reportDelegate) {
                sheet->delegate = this;
            }
        }
    }
};

// Builds a failed Result in the same field order as the successes below (flag, reason, path, ID),
// always with "ID" as the last field.
Result failed(const std::string& path, const std::string& reason) {
    return {false, reason, path, "ID"};
}

}  // namespace

// Each private slot is a Qt Test function; init and cleanup run around every one, so every test
// starts with a new fixture and a new owner window.
class BatchSheetsTest : public QObject {
    Q_OBJECT

  private:
    // Rebuilt in init and dropped in cleanup, so alert expectations, queued open-panel choices and
    // the home directory never carry over between test functions.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    // Reset before fixture_ in cleanup, so the window and its sheets are gone before the fixture
    // they were shown under.
    std::unique_ptr<WindowController> window_;
    // Set through windowWithContent in init; held as a plain pointer and never deleted by the
    // test.
    SheetOwner* owner_ = nullptr;

    // Performs the named segue on the owner, which runs prepareForSegue, then returns the top
    // presented sheet if it has the requested type, or null otherwise.
    template <class Sheet>
    Sheet* open(const char* segue) {
        owner_->performSegueWithIdentifier(segue, nullptr);
        return fixture_->presentations().topSheet<Sheet>();
    }
    // The report must be stored before the segue, because prepareForSegue reads owner_->report
    // while the segue runs.
    ReportControllerView* openReport(std::shared_ptr<ProcessReport> report) {
        owner_->report = std::move(report);
        return open<ReportControllerView>("showReportSegue");
    }
    // Picks a key file in the key file sheet opened by `button` and answers its key text.
    std::string useKeyFile(QPushButton* button, const std::string& typed) {
        // The key file lives under the fixture's home and is rewritten with 3000 'k' bytes on
        // every call, so repeated use gives the same key.
        const auto keyPath = fixture_->home() / "key.bin";
        m2::test::writeFile(keyPath, std::string(3000, 'k'));
        QTest::mouseClick(button, Qt::LeftButton);
        auto* sheet = fixture_->presentations().topSheet<m2::KeyfileViewController>();
        // Returns an empty string when the key file sheet did not appear, so the caller's
        // comparison fails instead of dereferencing null.
        if (sheet == nullptr) {
            return {};
        }
        // The choice is queued before the click so the open panel answers at once without a user.
        fixture_->openPanel().queueChoice({keyPath.string()});
        QTest::mouseClick(sheet->selectFileButton, Qt::LeftButton);
        QTest::keyClicks(sheet->passwordEdit, QString::fromStdString(typed));
        QTest::mouseClick(sheet->useKeyButton, Qt::LeftButton);
        // The expected text is worked out independently: the facade's key for the same file
        // followed by the typed text, so key K and "pin" give K followed by "pin".
        Keyfile facade;
        return std::string(facade.createKey(keyPath.string()).view()) + typed;
    }
    static std::string text(const QLabel* label) { return label->text().toStdString(); }

  private slots:
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        // The batch scenes are registered on the main storyboard so the three segue identifiers
        // used below resolve.
        Storyboard& board = Storyboard::main();
        m2::registerBatchStoryboard(board);
        window_ = m2::test::windowWithContent<SheetOwner>(owner_);
        // A fixed window size keeps the screenshots and the sheet size comparison the same from
        // run to run.
        window_->window()->resize(800, 600);
        window_->showWindow();
    }
    // The window is released first, so its sheets are torn down while the fixture is still alive.
    void cleanup() {
        window_.reset();
        fixture_.reset();
    }

    // --- password entry sheet ---

    void passwordEntryRefusalsKeepTheSheetAndItsTexts_data() {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("reason");
        // Rows are listed in the order of the checks: empty, then too short, then mismatch; the
        // five-character row types the same text twice so only the length rule can refuse it.
        QTest::newRow("empty") << ""
                               << ""
                               << "Please enter a valid password";
        QTest::newRow("five characters")
            << "abcde"
            << "abcde"
            << "Password is too short. Password must be at least 6 characters.";
        QTest::newRow("different") << "abcdef"
                                   << "abcdeg"
                                   << "Passwords do not match";
    }
    // For each refusal the sheet raises its error alert, stays presented, keeps both typed texts
    // and tells the delegate nothing.
    void passwordEntryRefusalsKeepTheSheetAndItsTexts() {
        QFETCH(QString, one);
        QFETCH(QString, two);
        QFETCH(QString, reason);
        auto* sheet = open<PasswordController>("passwordEntrySegue");
        QVERIFY(sheet != nullptr);
        QTest::keyClicks(sheet->passwordOneEdit, one);
        QTest::keyClicks(sheet->password2Edit, two);
        // The expectation has to be registered before the click, because the alert is raised
        // during the click.
        fixture_->expectAlert("Error", reason.toStdString());
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QVERIFY(sheet->isPresented());
        QCOMPARE(sheet->passwordOneEdit->text(), one);
        QCOMPARE(sheet->password2Edit->text(), two);
        QVERIFY(owner_->calls.empty());
    }

    // Accepting from this sheet always asks for encryption; an untouched hint field comes back as
    // an empty hint, and a typed one comes back as typed.
    void passwordEntryHandsBackEncryptingWithTheHintAsTyped() {
        auto* sheet = open<PasswordController>("passwordEntrySegue");
        QTest::keyClicks(sheet->passwordOneEdit, "secret");
        QTest::keyClicks(sheet->password2Edit, "secret");
        // The screenshots directory may not exist yet; mkpath creates it and succeeds if it
        // already exists.
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(
            sheet->window()->grab().save(M2_BINARY_DIR "/screenshots/password_entry_sheet.png"));
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QCOMPARE(owner_->calls.size(), std::size_t(1));
        QCOMPARE(owner_->calls[0].what, std::string("batch"));
        QCOMPARE(owner_->calls[0].password, std::string("secret"));
        QCOMPARE(owner_->calls[0].hint, std::string());
        QVERIFY(owner_->calls[0].process == CurrentProcess::encrypting);
        // Accepting dismisses the sheet, so the second round below must perform the segue again to
        // get a new top sheet.
        QVERIFY(!sheet->isPresented());

        sheet = open<PasswordController>("passwordEntrySegue");
        QTest::keyClicks(sheet->passwordOneEdit, "another");
        QTest::keyClicks(sheet->password2Edit, "another");
        QTest::keyClicks(sheet->passwordHintEdit, "the usual");
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // back() is used because the first round already added one entry.
        QCOMPARE(owner_->calls.back().hint, std::string("the usual"));
    }

    // Only the first field drives the rating; typing into the second field or the hint must leave
    // the label exactly as it was.
    void strengthMeterFollowsOnlyTheFirstField() {
        auto* sheet = open<PasswordController>("passwordEntrySegue");
        const QString before = sheet->passwordLabel->text();
        QTest::keyClicks(sheet->password2Edit, "Tr0ub4dor&3xyz!");
        QTest::keyClicks(sheet->passwordHintEdit, "hint");
        QCOMPARE(sheet->passwordLabel->text(), before);

        QTest::keyClicks(sheet->passwordOneEdit, "abc");
        // Three characters are rated Too Short, with the details text the strength service gives
        // for that value.
        QCOMPARE(text(sheet->passwordLabel), std::string("Too Short"));
        QCOMPARE(text(sheet->passwordStrengthDetails),
                 std::string(m2::details(m2::PasswordStrengthValue::toShort)));
        QVERIFY(!sheet->strengthIndicatorImage->pixmap().isNull());
        // The keys are appended to the existing "abc", so the field now holds "abcXy9$Qw7!Lm2#"
        // and the label must match passwordStrength for that whole string.
        QTest::keyClicks(sheet->passwordOneEdit, "Xy9$Qw7!Lm2#");
        QCOMPARE(text(sheet->passwordLabel),
                 std::string(m2::passwordStrength("abcXy9$Qw7!Lm2#").label));

        // A key file fills both fields alike and leaves the meter at the last typed rating.
        const QString rated = sheet->passwordLabel->text();
        // The key file sheet writes the same key text into both fields, which is why the meter
        // keeps the rating of the last typed text.
        const std::string key = useKeyFile(sheet->keyfileButton, "pin");
        QCOMPARE(sheet->passwordOneEdit->text().toStdString(), key);
        QCOMPARE(sheet->password2Edit->text().toStdString(), key);
        QCOMPARE(sheet->passwordLabel->text(), rated);
        // Both fields hold the same key, so the sheet accepts it and hands it back as the password
        // in a single call.
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QCOMPARE(owner_->calls.size(), std::size_t(1));
        QCOMPARE(owner_->calls[0].password, key);
    }

    // Cancel closes the sheet even with valid matching passwords typed, and no delegate call is
    // recorded.
    void passwordEntryCancelTellsNobody() {
        auto* sheet = open<PasswordController>("passwordEntrySegue");
        QTest::keyClicks(sheet->passwordOneEdit, "secret");
        QTest::keyClicks(sheet->password2Edit, "secret");
        QTest::mouseClick(sheet->cancelButton, Qt::LeftButton);
        QVERIFY(!sheet->isPresented());
        QVERIFY(owner_->calls.empty());
    }

    // --- decryption password sheet ---

    void decryptionSheetRefusesShortPasswords_data() {
        // The decryption sheet has a single field, so only the empty and too-short refusals apply.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << ""
                               << "Please enter a valid password";
        QTest::newRow("five") << "abcde"
                              << "Password is too short. Password must be at least 6 characters.";
    }
    // As with the entry sheet, a refused password keeps the sheet up, keeps what was typed, and
    // reaches no delegate.
    void decryptionSheetRefusesShortPasswords() {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        auto* sheet = open<DecryptionPasswordViewController>("decryptPasswordSegue");
        QVERIFY(sheet != nullptr);
        QTest::keyClicks(sheet->passwordOneEdit, typed);
        fixture_->expectAlert("Error", reason.toStdString());
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QVERIFY(sheet->isPresented());
        QCOMPARE(sheet->passwordOneEdit->text(), typed);
        QVERIFY(owner_->calls.empty());
    }

    // The same segue serves two roads: with no openPath it asks for a batch decryption, and with
    // one it asks to decrypt and open that document.
    void decryptionSheetServesTheBatchOrTheOpenedDocument() {
        auto* sheet = open<DecryptionPasswordViewController>("decryptPasswordSegue");
        // openPath is still empty at this point, so prepareForSegue left the sheet in batch mode.
        QVERIFY(!sheet->fileOpenMode);
        QTest::keyClicks(sheet->passwordOneEdit, "secret");
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(
            sheet->window()->grab().save(M2_BINARY_DIR "/screenshots/decrypt_password_sheet.png"));
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        QVERIFY(!sheet->isPresented());

        // Must be set before the segue, because prepareForSegue reads it only while preparing the
        // new sheet.
        owner_->openPath = "/docs/letter.txt.m2p";
        sheet = open<DecryptionPasswordViewController>("decryptPasswordSegue");
        // A key text replaces what was typed.
        QTest::keyClicks(sheet->passwordOneEdit, "typed first");
        const std::string key = useKeyFile(sheet->keyfileButton, "pin");
        QCOMPARE(sheet->passwordOneEdit->text().toStdString(), key);
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);

        // Two entries in order: the batch decryption with the typed password and no hint, then the
        // open request carrying the path and the key text.
        QCOMPARE(owner_->calls.size(), std::size_t(2));
        QCOMPARE(owner_->calls[0].what, std::string("batch"));
        QVERIFY(owner_->calls[0].process == CurrentProcess::decrypting);
        QCOMPARE(owner_->calls[0].password, std::string("secret"));
        QCOMPARE(owner_->calls[0].hint, std::string());
        QCOMPARE(owner_->calls[1].what, std::string("open"));
        QCOMPARE(owner_->calls[1].path, std::string("/docs/letter.txt.m2p"));
        QCOMPARE(owner_->calls[1].password, key);
    }

    // --- report sheet ---

    void reportTextsByOutcomeAndProcess_data() {
        // The process is stored as int because the column type must be one Qt Test can hold; the
        // test function casts it back to CurrentProcess.
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("process");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("unfinished");
        // Adds one row; unfinished defaults to false, so only the rows at the end mark the report
        // as canceled.
        const auto row = [](const char* name, int s, int f, CurrentProcess p, const char* title,
                            const char* summary, const char* icon, bool unfinished = false) {
            QTest::newRow(name) << s << f << int(p) << title << summary << icon << unfinished;
        };
        using P = CurrentProcess;
        const char* some = "Could not process all items.";
        // All-success rows: the title is "Success." with the ok_button icon, and the summary
        // depends on the process and on singular or plural, e.g. 1 gives "1 file", 3 gives "3
        // files"; addingFiles gets no summary.
        row("one encrypted", 1, 0, P::encrypting, "Success.", "1 file encrypted", "ok_button");
        row("three encrypted", 3, 0, P::encrypting, "Success.", "3 files encrypted", "ok_button");
        row("decrypted", 2, 0, P::decrypting, "Success.", "2 files decrypted", "ok_button");
        row("password changed", 4, 0, P::changePassword, "Success.",
            "Master password and all encrypted files changed.", "ok_button");
        row("shredded", 1, 0, P::shredding, "Success.", "1 file shredded!", "ok_button");
        row("other succeeded", 2, 0, P::addingFiles, "Success.", "", "ok_button");
        // Mixed rows: the title is shared, and the summary names the failures first and the
        // successes after, e.g. 1 success and 2 failures read "2 files failed ... 1 file ...".
        row("mixed encryption", 1, 2, P::encrypting, some,
            "2 files failed to encrypt, 1 file succesfully encrypted.", "warning");
        row("mixed decryption", 2, 1, P::decrypting, some,
            "1 file failed to decrypt, 2 files succesfully decrypted.", "warning");
        row("mixed password change", 1, 1, P::changePassword, some,
            "Master password changed. 1 file succesfully changed. Failed to change 1 file",
            "warning");
        row("mixed shred", 2, 2, P::shredding, some,
            "2 files failed to shred, 2 files succesfully shredded.", "warning");
        row("other mixed", 1, 1, P::addingFiles, some, "", "warning");
        // Rows with no successes use the error icon; password change keeps an empty title, and a
        // process without its own text leaves both texts empty.
        row("encryption failed", 0, 1, P::encrypting, "Encryption failed.",
            "1 file failed to encrypt.", "delete_button_error");
        row("decryption failed", 0, 3, P::decrypting, "Decryption failed.",
            "3 files failed to decrypt.", "delete_button_error");
        row("password change failed", 0, 2, P::changePassword, "",
            "Master password changed. Failed to change 2 files", "delete_button_error");
        row("shred failed", 0, 1, P::shredding, "Shredding failed.", "1 file failed to shred.",
            "delete_button_error");
        row("other failed", 0, 1, P::idel, "", "", "delete_button_error");
        // A report with neither successes nor failures gets no title, summary or icon, so no
        // pixmap either.
        row("nothing", 0, 0, P::changePassword, "", "", "");
        // Files left under the previous password (the notes could not be sealed, the run
        // stopped): never reported as changed.
        const char* unfinished =
            "Your master password changed, but not every file follows it yet: see why below. "
            "What is left is offered again at your next log-on.";
        // A canceled password change uses its own title and text whatever the success count, even
        // when some files did change.
        row("password change unfinished", 3, 1, P::changePassword,
            "The change of your master password did not finish.", unfinished, "warning", true);
        row("password change unfinished, nothing changed", 0, 1, P::changePassword,
            "The change of your master password did not finish.", unfinished, "warning", true);
        // A canceled encryption reads like the plain mixed row; only the password change gets the
        // unfinished wording.
        row("stopped encryption", 1, 1, P::encrypting, some,
            "1 file failed to encrypt, 1 file succesfully encrypted.", "warning", true);
    }
    // Builds a report from the row's counts, process and canceled flag, then checks the texts, the
    // icon and whether the failure list is shown.
    void reportTextsByOutcomeAndProcess() {
        QFETCH(int, succeeded);
        QFETCH(int, failures);
        QFETCH(int, process);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QString, icon);
        QFETCH(bool, unfinished);
        auto report = std::make_shared<ProcessReport>();
        report->setCurrentProcess(CurrentProcess(process));
        // The row's unfinished column is carried into the report as its canceled flag.
        report->setCanceled(unfinished);
        for (int n = 0; n < succeeded; ++n) {
            // Each entry gets a distinct path made from the loop index, so no two rows in the
            // sheet share a name.
            report->success().push_back({true, "OK", "/f/ok" + std::to_string(n), "ID"});
        }
        for (int n = 0; n < failures; ++n) {
            report->failure().push_back(failed("/f/bad" + std::to_string(n), "Could not open"));
        }
        auto* sheet = openReport(report);
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->titleMessage->text(), title);
        QCOMPARE(sheet->titleDetails->text(), summary);
        QCOMPARE(QString::fromStdString(sheet->iconName()), icon);
        // A pixmap is loaded exactly when an icon name is given.
        QCOMPARE(sheet->iconState->pixmap().isNull(), icon.isEmpty());
        // The error list and its label are shown only when there are failures.
        QCOMPARE(sheet->errorListView->isVisible(), failures > 0);
        QCOMPARE(sheet->errorLabel->isVisible(), failures > 0);
    }

    // The times read the same in every locale: a decimal point, no grouping.
    void reportTimeTexts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        // Worked cases: 3725.5 s is 1 hour, 2 minutes and 5.5 seconds; 59.9996 rounds to "60.0
        // Seconds" without switching to minutes; 0.0004 rounds to "0.0" while 0.003 keeps its
        // digits.
        const std::pair<double, const char*> times[] = {
            {42.25, "Time taken: 42.25 Seconds"},
            {60.0, "Time taken: 1.0 Minutes, 0.0 Seconds"},
            {3725.5, "Time taken: 1.0 Hours, 2.0 Minutes, 5.5 Seconds"},
            {59.9996, "Time taken: 60.0 Seconds"},
            {0.0004, "Time taken: 0.0 Seconds"},
            {0.003, "Time taken: 0.003 Seconds"},
            {111.205, "Time taken: 1.0 Minutes, 51.205 Seconds"},
            {7200.0, "Time taken: 2.0 Hours, 0.0 Minutes, 0.0 Seconds"},
        };
        // "C" plus every decimal-comma locale, so each time is checked where a comma would
        // otherwise appear as the decimal point.
        std::vector<const char*> locales{"C"};
        locales.insert(locales.end(), std::begin(m2::test::decimalCommaLocales),
                       std::end(m2::test::decimalCommaLocales));
        for (const char* locale : locales) {
            for (const auto& [seconds, expected] : times) {
                // The row name joins the locale and the seconds, so a failing row shows which pair
                // broke.
                QTest::addRow("%s %g s", locale, seconds)
                    << QString(locale) << seconds << QString(expected);
            }
        }
    }
    void reportTimeTexts() {
        QFETCH(QString, locale);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        // Switches the process locale for the scope of this test; when the locale is not
        // installed, took() is false and the row is skipped rather than failed.
        const m2::test::UserLocale inLocale(locale.toStdString());
        if (!inLocale.took()) {
            QSKIP(qPrintable("the locale " + locale +
                             " is not installed (scripts/setup.sh --tests makes it)"));
        }
        // Qt's default locale is saved and restored by the scope guard, so an early return from a
        // failed QCOMPARE still puts it back.
        const QLocale qtBefore;
        QLocale::setDefault(QLocale(locale));
        const auto qtBack = qScopeGuard([&] { QLocale::setDefault(qtBefore); });
        // The process really writes numbers this locale's way.
        if (locale != "C") {
            QCOMPARE(m2::test::UserLocale::decimalPoint(), std::string(","));
            QCOMPARE(QLocale().decimalPoint(), QString(","));
        }
        // Both the static formatter and the label of a sheet built from a report with the same
        // interval must give the expected text.
        QCOMPARE(QString::fromStdString(
                     ReportControllerView::printSecondsToHoursMinutesSeconds(seconds)),
                 expected);
        auto report = std::make_shared<ProcessReport>();
        report->setTimeInterval(seconds);
        report->success().push_back({true, "OK", "/f/a", "ID"});
        QCOMPARE(openReport(report)->timerLabel->text(), expected);
    }

    // The report's time interval is never set here, and the timer label stays empty.
    void reportTimeOfZeroLeavesTheLabelAlone() {
        auto report = std::make_shared<ProcessReport>();
        report->success().push_back({true, "OK", "/f/a", "ID"});
        auto* sheet = openReport(report);
        QCOMPARE(sheet->timerLabel->text(), QString());
    }

    void reportFailureListAndPasswordHelp() {
        auto report = std::make_shared<ProcessReport>();
        report->setCurrentProcess(CurrentProcess::decrypting);
        report->failure().push_back(failed("/home/u/Taxes/2024.pdf.m2p", "Password incorrect"));
        report->failure().push_back(failed("/home/u/b.txt.m2p", "File is open for editing"));
        auto* sheet = openReport(report);
        // The table shows only the file names, without their directories, one row per failure in
        // insertion order.
        QCOMPARE(sheet->errorTableView->rowCount(), 2);
        QCOMPARE(sheet->errorTableView->item(0, 0)->text(), QString("2024.pdf.m2p"));
        QCOMPARE(sheet->errorTableView->item(0, 1)->text(), QString("Password incorrect"));
        QCOMPARE(sheet->errorTableView->item(1, 0)->text(), QString("b.txt.m2p"));
        // Columns are known by position: a third one is empty.
        QCOMPARE(sheet->cellFor(0, 1),
                 (std::pair<std::string, std::string>{"filename", "b.txt.m2p"}));
        QCOMPARE(sheet->cellFor(1, 1),
                 (std::pair<std::string, std::string>{"reason", "File is open for editing"}));
        // cellFor takes the column first and the row second; column 2 has no key and no value.
        QCOMPARE(sheet->cellFor(2, 0), (std::pair<std::string, std::string>{}));
        // The engine's text has a trailing blank; without it there is no help.
        QVERIFY(!sheet->invalidPasswordButton->isVisible());
        // Closing removes this sheet, so the next openReport finds the new sheet on top.
        sheet->OnClose();

        // The same report gains a reason with the trailing blank, and that one failure is enough
        // to show the help button.
        report->failure().push_back(failed("/home/u/c.txt.m2p", "Password incorrect "));
        sheet = openReport(report);
        QVERIFY(sheet->invalidPasswordButton->isVisible());
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(
            sheet->window()->grab().save(M2_BINARY_DIR "/screenshots/report_sheet_failures.png"));
        // Registered before the click, because the click raises the alert at once.
        fixture_->expectAlert("Invalid passwords?", invalidPasswordHelp);
        QTest::mouseClick(sheet->invalidPasswordButton, Qt::LeftButton);
    }

    // A success the user must know more of (a stand-in name, attributes not kept) is listed
    // after the failures with its notice; successes without one are not listed.
    void reportListsNoticesAfterFailures() {
        const std::string standIn =
            "The file's name \"plan: why?.txt\" cannot be used here: this "
            "drive does not allow some of its characters. It was "
            "decrypted as \"plan_ why_.txt\".";
        auto report = std::make_shared<ProcessReport>();
        report->setCurrentProcess(CurrentProcess::decrypting);
        // A success without a notice is never listed; the one with a notice is, after all
        // failures.
        report->success().push_back({true, "OK", "/media/stick//a.txt", "A"});
        Result renamed(true, "OK", "/media/stick//plan_ why_.txt", "B");
        renamed.notice = standIn;
        report->success().push_back(renamed);
        report->failure().push_back(failed("/media/stick/c.txt.m2p", "Password incorrect "));
        auto* sheet = openReport(report);
        // Two rows: the failure at row 0 and the noticed success at row 1, whose reason column
        // holds the notice text.
        QCOMPARE(sheet->numberOfRowsInTableView(), 2);
        QCOMPARE(sheet->cellFor(1, 0).second, std::string("Password incorrect "));
        QCOMPARE(sheet->cellFor(0, 1).second, std::string("plan_ why_.txt"));
        QCOMPARE(sheet->cellFor(1, 1).second, standIn);
        QCOMPARE(sheet->cellFor(0, 2), (std::pair<std::string, std::string>{}));
        QCOMPARE(sheet->errorLabel->text(),
                 QString("These files could not be processed, or need your attention:"));
        // The failure's reason carries the trailing blank, so the help button shows here too.
        QVERIFY(sheet->invalidPasswordButton->isVisible());
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(
            sheet->window()->grab().save(M2_BINARY_DIR "/screenshots/report_sheet_notices.png"));
        sheet->OnClose();

        // Only notices: the list shows, the title is still a success.
        report->failure().clear();
        sheet = openReport(report);
        QCOMPARE(sheet->numberOfRowsInTableView(), 1);
        QCOMPARE(sheet->titleMessage->text(), QString("Success."));
        QVERIFY(sheet->errorListView->isVisible());
        QVERIFY(!sheet->invalidPasswordButton->isVisible());
    }

    // A report with failures gives the full sheet size; a success-only report must come out
    // exactly 100 narrower and 240 shorter.
    void reportShrinksWhenNothingFailed() {
        auto withFailure = std::make_shared<ProcessReport>();
        withFailure->failure().push_back(failed("/f/a", "Could not open"));
        auto* sheet = openReport(withFailure);
        // Waiting for exposure makes sure the size read is the one after the sheet was laid out
        // and shown.
        QVERIFY(QTest::qWaitForWindowExposed(sheet->window()));
        const QSize full = sheet->window()->size();
        sheet->OnClose();

        auto allWell = std::make_shared<ProcessReport>();
        allWell->setCurrentProcess(CurrentProcess::encrypting);
        allWell->success().push_back({true, "OK", "/f/a.m2p", "ID"});
        sheet = openReport(allWell);
        QVERIFY(QTest::qWaitForWindowExposed(sheet->window()));
        QCOMPARE(sheet->window()->size(), full - QSize(100, 240));
        QVERIFY(
            sheet->window()->grab().save(M2_BINARY_DIR "/screenshots/report_sheet_success.png"));
    }

    // A segue with a null report still presents a sheet, with empty texts and no rows.
    void reportWithoutAReportShowsEmptyTexts() {
        auto* sheet = openReport(nullptr);
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->titleMessage->text(), QString());
        QCOMPARE(sheet->titleDetails->text(), QString());
        QCOMPARE(sheet->numberOfRowsInTableView(), 0);
    }

    // Closing without a delegate calls nothing; with one, the delegate is told once while the
    // sheet is still up, and the sheet is gone after the click.
    void reportCloseTellsTheDelegateFirst() {
        auto report = std::make_shared<ProcessReport>();
        auto* sheet = openReport(report);
        QTest::mouseClick(sheet->closeButton, Qt::LeftButton);
        QVERIFY(!sheet->isPresented());
        QCOMPARE(owner_->dismissals, 0);  // no delegate set

        owner_->reportDelegate = true;
        sheet = openReport(report);
        QTest::mouseClick(sheet->closeButton, Qt::LeftButton);
        QCOMPARE(owner_->dismissals, 1);
        // Set in reportDismissed from the presented sheet's state at that moment, so true means
        // the delegate was told before dismissal.
        QVERIFY(owner_->sheetUpWhenTold);
        QVERIFY(!sheet->isPresented());
    }
};

// Supplies the test executable's main for this GUI test class; the moc include that follows
// provides the meta-object code for its slots.
M2_GUI_TEST_MAIN(BatchSheetsTest)
#include "batch_sheets_gui_test.moc"
