/*
 * Routes the program's start, the file manager's requests to open documents and the menu's
 * actions. One delegate is registered in a file-level pointer and gives the application its
 * close-last-window rule; the destructor takes both back. Launch runs in two steps:
 * applicationWillFinishLaunching sets damaged settings aside and may mark setup as done from the
 * keyring, then applicationDidFinishLaunching tells of the set-aside settings and, when setup is
 * not done, puts the main window in place of the login window. Open requests pass a fixed series
 * of tests before the login window is turned to a document, and menu actions are forwarded to the
 * main controller or the main window controller when there is one.
 */
#include "app/ui/AppDelegate.h"

#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/library/PasswordRekeying.h"
#include "app/library/SecurityManager.h"
#include "app/services/Alerts.h"
#include "app/services/PListReader.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/Settings.h"
#include "app/ui/LoginDelegate.h"
#include "app/ui/LoginViewController.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/NoteItemViewController.h"
#include "app/ui/projectViewController.h"
#include "platform/BackgroundJob.h"
#include "platform/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

#ifndef M2_GETTING_STARTED_URL
#define M2_GETTING_STARTED_URL "https://morvane2.example/getting-started"
#endif
#ifndef M2_HELP_URL
#define M2_HELP_URL "https://morvane2.example/help"
#endif

