/*
 * Builds and drives the program's main window: loadWindow creates the window with a fixed toolbar
 * and a menu bar, defineToolbarItems registers every toolbar item with what a click runs, and the
 * library view's items are then inserted in order. A toolbar item either calls one of the On
 * handlers, performs a storyboard segue when the storyboard defines it, or opens the help page.
 * The handlers forward to the window's content controller through onContent and do nothing when
 * the content is not a projectViewController. The segue hooks refuse logging off while a process
 * runs and editing unless exactly one note is selected, and hand the login or note editor its
 * delegate before it is shown.
 */
#include "app/ui/MainWindowController.h"

#include "app/ui/LoginViewController.h"

#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/services/Alerts.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/MainMenu.h"
#include "app/ui/NoteItemViewController.h"
#include "app/ui/ToolbarOrganiser.h"
#include "app/ui/projectViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Images.h"
#include "platform/ui/KitWindows.h"

namespace m2 {

MainWindowController::MainWindowController() = default;

MainWindowController::~MainWindowController() = default;

void MainWindowController::loadWindow() {
    auto* window = new platform::ui::KitWindow(this);
    window->setObjectName("mainWindow");
    window->setWindowTitle("Morvane 2 Riravevovavi");
    window->setWindowIcon(platform::ui::iconNamed("morvane2"));
    window->resize(1100, 680);
    window->setMinimumSize(760, 460);

    QToolBar* bar = window->addToolBar("Toolbar");
    bar->setObjectName("toolBar");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Hiding the toggle action takes the toolbar out of the window's context menu, so the user
    // cannot hide it.
    bar->toggleViewAction()->setVisible(false);
    // The button that shows the items a narrow window has no room for, named for a screen
    // reader (it has no text of its own).
    if (auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button")) {
        more->setAccessibleName("More toolbar items");
    }
    // toolBar_ must exist before defineToolbarItems runs, and every item must be defined before
    // insertItemWithItemIdentifier places it by identifier.
    toolBar_ = std::make_unique<platform::ui::Toolbar>(bar);
    defineToolbarItems();
    // The window opens in the library view.
    std::size_t index = 0;
    for (const auto& identifier :
         ToolbarOrganiser::identifiers(ToolbarOrganiser::ViewType::library)) {
        toolBar_->insertItemWithItemIdentifier(identifier, index++);
    }

    // The menu is built on this window's menu bar first and only then registered as the
    // application's main menu.
    buildMainMenu(*window->menuBar());
    platform::ui::Application::instance().setMainMenu(window->menuBar());
    // The window is handed over last, once its toolbar and menu are complete.
    setWindow(window);
}

void MainWindowController::defineToolbarItems() {
    using Action = void (MainWindowController::*)(QObject*);
    struct Item {
        const char* identifier;
        const char* label;
        const char* image;
        Action action;
        const char* segue;
    };
    // The static table is built once and shared by every controller.
    static const Item items[] = {
        {"addFile", "Add Files", "addFile", &MainWindowController::OnAddFile, nullptr},
        {"addFolder", "Add Folder", "addFolder", &MainWindowController::OnAddFolder, nullptr},
        {"delFiles", "Remove", "delFiles", &MainWindowController::OnDeleteFiles, nullptr},
        {"encrypt", "Encrypt", "encrypt", &MainWindowController::OnEncrypt, nullptr},
        {"decrypt", "Decrypt", "decrypt", &MainWindowController::OnDecrypt, nullptr},
        {"shred", "Shred", "shred", &MainWindowController::OnShred, nullptr},
        {"cloud", "Cloud", "cloud", &MainWindowController::OnCloud, nullptr},
        {"cloudShare", "Share", "cloud", nullptr, nullptr},
        {"addNote", "Add Note", "addNote", nullptr, "addNoteSeque"},
        {"deleteNote", "Delete Note", "deleteNote", &MainWindowController::OnDeleteNote, nullptr},
        {"editNote", "Edit Note", "editNote", nullptr, "editNoteSeque"},
        {"libraryView", "Library", "libraryView", &MainWindowController::OnLibraryView, nullptr},
        {"noteView", "Notes", "noteView", &MainWindowController::OnShowNotes, nullptr},
        {"logoff", "Log Off", "logoff", nullptr, "logoffSegue"},
        {"openFile", "Open File", "openFile", &MainWindowController::OnOpenSelectedFile, nullptr},
        {"settings", "Settings", "settings", &MainWindowController::OnSettings, nullptr},
        {"help", "Help", "help", nullptr, nullptr},
    };
    // Each item gets at most one behaviour: an action wins over a segue, and help is checked last.
    // An item with neither, other than help, such as cloudShare, gets an empty function.
    for (const Item& item : items) {
        std::function<void()> run;
        if (item.action != nullptr) {
            run = [this, action = item.action] { (this->*action)(nullptr); };
        } else if (item.segue != nullptr) {
            // The segue name is copied into the lambda, and the segue runs only when the
            // storyboard defines it.
            run = [this, segue = std::string(item.segue)] { performSegueIfDefined(segue, this); };
        } else if (std::string(item.identifier) == "help") {
            run = [] { AppDelegate::openWebPage(AppDelegate::helpPage); };
        }
        toolBar_->defineItem(item.identifier, item.label, item.image, std::move(run));
    }
}

void MainWindowController::windowDidLoad() {
    // Qt does not cascade windows; the frame name alone brings the window back where it was.
    setWindowFrameAutosaveName("win-pos");
}

bool MainWindowController::windowShouldClose() {
    // With no window delegate the window always closes; otherwise the delegate decides.
    return windowDelegate == nullptr || windowDelegate->windowShouldClose();
}

projectViewController* MainWindowController::mainContent() const {
    // Null when the content is missing or is some other controller type.
    return dynamic_cast<projectViewController*>(contentViewController());
}

// True only when the content and its notes view exist and exactly one tile is selected. For
// example, two selected notes give size 2 and false.
bool MainWindowController::oneNoteSelected() const {
    const projectViewController* content = mainContent();
    return content != nullptr && content->noteManager.notesView != nullptr &&
           content->noteManager.notesView->selectionIndexPaths().size() == 1;
}

bool MainWindowController::shouldPerformSegueWithIdentifier(const std::string& identifier,
                                                            QObject*) {
    // Only the log-off and edit-note segues are checked; every other identifier passes.
    if (identifier == "logoffSegue") {
        // A lock during a batch would leave a usable window behind the login, and closing
        // that login would quit mid-batch: refused with the lock's own alert.
        const projectViewController* content = mainContent();
        // Any state other than idle refuses the lock, and the alert's detail is that state as
        // text.
        if (content != nullptr && content->currentState() != CurrentProcess::idel) {
            warningAlert("Could not lock Morvane 2 Riravevovavi",
                         asString(content->currentState()));
            return false;
        }
        return true;
    }
    if (identifier != "editNoteSeque") {
        return true;
    }
    if (oneNoteSelected()) {
        return true;
    }
    warningAlert("Please select a single note to edit");
    return false;
}

void MainWindowController::prepareForSegue(platform::ui::StoryboardSegue& segue, QObject*) {
    const std::string& identifier = segue.identifier();
    // The login's delegate is set before the content logs off.
    if (identifier == "logoffSegue") {
        if (auto* login = segue.destinationAs<LoginViewController>()) {
            login->delegate = this;
        }
        if (projectViewController* content = mainContent()) {
            content->logoff();
        }
        return;
    }
    // Other segues need no preparation here.
    if (identifier != "editNoteSeque" && identifier != "addNoteSeque") {
        return;
    }
    auto* editor = segue.destinationAs<NoteItemViewController>();
    projectViewController* content = mainContent();
    if (editor == nullptr || content == nullptr) {
        return;
    }
    // A new note starts empty, so only the mode and delegate are set.
    if (identifier == "addNoteSeque") {
        editor->viewMode = NoteItemViewController::ViewMode::new_;
        editor->delegate = content;
        return;
    }
    // Without exactly one selection the editor gets neither a note nor a mode, so its viewDidLoad
    // fills nothing.
    if (!oneNoteSelected()) {
        warningAlert("Please select a single note to edit");
        return;
    }
    // The selection has exactly one path here, so begin is that note's position.
    editor->noteToEdit = content->noteManager.sectionNote(
        *content->noteManager.notesView->selectionIndexPaths().begin());
    editor->viewMode = NoteItemViewController::ViewMode::edit;
    editor->delegate = content;
}

void MainWindowController::performSegueIfDefined(const std::string& identifier, QObject* sender) {
    // Performing an undefined segue is avoided; the call is then a no-op.
    if (storyboard().segue(identifier)) {
        performSegueWithIdentifier(identifier, sender);
    }
}

namespace {

// Runs the call on the content controller when the window has one.
template <typename Call>
void onContent(const MainWindowController& controller, Call call) {
    if (projectViewController* content = controller.mainContent()) {
        call(*content);
    }
}

}  // namespace

void MainWindowController::OnOpenSelectedFile(QObject*) {
    onContent(*this, [](projectViewController& content) { content.OpenSelectedFiles(); });
}

void MainWindowController::OnSettings(QObject*) {
    onContent(*this, [](projectViewController& content) { content.showSettings(); });
}

void MainWindowController::OnShowNotes(QObject*) {
    onContent(*this, [](projectViewController& content) { content.showNotes(); });
}

void MainWindowController::OnAddFolder(QObject*) {
    // True adds a folder; OnAddFile passes false for single files.
    onContent(*this, [](projectViewController& content) { content.addFiles(true); });
}

void MainWindowController::OnLibraryView(QObject*) {
    onContent(*this, [](projectViewController& content) { content.showLibrary(); });
}

void MainWindowController::OnDeleteNote(QObject*) {
    onContent(*this, [](projectViewController& content) { content.deleteSelectedNoteItems(); });
}

void MainWindowController::OnShred(QObject*) {
    onContent(*this, [](projectViewController& content) { content.shredSelectedFiles(); });
}

void MainWindowController::OnEncrypt(QObject*) {
    onContent(*this, [](projectViewController& content) { content.encryptSelectedItems(); });
}

void MainWindowController::OnDecrypt(QObject*) {
    onContent(*this, [](projectViewController& content) { content.decryptSelectedItems(); });
}

void MainWindowController::OnCloud(QObject*) {
    onContent(*this, [](projectViewController& content) { content.cloudSettings(); });
}

void MainWindowController::OnDeleteFiles(QObject*) {
    onContent(*this, [](projectViewController& content) { content.deleteFiles(); });
}

void MainWindowController::OnAddFile(QObject*) {
    onContent(*this, [](projectViewController& content) { content.addFiles(false); });
}

void MainWindowController::login() {
    onContent(*this, [](projectViewController& content) { content.login(); });
}

void MainWindowController::decryptAndOpenFile(const std::string& file, std::string_view password,
                                              bool appShouldTerminiate) {
    // Capturing by reference holds because onContent runs the call before it returns.
    onContent(*this, [&](projectViewController& content) {
        content.decryptAndOpenFile(file, password, appShouldTerminiate);
    });
}

}  // namespace m2
