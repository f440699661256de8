// The main application's start-up, its main window and its menu, driven through the shared
// window fixture. The login window, whose own behaviour comes later, is a stand-in that
// records what start-up asks of it.
#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/LibraryManager.h"
#include "app/library/SecurityManager.h"
#include "app/services/Settings.h"
#include "app/ui/AboutViewController.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/LoginDelegate.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/ToolbarOrganiser.h"
#include "app/ui/projectViewController.h"
#include "guisupport/UiFixture.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menus.h"
#include "platform/ui/QtProgress.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/Storyboard.h"
#include "support/MemoryCollectionView.h"
#include "support/RecordingWorkspace.h"
#include "support/TestFiles.h"

using m2::AppDelegate;
using m2::CurrentProcess;
using m2::MainWindowController;
using m2::projectViewController;
using m2::Settings;
using m2::ToolbarOrganiser;
using m2::platform::ui::Application;
using m2::platform::ui::SeguePresentation;
using m2::platform::ui::Storyboard;
using m2::platform::ui::ViewController;
using m2::platform::ui::WindowController;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// The login window as start-up sees it.
class FakeLoginController : public ViewController, public m2::LoginOpenFileMode {
  public:
    // The path start-up last handed over through setFileToOpen. It stays empty when no document
    // was routed to the login window, and the tests compare it with an empty string in that case.
    std::string fileToOpen;
    // Counts calls of updateForOpenFileMode. A test uses it to tell that the login window was
    // switched to open a document exactly once (1) or not at all (0).
    int openModeUpdates = 0;

    // Both overrides only record what start-up asked. The fake never opens anything itself, so
    // each test sees exactly the requests the delegate made.
    void setFileToOpen(const std::string& path) override { fileToOpen = path; }
    void updateForOpenFileMode() override { ++openModeUpdates; }
};

// Bound to the "loginWindow" id in init. Each storyboard instantiation of the first window
// therefore yields this window, with a FakeLoginController as its content, which showLogin casts
// back to.
class FakeLoginWindow : public WindowController {
  public:
    FakeLoginWindow() { setContentViewController(std::make_unique<FakeLoginController>()); }
};

// A content with no behaviour. It is the destination of each segue that registerSheet adds, so a
// test can see that a sheet was presented without building the real one.
class EmptySheet : public ViewController {};

// Records the web pages and files the program asks the desktop to open.
const std::string kBusyOpen =
    "Morvane 2 Riravevovavi is currently open for editing, to open file from file manager "
    "please close Morvane 2 and try again.\n\nAlternatively, navigate to encrypted file in your "
    "library (or add if required) and click Open File on the tool bar.";

// Looks the item up by its numeric tag in the application's main menu bar. An item that is absent
// counts as not shown, the same as a hidden one.
bool menuShown(int tag) {
    QAction* item = m2::platform::ui::itemWithTag(*Application::instance().mainMenu(), tag);
    return item != nullptr && item->isVisible();
}

// Searches one level deep: the direct actions of each top-level menu. It compares their text with
// every '&' mnemonic marker removed, so "&Quit Morvane 2" matches "Quit Morvane 2". It returns the
// first match, or nullptr when none matches.
QAction* menuItem(const QString& title) {
    for (QAction* top : Application::instance().mainMenu()->actions()) {
        if (top->menu() == nullptr) {
            continue;
        }
        for (QAction* item : top->menu()->actions()) {
            if (QString(item->text()).remove(QLatin1Char('&')) == title) {
                return item;
            }
        }
    }
    return nullptr;
}

// A file's name in a table of cases, without its mark ("-" missing, "+" a folder).
QString bareName(const QString& name) {
    // Only one leading mark is removed: "-gone.m2p" gives "gone.m2p", "+a dir.m2p" gives "a
    // dir.m2p", and "a.m2p" is returned unchanged.
    return name.startsWith('-') || name.startsWith('+') ? name.mid(1) : name;
}

}  // namespace

// A Qt Test object. Its init and cleanup slots run around every test slot, so each test gets a
// fresh fixture, recording workspace, library and AppDelegate, and the storyboard registrations
// are made again.
class MainApplicationTest : public QObject {
    Q_OBJECT

  private:
    // Made first in init and destroyed last in cleanup. Tests use it for the home and documents
    // folders, for recorded presentations, expected alerts and terminations, and for draining the
    // main queue.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    // Captures the addresses the program asks the desktop to open. Tests reach it through
    // (*workspace_) to read the recorded URLs or to set whether opening succeeds.
    std::unique_ptr<m2::test::ScopedRecordingWorkspace> workspace_;
    // The library given to every projectViewController that the "mainWindowSausage" factory
    // builds. Tests can read library_ directly to see what start-up did to it.
    std::unique_ptr<m2::LibraryManager> library_;
    std::unique_ptr<AppDelegate> delegate_;

    // All tests share the storyboard's single main instance. init registers into it again before
    // each test.
    static Storyboard& storyboard() { return Storyboard::main(); }