namespace m2 {
namespace {

// Set by the constructor and cleared only by the delegate that set it, so shared() answers nullptr
// once that delegate is gone.
AppDelegate* g_delegate = nullptr;

using platform::ui::Application;

// The login controller in the current main window, when that is what the window holds.
platform::ui::ViewController* loginController() {
    platform::ui::ViewController* content =
        Application::instance().mainWindowContentViewController();
    // Tested by its type, but returned as the base pointer; callers cast again for the open-file
    // mode.
    return dynamic_cast<LoginOpenFileMode*>(content) != nullptr ? content : nullptr;
}

bool doesNotExist(const std::string& path) {
    std::error_code error;
    // Any other failure to reach the path gives the type none, so a path that cannot be checked is
    // not called missing.
    return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

// Why a path handed over as a document cannot be one, said before any password is asked;
// empty when it may be one (a missing path is told apart).
std::string whyNotADocument(const std::string& path) {
    std::error_code error;
    switch (std::filesystem::status(path, error).type()) {
        case std::filesystem::file_type::not_found:
            // A missing path is let through here; callers test doesNotExist before this.
            return {};
        case std::filesystem::file_type::regular:
            break;
        case std::filesystem::file_type::directory:
            return "is a folder, not an encrypted file.";
        case std::filesystem::file_type::none:
            return "cannot be reached: " + error.message() + ".";
        default:
            return "is a device, pipe or socket, not an encrypted file.";
    }
    // Opened only to prove it can be read, then closed at once: O_NONBLOCK keeps the open from
    // blocking, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // errno is read straight after the failed open, before any other call can change it.
        return "cannot be read: " + std::generic_category().message(errno) +
               ". Check that you may read it.";
    }
    ::close(fd);
    return {};
}

using Unopenable = std::vector<std::pair<std::string, std::string>>;  // path, why

std::string eachOnItsLine(const std::vector<std::string>& paths) {
    std::string lines;
    for (const auto& path : paths) {
        // The first path starts the text and each later one goes on its own line: {"a", "b"} gives
        // "a\nb".
        lines += (lines.empty() ? "" : "\n") + path;
    }
    return lines;
}

void tellMissing(const std::vector<std::string>& paths) {
    if (paths.size() == 1) {
        warningAlert("Could not find file", "\"" + paths.front() +
                                                "\" does not exist. It may have been moved, "
                                                "renamed or deleted.");
    } else {
        warningAlert("Could not find files",
                     "These files do not exist. They may have been moved, renamed or "
                     "deleted.\n\n" +
                         eachOnItsLine(paths));
    }
}

void tellUnopenable(const Unopenable& paths) {
    if (paths.size() == 1) {
        warningAlert("Could not open file",
                     "\"" + paths.front().first + "\" " + paths.front().second);
        return;
    }
    std::string lines;
    for (const auto& [path, why] : paths) {
        // Each line is the quoted path, then its reason, for example "x" is a folder, not an
        // encrypted file.
        lines += (lines.empty() ? "\"" : "\n\"") + path + "\" " + why;
    }
    warningAlert("Could not open files",
                 "These are not encrypted files that can be opened:\n\n" + lines);
}

}  // namespace

const std::string AppDelegate::gettingStartedPage = M2_GETTING_STARTED_URL;
const std::string AppDelegate::helpPage = M2_HELP_URL;

void AppDelegate::openWebPage(const std::string& url) {
    if (platform::workspace().openURL(url)) {
        return;
    }
    // Any address other than the getting-started page is called the help.
    const std::string page = url == gettingStartedPage ? "the getting started guide" : "the help";
    warningAlert("Could not open " + page,
                 "No web browser opened it. Open this address in a web browser, on this "
                 "computer or another one:\n\n" +
                     url);
}

AppDelegate::AppDelegate() {
    g_delegate = this;
    // The application keeps a callback into this delegate; the rule answers true, so closing the
    // last window ends the program.
    Application::instance().setTerminatesAfterLastWindowClosed(
        [this] { return applicationShouldTerminateAfterLastWindowClosed(); });
}

AppDelegate::~AppDelegate() {
    // Only the registered delegate clears: a later delegate that took over keeps its pointer and
    // its callback.
    if (g_delegate == this) {
        g_delegate = nullptr;
        Application::instance().setTerminatesAfterLastWindowClosed({});
    }
}

AppDelegate* AppDelegate::shared() {
    return g_delegate;
}

projectViewController* AppDelegate::mainController() const {
    return dynamic_cast<projectViewController*>(
        Application::instance().mainWindowContentViewController());
}

MainWindowController* AppDelegate::currentMainWindowController() const {
    return dynamic_cast<MainWindowController*>(Application::instance().mainWindowController());
}

void AppDelegate::applicationWillFinishLaunching() {
    // Only the file name is kept; applicationDidFinishLaunching names it in its alert.
    const auto aside = PListReader::setAsideIfDamaged();
    if (aside) {
        settingsSetAside_ = aside->filename().string();
    }
    if (Settings::instance().DatabaseSetup()) {
        return;
    }
    // The first-run setup's new password would replace the one every document is still
    // encrypted with: with a master password in the keyring (or, for settings set aside, a
    // keyring that cannot tell) the program logs on as before, whatever the settings say.
    const auto keyring = PasswordCredentials::instance().storedDigest().answer;
    // Any other answer (no match, or a keyring that cannot tell while the settings were read)
    // leaves the first-run setup to run.
    if (keyring == PasswordCredentials::KeychainAnswer::matches ||
        (aside && keyring == PasswordCredentials::KeychainAnswer::unavailable)) {
        Settings::instance().setDatabaseSetup(true);
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    if (!settingsSetAside_.empty()) {
        warningAlert("Settings could not be read",
                     "Morvane 2 Riravevovavi could not read its settings, so they were kept "
                     "aside as \"" +
                         settingsSetAside_ +
                         "\" in the Morvane folder of your Documents and every setting starts "
                         "again from its default.");
        // Cleared once told, so the alert comes only once.
        settingsSetAside_.clear();
    }
    if (Settings::instance().DatabaseSetup()) {
        return;  // the login window stays up
    }
    auto& storyboard = platform::ui::Storyboard::main();
    platform::ui::ViewController* login = nullptr;
    // With a main window up, this goes on only when that window holds the login controller; with
    // no window up, a storyboard that names an initial controller ends this here and leaves that
    // controller to come.
    if (Application::instance().mainWindow() != nullptr) {
        login = loginController();
        if (login == nullptr) {
            return;
        }
    } else if (!storyboard.initialControllerIdentifier().empty()) {
        return;
    }
    // Without a login window in the storyboard there is nothing to close; the main window
    // opens all the same.
    mainWindowController = storyboard.instantiate<MainWindowController>("mainWindowSausage");
    // When the storyboard cannot make the main window, the login window is left as it was.
    if (mainWindowController == nullptr) {
        return;
    }
    // Shown before the login window closes, so a window is up throughout: the close-last-window
    // rule answers true and would end the program in between.
    mainWindowController->showWindow();
    if (auto* loginWindow = dynamic_cast<LoginViewController*>(login)) {
        loginWindow->closeForMainWindow();  // replaced, not abandoned: the program goes on
    } else if (login != nullptr) {
        // A login controller of another type is closed through its window controller, else through
        // its widget's window.
        if (platform::ui::WindowController* window = login->windowController()) {
            window->close();
        } else if (QWidget* window = login->window()) {
            window->close();
        }
    }
}

bool AppDelegate::application(const std::string& openFile) {
    if (!SecurityManager::fileIsEncrypted(openFile)) {
        return false;
    }
    // Recorded once the file is known to be encrypted, and kept even when a later test refuses the
    // request.
    commanline = openFile;
    // Before setup is done the request is refused without a word; openFiles counts on that.
    if (!Settings::instance().DatabaseSetup()) {
        return false;
    }
    if (openForAction) {
        warningAlert("Could not open file",
                     "Morvane 2 Riravevovavi is currently open for editing, to open file from "
                     "file manager please close Morvane 2 and try again.\n\nAlternatively, "
                     "navigate to encrypted file in your library (or add if required) and click "
                     "Open File on the tool bar.");
        return false;
    }
    auto* login = dynamic_cast<LoginOpenFileMode*>(loginController());
    if (login == nullptr) {
        return false;
    }
    // Said now, not after the password has been typed for nothing.
    if (doesNotExist(openFile)) {
        // Told with the same alerts openFiles uses, as a list of one.
        tellMissing({openFile});
        return false;
    }
    if (const std::string why = whyNotADocument(openFile); !why.empty()) {
        tellUnopenable({{openFile, why}});
        return false;
    }
    // The login window takes the path and turns to open-file mode; only then is the request called
    // taken.
    login->setFileToOpen(openFile);
    login->updateForOpenFileMode();
    return true;
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> documents;
    for (const auto& path : paths) {
        // Only files the security manager calls encrypted count; any other path is dropped without
        // a word.
        if (SecurityManager::fileIsEncrypted(path)) {
            documents.push_back(path);
        }
    }
    if (documents.empty()) {
        return;
    }
    // Refused all alike: silently before a master password or without the login window in
    // front, with one alert while the main window is up.
    if (!Settings::instance().DatabaseSetup() || openForAction || loginController() == nullptr) {
        (void)application(documents.back());
        // Only the last document went through application, so only its refusal (an alert while
        // open for editing) reaches the user; the others are dropped.
        return;
    }
    std::vector<std::string> missing;
    Unopenable unopenable;
    // Sorts out, in the order given, the missing and the unopenable paths. Example: a missing, b a
    // folder, c a readable file gives missing {a}, unopenable {b with "is a folder, not an
    // encrypted file."} and documents {c}.
    std::erase_if(documents, [&](const std::string& path) {
        if (doesNotExist(path)) {
            missing.push_back(path);
            return true;
        }
        std::string why = whyNotADocument(path);
        if (!why.empty()) {
            unopenable.emplace_back(path, std::move(why));
            return true;
        }
        return false;
    });
    // The login window turns to the document first, so it stands behind the alerts.
    const bool taken = !documents.empty() && application(documents.front());
    // The missing files are named before the unopenable ones, each group in one alert.
    if (!missing.empty()) {
        tellMissing(missing);
    }
    if (!unopenable.empty()) {
        tellUnopenable(unopenable);
    }
    // Nothing more when no document was taken or it was the only one. Example: documents {c, d, e}
    // taken opens c and the alert lists d and e.
    if (!taken || documents.size() == 1) {
        return;
    }
    // The login window opens one document; the others are not dropped without a word.
    warningAlert("Only one file opens at a time",
                 "Morvane 2 Riravevovavi opens one encrypted file at a time from the file "
                 "manager, so it opens \"" +
                     documents.front() + "\". Open these again once it is open for editing:\n\n" +
                     eachOnItsLine({documents.begin() + 1, documents.end()}));
}

void AppDelegate::openHandedOverFiles(const std::vector<std::string>& paths) {
    // With no paths, openFiles finds no documents and returns at once.
    openFiles(paths);
    if (!paths.empty()) {
        return;
    }
    // A start without paths brings the running window forward, out of the Dock too; a
    // window closed by a lock stays closed.
    QWidget* window = Application::instance().mainWindow();
    // When the application names no main window, the made one is taken only while it is visible
    // and minimised.
    if (window == nullptr && mainWindowController != nullptr &&
        mainWindowController->isWindowLoaded()) {
        QWidget* main = mainWindowController->window();
        window = main->isVisible() && main->isMinimized() ? main : nullptr;
    }
    if (window != nullptr) {
        // A minimised window is restored before it is raised and activated.
        if (window->isMinimized()) {
            window->showNormal();
        }
        window->raise();
        window->activateWindow();
    }
}

projectViewController* AppDelegate::madeMainController() const {
    projectViewController* controller = mainController();
    // Falls back to the content of the window controller that was made.
    if (controller == nullptr && mainWindowController != nullptr) {
        controller =
            dynamic_cast<projectViewController*>(mainWindowController->contentViewController());
    }
    return controller;
}

bool AppDelegate::applicationWillEndSession() {
    // A note being typed is kept, before the notes are written for the last time.
    NoteItemViewController::saveAllBeforeTheEnd();
    // Every job stops at its next safe point; a save once begun is finished.
    platform::Jobs::cancelAll();
    // A change of the master password is told to stop before the main controller is asked.
    MasterPasswordChange::stop();
    projectViewController* controller = madeMainController();
    // False with no controller made or an idle one; otherwise the controller is told and true
    // comes back.
    if (controller == nullptr || controller->currentState() == CurrentProcess::idel) {
        return false;
    }
    // The controller notes that the session is ending and cancels its batch; the entries left
    // undone are kept for sessionContinues to offer.
    controller->sessionWillEnd();
    return true;
}

void AppDelegate::applicationSessionContinues() {
    // Does nothing when no main controller was made.
    if (projectViewController* controller = madeMainController()) {
        controller->sessionContinues();
    }
}

namespace {

// Runs the call on the main controller when there is one.
template <typename Call>
void onMainController(const AppDelegate& delegate, Call call) {
    // Uses mainController, so an action does nothing while the current main window holds another
    // controller.
    if (projectViewController* controller = delegate.mainController()) {
        call(*controller);
    }
}

}  // namespace

void AppDelegate::OnNewLibraryFolder(QObject*) {
    onMainController(*this, [](projectViewController& controller) {
        // The segue runs only when the storyboard defines it under this name.
        controller.performSegueIfDefined("newLibraryFolderSeque", nullptr);
    });
}

void AppDelegate::OnAddLibraryFile(QObject*) {
    onMainController(*this, [](projectViewController& controller) { controller.addFiles(false); });
}

void AppDelegate::AddFolderContents(QObject*) {
    onMainController(*this, [](projectViewController& controller) { controller.addFiles(true); });
}

void AppDelegate::OnSel(QObject*) {
    onMainController(*this, [](projectViewController& controller) { controller.selectAll(); });
}

void AppDelegate::OnDeleteSelectedFiles(QObject*) {
    onMainController(*this, [](projectViewController& controller) { controller.deleteFiles(); });
}

void AppDelegate::OnDeleteSelectedFolder(QObject*) {
    onMainController(*this,
                     [](projectViewController& controller) { controller.deleteLibraryFolder(); });
}

void AppDelegate::OnAddNote(QObject*) {
    // The note actions go to the main window controller, not to the main controller.
    if (MainWindowController* controller = currentMainWindowController()) {
        controller->performSegueIfDefined("addNoteSeque", nullptr);
    }
}

void AppDelegate::OnEditNote(QObject*) {
    if (MainWindowController* controller = currentMainWindowController()) {
        controller->performSegueIfDefined("editNoteSeque", nullptr);
    }
}

void AppDelegate::OnViewNote(QObject* sender) {
    // Viewing a note takes the same segue as editing it.
    OnEditNote(sender);
}

void AppDelegate::OnDeleteNote(QObject* sender) {
    if (MainWindowController* controller = currentMainWindowController()) {
        controller->OnDeleteNote(sender);
    }
}

void AppDelegate::OnEncrypt(QObject*) {
    onMainController(*this,
                     [](projectViewController& controller) { controller.encryptSelectedItems(); });
}

void AppDelegate::OnDecrypt(QObject*) {
    onMainController(*this,
                     [](projectViewController& controller) { controller.decryptSelectedItems(); });
}

void AppDelegate::OnShred(QObject*) {
    onMainController(*this,
                     [](projectViewController& controller) { controller.shredSelectedFiles(); });
}

void AppDelegate::OnPreferences(QObject*) {
    onMainController(*this, [](projectViewController& controller) { controller.showSettings(); });
}

void AppDelegate::OnShowGettingStarted(QObject*) {
    openWebPage(gettingStartedPage);
}

void AppDelegate::OnQuit(QObject*) {
    // The main controller may be behind a sheet or minimised: it is the one that was made.
    projectViewController* controller = madeMainController();
    // Quit is refused while the controller is not idle; the alert text is what asString gives for
    // the running process.
    if (controller != nullptr && controller->currentState() != CurrentProcess::idel) {
        warningAlert("Warning", asString(controller->currentState()));
        return;
    }
    Application::instance().terminate();
}

void AppDelegate::OnAbout(QObject*) {
    // Each call makes a new About window from the storyboard; adopt gives it to the application,
    // which keeps it after this function returns.
    auto about = platform::ui::Storyboard::main().instantiate<platform::ui::WindowController>(
        "aboutWindowController");
    if (about != nullptr) {
        Application::instance().adopt(std::move(about))->showWindow();
    }
}

}  // namespace m2