    // The login window, shown as the program shows its storyboard's first window.
    FakeLoginController* showLogin() {
        // Builds the window through the "loginWindow" id, which init bound to FakeLoginWindow. The
        // adopt call passes the window's ownership to the Application and returns a plain pointer
        // to it.
        auto made = storyboard().instantiate<WindowController>("loginWindow");
        WindowController* window = Application::instance().adopt(std::move(made));
        window->showWindow();
        // The cast gives nullptr if the content is not the fake. Under init's registrations it is
        // always a FakeLoginController.
        return dynamic_cast<FakeLoginController*>(window->contentViewController());
    }
    // A first run: the login window, then start-up routing opens the main window.
    projectViewController* openMainWindow() {
        // Keeps the program's order: the storyboard's first window is up before the delegate hears
        // that launching finished.
        showLogin();
        delegate_->applicationDidFinishLaunching();
        // The first-run setup sheet over the window is not what these tests look at.
        if (auto* setup = fixture_->presentations().topSheet<ViewController>()) {
            // topSheet yields nullptr when no sheet is up. When a sheet is up, it is dismissed so
            // the main window is left as the active content.
            setup->dismissController();
        }
        // Work queued during start-up runs before the recorded presentations are cleared. Each
        // test then sees only the segues its own steps cause.
        fixture_->drainMainQueue();
        fixture_->presentations().clear();
        return delegate_->mainController();
    }
    // Binds the segue name to the empty sheet as a sheet presentation. Performing the segue is
    // then recorded by the fixture without needing the real destination.
    void registerSheet(const std::string& segue) {
        storyboard().registerSegue({segue, "emptySheet", SeguePresentation::sheet});
    }
    // Identifiers in toolbar order, including each "hline" separator and the flexible space. Tests
    // compare them as whole lists, so order and repeats matter.
    Strings toolbarItems(const projectViewController& content) const {
        return content.toolbar()->itemIdentifiers();
    }

  private slots:
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        workspace_ = std::make_unique<m2::test::ScopedRecordingWorkspace>();
        library_ = std::make_unique<m2::LibraryManager>();
        m2::registerMainStoryboard(storyboard());
        // Registered after registerMainStoryboard, binding the main window id to a factory whose
        // content works on library_ rather than a library of its own.
        storyboard().registerController("mainWindowSausage", [this] {
            auto window = std::make_unique<MainWindowController>();
            window->setContentViewController(std::make_unique<projectViewController>(*library_));
            return window;
        });
        storyboard().registerController<FakeLoginWindow>("loginWindow");
        // The login window is the first window, as in the program's own start. This is what
        // showLogin instantiates.
        storyboard().setInitialController("loginWindow");
        storyboard().registerController<EmptySheet>("emptySheet");
        // Made last, once every storyboard id it may instantiate is registered.
        delegate_ = std::make_unique<AppDelegate>();
    }
    void cleanup() {
        // Teardown runs opposite to init's order. The delegate goes first, and the main queue is
        // drained while library_, the workspace and the fixture still exist, so work posted by the
        // delegate's windows runs against live objects.
        delegate_.reset();
        fixture_->drainMainQueue();
        library_.reset();
        workspace_.reset();
        fixture_.reset();
    }

    void firstRunOpensTheMainWindowOnceAndRunsTheSetupOnce() {
        registerSheet("showInitialSetupSegue");
        FakeLoginController* login = showLogin();
        delegate_->applicationDidFinishLaunching();

        // With no master password set up (the default here), start-up routes straight to the main
        // window and sets openForAction.
        QVERIFY(delegate_->mainWindowController != nullptr);
        QMainWindow* window = delegate_->mainWindowController->window();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Morvane 2 Riravevovavi"));
        QVERIFY(!login->window()->isVisible());
        QVERIFY(delegate_->mainController() != nullptr);
        QVERIFY(delegate_->openForAction);
        fixture_->drainMainQueue();
        QCOMPARE(fixture_->terminations(), 0);  // the login closed, but a window is up
        // Exactly one segue is performed: the first-run setup sheet, shown over the new main
        // window.
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"showInitialSetupSegue"});

        // Coming back (as from the Dock) runs the setup no second time.
        window->hide();
        // Hiding and showing the window again stands in for coming back to the program. It must
        // not perform the setup segue a second time.
        window->show();
        fixture_->drainMainQueue();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"showInitialSetupSegue"});
        QCOMPARE(fixture_->terminations(), 0);
    }

    void withAMasterPasswordOnlyTheLoginWindowStays() {
        // Once a master password exists, start-up leaves the login window in front and makes no
        // main window or main controller.
        Settings::instance().setDatabaseSetup(true);
        FakeLoginController* login = showLogin();
        delegate_->applicationDidFinishLaunching();
        QVERIFY(delegate_->mainWindowController == nullptr);
        QVERIFY(login->window()->isVisible());
        QCOMPARE(delegate_->mainController(), nullptr);
    }

    // The notice says only what is true: nothing about watching without a folder to watch.
    void theCloudNoticeSaysWhatIsWatched_data() {
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QString>("notice");
        // The notice appears only when monitoring is on and the Dropbox folder is included. Either
        // setting off leaves it hidden, with no text checked.
        QTest::newRow("monitoring a folder") << true << true << "Watching your cloud folders";
        QTest::newRow("monitoring, no cloud folder") << true << false << "";
        QTest::newRow("not monitoring") << false << true << "";
    }
    void theCloudNoticeSaysWhatIsWatched() {
        QFETCH(bool, monitoring);
        QFETCH(bool, withFolder);
        QFETCH(QString, notice);
        // The Dropbox folder is created under the fixture's home in every row, so only the two
        // settings decide what the notice says.
        const std::filesystem::path dropbox = fixture_->home() / "Dropbox";
        std::filesystem::create_directories(dropbox);
        Settings::instance().setMonitorCloudFolders(monitoring);
        Settings::instance().setDropboxIncluded(withFolder);
        Settings::instance().setDropboxPath(dropbox.string());
        projectViewController* content = openMainWindow();
        // The notice is hidden exactly when the row expects no text. Its text is compared only
        // when it is shown.
        QCOMPARE(content->cloudSyncNotice->isHidden(), notice.isEmpty());
        if (!notice.isEmpty()) {
            QCOMPARE(content->cloudSyncNotice->text(), notice);
        }
        Settings::instance().setDropboxIncluded(false);
        // The library is shown in the table from the start: Home, selected in the outline.
        QVERIFY(library_->folderManager.current != nullptr);
        // Start-up selects the Home folder as current, and the outline shows that single row
        // selected.
        QCOMPARE(library_->folderManager.current->id, m2::FolderManager::home);
        QCOMPARE(content->folderView->selectionModel()->selectedRows().size(), 1);
    }

    void openFileRequests_data() {
        QTest::addColumn<QString>("name");
        // A path of the name is made under the fixture's home according to `made`, before the
        // request is handed to application().
        QTest::addColumn<QString>("made");  // "file", "none", "folder", "unreadable" or "pipe"
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("openForAction");
        QTest::addColumn<QString>("front");  // "login", "about" or "none"
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("alert");  // "", "busy", "missing" or why it cannot be one

        // A name without ".m2p" is not taken: the answer is false, and no alert is expected.
        QTest::newRow("not encrypted") << "report.txt"
                                       << "file" << true << false << "login" << false << "";
        QTest::newRow("encrypted, login in front")
            << "report.m2p"
            << "file" << true << false << "login" << true << "";
        // The test treats any name containing ".m2p" as encrypted. So "report.m2p.txt" is taken
        // just like "report.m2p".
        QTest::newRow("name holding .m2p counts")
            << "report.m2p.txt"
            << "file" << true << false << "login" << true << "";
        // Before a master password is set up, no document is taken, even with the login window in
        // front.
        QTest::newRow("before any master password")
            << "report.m2p"
            << "file" << false << false << "login" << false << "";
        // openForAction true stands for a main window already up. The request is refused with the
        // busy alert.
        QTest::newRow("main window has appeared")
            << "report.m2p"
            << "file" << true << true << "login" << false << "busy";
        // With the About window in front instead of the login window, the document is not taken,
        // and nothing is said.
        QTest::newRow("another window in front")
            << "report.m2p"
            << "file" << true << false << "about" << false << "";
        QTest::newRow("no window") << "report.m2p"
                                   << "file" << true << false << "none" << false << "";
        // A missing encrypted document is named in a "Could not find file" alert, before any
        // password is asked.
        QTest::newRow("missing, named before the password")
            << "gone.m2p"
            << "none" << true << false << "login" << false << "missing";
        // A missing name without ".m2p" draws no alert, like any name that is not encrypted.
        QTest::newRow("missing and not encrypted")
            << "gone.txt"
            << "none" << true << false << "login" << false << "";
        // Told with its name and what is wrong before any password is asked.
        QTest::newRow("a folder named like a document")
            << "a dir.m2p"
            << "folder" << true << false << "login" << false
            << "is a folder, not an encrypted file.";
        QTest::newRow("a document that cannot be read")
            << "locked.m2p"
            << "unreadable" << true << false << "login" << false
            << "cannot be read: Permission denied. Check that you may read it.";
        QTest::newRow("a pipe named like a document")
            << "pipe.m2p"
            << "pipe" << true << false << "login" << false
            << "is a device, pipe or socket, not an encrypted file.";
    }
    void openFileRequests() {
        QFETCH(QString, name);
        QFETCH(QString, made);
        QFETCH(bool, setUp);
        QFETCH(bool, openForAction);
        QFETCH(QString, front);
        QFETCH(bool, answer);
        QFETCH(QString, alert);

        const std::string path = (fixture_->home() / name.toStdString()).string();
        // An unreadable document is first written like a file, then has every permission removed
        // below.
        if (made == "file" || made == "unreadable") {
            m2::test::writeFile(path, "sealed");
        }
        if (made == "unreadable") {
            std::filesystem::permissions(path, std::filesystem::perms::none);
        } else if (made == "folder") {
            std::filesystem::create_directory(path);
        } else if (made == "pipe") {
            // mkfifo makes a named pipe at the path with mode 0600. A non-zero return fails the
            // row.
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        }
        Settings::instance().setDatabaseSetup(setUp);
        // With front "none" no login window is shown, so login stays nullptr and the checks on the
        // login window are skipped.
        FakeLoginController* login = front == "none" ? nullptr : showLogin();
        if (front == "about") {
            // OnAbout with a null sender puts the About window in front of the login window.
            delegate_->OnAbout(nullptr);
        }
        // Set directly, since this test opens no main window; true makes the delegate act as if
        // one were already up.
        delegate_->openForAction = openForAction;
        // Each expected alert is registered before application() runs, because the alert is raised
        // during that call.
        if (alert == "busy") {
            fixture_->expectAlert("Could not open file", kBusyOpen);
        } else if (alert == "missing") {
            fixture_->expectAlert("Could not find file",
                                  "\"" + path +
                                      "\" does not exist. It may have been moved, renamed or "
                                      "deleted.");
        } else if (!alert.isEmpty()) {
            // The details start with the quoted path, then the row's reason. For example, a folder
            // gives "\"<home>/a dir.m2p\" is a folder, not an encrypted file."
            fixture_->expectAlert("Could not open file", "\"" + path + "\" " + alert.toStdString());
        }

        QCOMPARE(delegate_->application(path), answer);
        // commanline holds the path for any name containing ".m2p", even when the answer is false.
        // For example, "gone.m2p" still sets it, while "report.txt" leaves it empty.
        const bool encrypted = name.contains(".m2p");
        QCOMPARE(delegate_->commanline, encrypted ? path : std::string());
        if (login != nullptr) {
            // The login window receives the path and one mode update only when application()
            // answered true.
            QCOMPARE(login->fileToOpen, answer ? path : std::string());
            QCOMPARE(login->openModeUpdates, answer ? 1 : 0);
        }
    }

    // Several documents at once (the file manager passes every selected file): one is taken,
    // and every other one is named, in one alert for each reason.
    void openFilesAtOnce_data() {
        // A leading "-" marks a missing one, a "+" a folder.
        QTest::addColumn<QStringList>("names");
        // True stands for the main window being up, in which case every document is refused with
        // one busy alert.
        QTest::addColumn<bool>("openForAction");
        QTest::addColumn<QString>("opened");
        // alerts[0] is the message; alerts[1] is the details template. In the template, "<name>"
        // stands for the full path of that name under home.
        QTest::addColumn<QStringList>("alerts");  // message, then details with <name> for paths

        // The first document is taken and the other two are listed. "notes.txt" is neither taken
        // nor named, since it is not encrypted.
        QTest::newRow("two documents")
            << QStringList{"a.m2p", "b.m2p", "notes.txt", "c.m2p"} << false << "a.m2p"
            << QStringList{"Only one file opens at a time",
                           "Morvane 2 Riravevovavi opens one encrypted file at a time from the "
                           "file manager, so it opens \"<a.m2p>\". Open these again once it is "
                           "open for editing:\n\n<b.m2p>\n<c.m2p>"};
        // Missing documents are named in their own alert, and the first existing one is still
        // opened.
        QTest::newRow("missing ones first")
            << QStringList{"-gone.m2p", "-lost.m2p", "a.m2p"} << false << "a.m2p"
            << QStringList{"Could not find files",
                           "These files do not exist. They may have been moved, renamed or "
                           "deleted.\n\n<gone.m2p>\n<lost.m2p>"};
        // With only a missing document and a plain file, nothing is opened. The single missing one
        // is told in the one-file wording.
        QTest::newRow("only a missing one")
            << QStringList{"-gone.m2p", "notes.txt"} << false << ""
            << QStringList{"Could not find file",
                           "\"<gone.m2p>\" does not exist. It may have been moved, renamed or "
                           "deleted."};
        // Folders are skipped over, so "b.m2p", the only real document, is the one opened.
        QTest::newRow("folders named like documents")
            << QStringList{"+a dir.m2p", "b.m2p", "+c dir.m2p"} << false << "b.m2p"
            << QStringList{"Could not open files",
                           "These are not encrypted files that can be opened:\n\n\"<a dir.m2p>\" "
                           "is a folder, not an encrypted file.\n\"<c dir.m2p>\" is a folder, "
                           "not an encrypted file."};
        // With the main window up, the whole batch draws the one busy alert. Nothing is opened,
        // and the missing one is not told apart.
        QTest::newRow("main window up: refused once")
            << QStringList{"a.m2p", "-gone.m2p", "b.m2p"} << true << ""
            << QStringList{"Could not open file", QString::fromStdString(kBusyOpen)};
    }
    void openFilesAtOnce() {
        QFETCH(QStringList, names);
        QFETCH(bool, openForAction);
        QFETCH(QString, opened);
        QFETCH(QStringList, alerts);

        // The mark is stripped before joining with home, so "-gone.m2p" and "gone.m2p" give the
        // same path.
        const auto pathOf = [this](QString name) {
            return (fixture_->home() / bareName(name).toStdString()).string();
        };
        Strings paths;
        // The mark decides what is made: "+" makes a folder, "-" makes nothing, and a bare name
        // gets a small file.
        for (const QString& name : names) {
            paths.push_back(pathOf(name));
            if (name.startsWith('+')) {
                std::filesystem::create_directory(paths.back());
            } else if (!name.startsWith('-')) {
                m2::test::writeFile(paths.back(), "sealed");
            }
        }
        // Each "<bare>" placeholder is replaced by its full path. For example, "<gone.m2p>"
        // becomes "<home>/gone.m2p", matching what the delegate writes.
        QString details = alerts[1];
        for (const QString& name : names) {
            const QString bare = bareName(name);
            details.replace("<" + bare + ">", QString::fromStdString(pathOf(name)));
        }
        Settings::instance().setDatabaseSetup(true);
        FakeLoginController* login = showLogin();
        delegate_->openForAction = openForAction;
        // Each row has one reason, so exactly one alert is expected per row.
        fixture_->expectAlert(alerts[0].toStdString(), details.toStdString());

        delegate_->openFiles(paths);
        // An empty `opened` means nothing was taken: fileToOpen stays empty, and there is no mode
        // update.
        QCOMPARE(login->fileToOpen, opened.isEmpty() ? std::string() : pathOf(opened));
        QCOMPARE(login->openModeUpdates, opened.isEmpty() ? 0 : 1);
    }

    void aSecondStartHandsItsPathsToTheRunningOne() {
        Settings::instance().setDatabaseSetup(true);
        FakeLoginController* login = showLogin();
        // The per-user runtime folder where the single-instance claim lives. A failure reports its
        // message.
        const auto runtime = m2::platform::privateInstanceFolder();
        QVERIFY2(runtime.ok(), runtime.message.c_str());
        // This test claims the single instance itself, so it plays the running program and must
        // get the primary role.
        auto claim = m2::platform::ui::SingleInstance::claim(runtime.path, {});
        QCOMPARE(claim.role, m2::platform::ui::SingleInstance::Role::primary);
        // Paths handed over by a later start go to the delegate's openHandedOverFiles, as the
        // running program would receive them.
        claim.instance->setHandler(
            [this](const Strings& paths) { delegate_->openHandedOverFiles(paths); });
        const std::string report = (fixture_->home() / "Report.m2p").string();
        const std::string other = (fixture_->home() / "Other.m2p").string();
        m2::test::writeFile(report, "sealed");
        m2::test::writeFile(other, "sealed");
        // The expected alert shows absolute paths in command-line order: Report is opened and
        // Other is listed. So the relative names given to the second start arrive resolved against
        // its working folder.
        fixture_->expectAlert("Only one file opens at a time",
                              "Morvane 2 Riravevovavi opens one encrypted file at a time from "
                              "the file manager, so it opens \"" +
                                  report + "\". Open these again once it is open for editing:\n\n" +
                                  other);

        // The real program, started in the same session with paths relative to its folder.
        QProcess second;
        // The offscreen platform lets the second program run without any display.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(QString::fromStdString(fixture_->home().string()));
        second.start(M2_BINARY_DIR "/morvane2", {"Report.m2p", "Other.m2p"});
        QVERIFY(second.waitForStarted(10000));
        // After handing its paths over, the second start exits on its own, normally and with code
        // 0.
        QVERIFY(fixture_->waitFor([&] { return second.state() == QProcess::NotRunning; }, 30s));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // The handover reaches this process asynchronously, so the test waits until the login
        // window has been switched once.
        QVERIFY(fixture_->waitFor([&] { return login->openModeUpdates == 1; }, 10s));
        QCOMPARE(login->fileToOpen, report);
    }

    void menusAndToolbarFollowTheView() {
        registerSheet("notesSetupSegue");
        // The notes path is set, but the file itself is not created yet. The first showNotes
        // therefore finds none and runs the setup sheet.
        const auto notesFile = fixture_->documents() / "Morvane" / "M2_SecureNotes.m2n";
        std::filesystem::create_directories(notesFile.parent_path());
        Settings::instance().setNotesPath(notesFile.string());
        projectViewController* content = openMainWindow();
        QVERIFY(content != nullptr);
        const Strings library = {"addFile",
                                 "addFolder",
                                 "delFiles",
                                 "hline",
                                 "encrypt",
                                 "decrypt",
                                 "hline",
                                 "shred",
                                 "hline",
                                 "cloud",
                                 "hline",
                                 "noteView",
                                 "hline",
                                 "openFile",
                                 "hline",
                                 "logoff",
                                 "NSToolbarFlexibleSpaceItem",
                                 "settings",
                                 "hline",
                                 "help"};
        const Strings notes = {
            "addNote",     "deleteNote", "editNote", "hline",
            "libraryView", "hline",      "logoff",   "NSToolbarFlexibleSpaceItem",
            "settings",    "hline",      "help"};
        QCOMPARE(toolbarItems(*content), library);
        // Menu tag 1001 is hidden in the library view and shown in the notes view. Tags 1002 to
        // 1004 follow the library view, as the checks below show.
        QVERIFY(!menuShown(1001));

        // Without a notes file the setup sheet comes instead, and the view stays.
        content->showNotes();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"notesSetupSegue"});
        QCOMPARE(toolbarItems(*content), library);

        // Creating the notes file lets the next switch reach the notes view instead of the setup
        // sheet.
        std::ofstream(notesFile) << "sealed";
        // Hiding tag 1004 first shows that the notes view leaves that item as it was (checked at
        // the next menu checks), while the library view shows it again.
        m2::platform::ui::itemWithTag(*Application::instance().mainMenu(), 1004)->setVisible(false);
        content->toolbar()->actionForIdentifier("noteView")->trigger();
        QVERIFY(content->librarySplitView->isHidden());
        QVERIFY(!content->notesView->isHidden());
        QCOMPARE(toolbarItems(*content), notes);
        QCOMPARE(content->toolbarOrganiser.viewType, ToolbarOrganiser::ViewType::notes);
        QVERIFY(menuShown(1001));
        QVERIFY(!menuShown(1002));
        QVERIFY(!menuShown(1003));
        QVERIFY(!menuShown(1004));  // the notes view leaves it as it was
        // Showing the notes view again rebuilds its toolbar. The identifier list must come out the
        // same, not doubled.
        content->showNotes();
        QCOMPARE(toolbarItems(*content), notes);  // rebuilt, never doubled

        // Switching back hides the notes view, restores the library toolbar, and flips all four
        // tagged menu items.
        content->toolbar()->actionForIdentifier("libraryView")->trigger();
        QVERIFY(!content->librarySplitView->isHidden());
        QVERIFY(content->notesView->isHidden());
        QCOMPARE(toolbarItems(*content), library);
        QCOMPARE(content->toolbarOrganiser.viewType, ToolbarOrganiser::ViewType::library);
        QVERIFY(!menuShown(1001));
        QVERIFY(menuShown(1002));
        QVERIFY(menuShown(1003));
        QVERIFY(menuShown(1004));
    }

    void toolbarCatalogue() {
        using Item = ToolbarOrganiser::ToolbarItems;
        // Identifiers keep their stored spellings: deleteFiles maps to "delFiles", and the
        // flexible space maps to "NSToolbarFlexibleSpaceItem".
        QCOMPARE(ToolbarOrganiser::asString(Item::deleteFiles), std::string("delFiles"));
        QCOMPARE(ToolbarOrganiser::asString(Item::flexiSpace),
                 std::string("NSToolbarFlexibleSpaceItem"));
        // All six separator items share the identifier "hline". That is why the toolbar lists
        // repeat it.
        for (const Item separator :
             {Item::hLine1, Item::hLine2, Item::hLine3, Item::hLine4, Item::hLine5, Item::hLine6}) {
            QCOMPARE(ToolbarOrganiser::asString(separator), std::string("hline"));
        }
        // Raw value 23 maps to help, while 24 and -1 map to nothing. Out-of-range values yield
        // nullopt rather than an item.
        QCOMPARE(ToolbarOrganiser::toolbarItemFromRawValue(23), std::optional(Item::help));
        QCOMPARE(ToolbarOrganiser::toolbarItemFromRawValue(24), std::nullopt);
        QCOMPARE(ToolbarOrganiser::toolbarItemFromRawValue(-1), std::nullopt);
        // Raw value 1 is the notes view; 2 has no view.
        QCOMPARE(ToolbarOrganiser::viewTypeFromRawValue(1),
                 std::optional(ToolbarOrganiser::ViewType::notes));
        QCOMPARE(ToolbarOrganiser::viewTypeFromRawValue(2), std::nullopt);

        // Without a toolbar only the view is recorded.
        ToolbarOrganiser organiser;
        QCOMPARE(organiser.viewType, ToolbarOrganiser::ViewType::library);
        // With a null toolbar, noteView only switches viewType to notes.
        organiser.noteView(nullptr);
        QCOMPARE(organiser.viewType, ToolbarOrganiser::ViewType::notes);
    }

    // Every toolbar item of both views has a menu entry the keyboard reaches (a mnemonic,
    // and a shortcut where one is usual), and the entry does what the item does.
    void everyToolbarItemIsInTheMenuByKeyboard() {
        openMainWindow();
        QMenuBar* bar = Application::instance().mainMenu();
        for (QAction* top : bar->actions()) {
            // Each top-level menu title carries an '&' mnemonic, so the keyboard can reach it.
            QVERIFY2(top->text().contains('&'), qPrintable(top->text()));
        }
        for (const auto view :
             {ToolbarOrganiser::ViewType::library, ToolbarOrganiser::ViewType::notes}) {
            // Every identifier of both views needs a menu action whose object name equals it.
            // Separators and the flexible space have no entry, so they are skipped.
            for (const std::string& identifier : ToolbarOrganiser::identifiers(view)) {
                if (identifier == "hline" || identifier == "NSToolbarFlexibleSpaceItem") {
                    continue;
                }
                auto* entry = bar->findChild<QAction*>(QString::fromStdString(identifier));
                QVERIFY2(entry != nullptr, identifier.c_str());
                QVERIFY2(entry->text().contains('&'), identifier.c_str());
            }
        }
        // Shortcuts expected on the menu actions found by identifier. Any other entry is checked
        // only for its mnemonic.
        const std::vector<std::pair<const char*, QKeySequence>> keys = {
            {"logoff", QKeySequence("Ctrl+L")},      {"openFile", QKeySequence("Ctrl+Return")},
            {"libraryView", QKeySequence("Ctrl+1")}, {"noteView", QKeySequence("Ctrl+2")},
            {"cloud", QKeySequence("Ctrl+Shift+C")}, {"help", QKeySequence("F1")}};
        for (const auto& [identifier, shortcut] : keys) {
            QCOMPARE(bar->findChild<QAction*>(identifier)->shortcut(), shortcut);
        }

        // F10 opens the first menu.
        QVERIFY(QTest::qWaitForWindowActive(bar->window()));
        QTest::keyClick(bar->window(), Qt::Key_F10);
        QTRY_VERIFY(bar->activeAction() != nullptr);
        QCOMPARE(bar->activeAction(), bar->actions().front());
        // Escape closes the menu that F10 opened, so the triggers below run with no menu open.
        QTest::keyClick(bar->activeAction()->menu(), Qt::Key_Escape);

        // Triggering the menu's help records the help page in the workspace. Logoff performs the
        // logoff segue.
        bar->findChild<QAction*>("help")->trigger();
        QCOMPARE((*workspace_)->urls(), Strings{AppDelegate::helpPage});
        bar->findChild<QAction*>("logoff")->trigger();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"logoffSegue"});
    }

    // With no web browser to open them, the help and the getting started guide are not
    // silently lost: the alert names the page and its address.
    void aPageNoBrowserOpensIsToldWithItsAddress_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("what");
        QTest::newRow("help") << QString::fromStdString(AppDelegate::helpPage) << "the help";
        QTest::newRow("getting started") << QString::fromStdString(AppDelegate::gettingStartedPage)
                                         << "the getting started guide";
    }
    void aPageNoBrowserOpensIsToldWithItsAddress() {
        QFETCH(QString, page);
        QFETCH(QString, what);
        (*workspace_)->setAnswers(false);
        // The alert is expected only while the workspace answers that no browser opened the
        // address.
        fixture_->expectAlert("Could not open " + what.toStdString(),
                              "No web browser opened it. Open this address in a web browser, on "
                              "this computer or another one:\n\n" +
                                  page.toStdString());
        AppDelegate::openWebPage(page.toStdString());
        // The address is recorded even when opening fails, so the first call leaves exactly one
        // URL.
        QCOMPARE((*workspace_)->urls(), Strings{page.toStdString()});
        // Opened, nothing is said.
        (*workspace_)->setAnswers(true);
        AppDelegate::openWebPage(page.toStdString());
        // The second, successful call adds a second URL and expects no alert.
        QCOMPARE((*workspace_)->urls().size(), std::size_t(2));
    }

    void settingsAreRefusedWhileAProcessRuns() {
        registerSheet("showSettingsSegue");
        projectViewController* content = openMainWindow();

        // While encrypting, the refusal's details are the text that asString gives for that
        // process.
        content->setCurrentState(CurrentProcess::encrypting);
        fixture_->expectAlert("Could not show settings.", asString(CurrentProcess::encrypting));
        content->showSettings();
        // Refreshing the cloud gives its own wording, and the menu's Preferences entry is refused
        // as well.
        content->setCurrentState(CurrentProcess::refreshingCloud);
        fixture_->expectAlert("Could not show settings.",
                              "Morvane 2 is currently refreshing your Cloud files, please wait.");
        menuItem("Preferences…")->trigger();
        // Neither refused path performs the settings segue.
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{});

        // Once the state is idel, the toolbar's settings item performs the segue.
        content->setCurrentState(CurrentProcess::idel);
        content->toolbar()->actionForIdentifier("settings")->trigger();
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"showSettingsSegue"});
    }

    void progressPanelLevels() {
        projectViewController* content = openMainWindow();
        // Hidden means all five parts are hidden: the spinner, both labels, the second bar and the
        // container.
        const auto hidden = [content] {
            return content->spinningProgress->isHidden() && content->progressLabel->isHidden() &&
                   content->progressBar2->isHidden() && content->progressLabel2->isHidden() &&
                   content->progressContainer->isHidden();
        };
        QVERIFY(hidden());

        // Progress without a level shows only the spinner and its label; the container stays
        // hidden.
        content->showProgress("Refreshing Cloud...");
        QCOMPARE(content->progressLabel->text(), QString("Refreshing Cloud..."));
        QVERIFY(!content->progressLabel->isHidden());
        QVERIFY(!content->spinningProgress->isHidden());
        QVERIFY(content->progressContainer->isHidden());
        // Stopping hides every part and clears the label's text.
        content->stopProgress();
        QVERIFY(hidden());
        QCOMPARE(content->progressLabel->text(), QString());

        // A batch of no items: an empty bar, not a busy one.
        content->setCurrentState(CurrentProcess::encrypting);
        // A level of 0 sets the indicator's maximum to 0. Yet the second bar keeps a non-empty
        // range, at its minimum, so it reads as empty rather than busy.
        content->showProgressWithLevel("Encrypting", 0);
        QCOMPARE(content->progressLabel->text(), QString("Encrypting"));
        // Title and icon come from the current state: encrypting gives "Encrypting files..." with
        // an image.
        QCOMPARE(content->progressTitle->text(), QString("Encrypting files..."));
        QVERIFY(!content->progressImage->pixmap().isNull());
        QCOMPARE(content->progressIndicator()->maxValue(), 0.0);
        QVERIFY(content->progressBar2->maximum() > content->progressBar2->minimum());
        QCOMPARE(content->progressBar2->value(), content->progressBar2->minimum());
        QVERIFY(!content->progressBar2->isHidden());
        QVERIFY(!content->progressLabel2->isHidden());
        QVERIFY(!content->progressContainer->isHidden());

        // A level of 4 starts the indicator at 0. After one increment the bar stands at a quarter
        // of its maximum; for example, a maximum of 100 gives a value of 25.
        content->showProgressWithLevel("Encrypting", 4);
        QCOMPARE(content->progressIndicator()->doubleValue(), 0.0);
        content->progressIndicator()->incrementBy(1);
        QCOMPARE(content->progressBar2->value() * 4, content->progressBar2->maximum());
        content->stopProgress();
        QVERIFY(hidden());
        // stopProgress leaves currentState alone; the caller resets it.
        QCOMPARE(content->currentState(), CurrentProcess::encrypting);  // the caller resets it

        content->setCurrentState(CurrentProcess::changePassword);  // a process without icon
        content->showProgressWithLevel("Changing", 2);
        QCOMPARE(content->progressTitle->text(), QString("Changing password"));
        // For the change-password state the title is "Changing password", and no icon is shown.
        QVERIFY(content->progressImage->pixmap().isNull());
    }

    void theWindowFrameIsKeptUnderWinPos() {
        auto first = storyboard().instantiate<MainWindowController>("mainWindowSausage");
        // The frame is set before showing. It is saved under the autosave name "win-pos".
        first->window()->setGeometry(QRect(10, 50, 780, 480));
        QCOMPARE(first->windowFrameAutosaveName(), std::string("win-pos"));
        first->showWindow();
        // The window is closed, released and the queue drained, so the frame is saved before a
        // second window reads it.
        first->close();
        first.reset();
        fixture_->drainMainQueue();

        auto second = storyboard().instantiate<MainWindowController>("mainWindowSausage");
        // A newly made main window restores the saved rectangle exactly.
        QCOMPARE(second->window()->geometry(), QRect(10, 50, 780, 480));
    }

    // The main window's own size (1100x680) is larger than the test's 800x600 screen, as it
    // is at a scale of 1.5 on a 1600x1000 one: it opens within the screen's available area,
    // also when a frame saved on a larger screen is restored.
    void theMainWindowOpensWithinTheScreen() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Both a fresh window and one given a saved frame at 600,400 of 1100x680 are checked. That
        // saved frame reaches past an 800x600 screen on both axes.
        for (const bool saved : {false, true}) {
            auto main = storyboard().instantiate<MainWindowController>("mainWindowSausage");
            if (saved) {
                main->window()->setGeometry(QRect(600, 400, 1100, 680));
            }
            main->showWindow();
            fixture_->drainMainQueue();
            // The whole frame, decorations included, must lie inside the screen's available area.
            QVERIFY2(area.contains(main->window()->frameGeometry()), saved ? "saved" : "new");
            main->close();
        }
    }

    void quittingIsRefusedWhileAProcessRuns() {
        projectViewController* content = openMainWindow();
        const std::string busy = asString(CurrentProcess::encrypting);
        content->setCurrentState(CurrentProcess::encrypting);

        // An alert is expected before each attempt: the menu's Quit and closing the main window
        // both warn with the busy text.
        fixture_->expectAlert("Warning", busy);
        menuItem("Quit Morvane 2")->trigger();
        QCOMPARE(menuItem("Quit Morvane 2")->shortcut(), QKeySequence("Ctrl+Q"));
        fixture_->expectAlert("Warning", busy);
        delegate_->mainWindowController->window()->close();
        fixture_->drainMainQueue();
        // The refused close leaves the window up, and nothing has terminated.
        QVERIFY(delegate_->mainWindowController->window()->isVisible());
        QCOMPARE(fixture_->terminations(), 0);

        // The end of the session cannot be refused: the batch is asked to stop.
        QVERIFY(delegate_->applicationWillEndSession());

        content->setCurrentState(CurrentProcess::idel);
        // Once the state is idel, ending the session is no longer held back.
        QVERIFY(!delegate_->applicationWillEndSession());
        // OnQuit counts one termination. Closing the last window afterwards counts a second, so
        // the count is 2.
        delegate_->OnQuit(nullptr);
        QCOMPARE(fixture_->terminations(), 1);
        delegate_->mainWindowController->window()->close();  // the last window: quits too
        fixture_->drainMainQueue();
        QCOMPARE(fixture_->terminations(), 2);
    }

    void editingANoteNeedsExactlyOneSelected() {
        registerSheet("editNoteSeque");
        projectViewController* content = openMainWindow();
        auto grid = std::make_shared<m2::test::MemoryCollectionView>();
        // The notes view is replaced by an in-memory grid, so the test sets the selection
        // directly.
        content->noteManager.notesView = grid;

        // Nothing selected, then two selected: each draws the alert, with no details, and refuses
        // the edit segue.
        fixture_->expectAlert("Please select a single note to edit", std::nullopt);
        delegate_->OnEditNote(nullptr);
        grid->select({{0, 0}, {0, 1}});
        fixture_->expectAlert("Please select a single note to edit", std::nullopt);
        delegate_->OnViewNote(nullptr);
        // Both refusals are recorded as refused segues, one for OnEditNote and one for OnViewNote.
        QCOMPARE(fixture_->presentations().refusedSegues(),
                 (Strings{"editNoteSeque", "editNoteSeque"}));

        // With exactly one note selected, the same action performs the segue.
        grid->select({{0, 1}});
        delegate_->OnViewNote(nullptr);
        QCOMPARE(fixture_->presentations().performedSegues(), Strings{"editNoteSeque"});
    }

    void noPathCrashesWithoutAWindowOrItsController() {
        // No window at all: every menu action does nothing; quitting is allowed.
        for (auto action :
             {&AppDelegate::OnNewLibraryFolder, &AppDelegate::OnAddLibraryFile,
              &AppDelegate::AddFolderContents, &AppDelegate::OnSel,
              &AppDelegate::OnDeleteSelectedFiles, &AppDelegate::OnDeleteSelectedFolder,
              &AppDelegate::OnAddNote, &AppDelegate::OnEditNote, &AppDelegate::OnViewNote,
              &AppDelegate::OnDeleteNote, &AppDelegate::OnEncrypt, &AppDelegate::OnDecrypt,
              &AppDelegate::OnShred, &AppDelegate::OnPreferences}) {
            ((*delegate_).*action)(nullptr);
        }
        // With no window, the delegate has no main controller. Ending the session is not held
        // back, and an empty handover is accepted.
        QCOMPARE(delegate_->mainController(), nullptr);
        QVERIFY(!delegate_->applicationWillEndSession());
        delegate_->openHandedOverFiles({});
        delegate_->OnQuit(nullptr);
        QCOMPARE(fixture_->terminations(), 1);

        // A main window whose content is not the main controller: its toolbar does nothing.
        MainWindowController bare;
        (void)bare.window();
        // Every toolbar item of a main window with no main controller as its content is triggered,
        // and each action yields nullptr is skipped.
        for (const std::string& identifier : bare.toolBar()->itemIdentifiers()) {
            if (QAction* item = bare.toolBar()->actionForIdentifier(identifier)) {
                item->trigger();
            }
        }
        QVERIFY(bare.windowShouldClose());
        // After every item was triggered and login was called, the help page is the only URL
        // recorded.
        bare.login();
        QCOMPARE((*workspace_)->urls(), Strings{AppDelegate::helpPage});

        // A main controller without a window: the views switch, nothing else happens.
        projectViewController loose(*library_);
        // Loading the view builds the controller's widgets without a window. Switching views still
        // works, while showSettings does nothing visible.
        loose.loadViewIfNeeded();
        loose.showNotes();
        loose.showLibrary();
        loose.showSettings();
        QCOMPARE(loose.toolbar(), nullptr);
        QVERIFY(loose.windowShouldClose());
    }

    void aboutShowsTheVersion_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("line");
        QTest::newRow("project version") << "2.0"
                                         << "Version: 2.0";
        // An empty application version leaves the label as "Version: " with its trailing space.
        QTest::newRow("none") << ""
                              << "Version: ";
    }
    void aboutShowsTheVersion() {
        QFETCH(QString, version);
        QFETCH(QString, line);
        // The application version is global, so it is saved before OnAbout and set back before any
        // check can fail and leave it changed.
        const QString before = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(version);
        delegate_->OnAbout(nullptr);
        auto* about = dynamic_cast<m2::AboutViewController*>(
            Application::instance().mainWindowContentViewController());
        QCoreApplication::setApplicationVersion(before);
        QVERIFY(about != nullptr);
        QCOMPARE(about->versionLabel->text(), line);
        // Only a real version is saved as a screenshot under the build folder.
        if (!version.isEmpty()) {
            const auto folder = std::filesystem::path(M2_BINARY_DIR) / "screenshots";
            std::filesystem::create_directories(folder);
            QVERIFY(about->window()->grab().save(
                QString::fromStdString((folder / "about_window.png").string())));
        }
        // The About window's help opens the same help page as the menu.
        about->OnViewHelp(nullptr);
        QCOMPARE((*workspace_)->urls(), Strings{AppDelegate::helpPage});
    }

    void aboutOpensCentredOnTheMainWindowAndEscapeClosesIt() {
        QWidget* main = openMainWindow()->window();
        // Away from the screen's centre, so that centring on the screen would show.
        const QRect screen = main->screen()->availableGeometry();
        // Placed 20 pixels in from the top-left, at half the screen plus a margin. For example, on
        // an 800x600 area this gives 560x420 at 20,20, centred at 300,230 rather than 400,300.
        main->setGeometry(screen.left() + 20, screen.top() + 20, screen.width() / 2 + 160,
                          screen.height() / 2 + 120);
        // Processing events applies the new geometry before About measures the main window.
        QApplication::processEvents();

        delegate_->OnAbout(nullptr);
        auto* about = dynamic_cast<m2::AboutViewController*>(
            Application::instance().mainWindowContentViewController());
        QVERIFY(about != nullptr);
        // A QPointer becomes null if the About window is deleted when closed. The last check
        // therefore accepts either deletion or hiding.
        const QPointer<QWidget> window = about->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QPoint offset = window->frameGeometry().center() - main->frameGeometry().center();
        // A difference of up to 2 pixels on each axis is allowed for rounding between the two
        // centres.
        QVERIFY2(std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2,
                 qPrintable(QString("the About window is %1,%2 off the main window's centre")
                                .arg(offset.x())
                                .arg(offset.y())));
        QVERIFY(main->frameGeometry().contains(window->frameGeometry()));
        const auto folder = std::filesystem::path(M2_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(folder);
        // Grabs the whole screen, so the screenshot shows About over the main window.
        QVERIFY(main->screen()->grabWindow(0).save(
            QString::fromStdString((folder / "about_over_main_window.png").string())));

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(window == nullptr || !window->isVisible());
        QVERIFY(main->isVisible());
    }
};

M2_GUI_TEST_MAIN(MainApplicationTest)
#include "app_delegate_gui_test.moc"
