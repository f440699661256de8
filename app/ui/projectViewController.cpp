/*
 * Builds the main window's content from the generated form and ties the library table and folder
 * outline to sources over the library's file and folder managers. loadView creates the widgets and
 * leaves the progress panel hidden. viewDidLoad wires the views, hands them to the shared library,
 * restores the remembered folder without building its list twice, and then creates the cloud
 * manager. The first appearance runs setup or login. Each appearance makes this controller the
 * window's delegate, so a close is refused while a process runs. The destructor detaches the grid
 * and removes the library's references to views this controller owns.
 */
#include "app/ui/projectViewController.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>

#include <map>

#include "app/services/Alerts.h"
#include "app/services/Settings.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/DropImageView.h"
#include "app/ui/DropTableView.h"
#include "app/ui/MainWindowController.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/QtOutlineView.h"
#include "platform/ui/QtProgress.h"
#include "platform/ui/QtTableView.h"
#include "ui_projectViewController.h"

namespace m2 {

projectViewController::projectViewController(LibraryManager& library) : libraryManager(library) {}

// Only pointers that still name this controller's own table and outline are cleared, so views
// another controller registered since then stay in place.
projectViewController::~projectViewController() {
    if (mainView() == this) {
        setMainView(nullptr);
    }
    // The grid may outlive this controller by an event-loop turn; it must not ask it again.
    if (notesView != nullptr) {
        notesView->setDataSource(nullptr);
        notesView->setDelegate(nullptr);
    }
    // The library outlives this window: it must not keep views that go with it.
    if (table_ != nullptr && libraryManager.tableView == table_.get()) {
        libraryManager.tableView = nullptr;
        libraryManager.fileManager.tableView = nullptr;
    }
    if (outline_ != nullptr && libraryManager.folderView == outline_.get()) {
        libraryManager.folderView = nullptr;
        libraryManager.folderManager.folderView = nullptr;
    }
    cloudManager.reset();
}

void projectViewController::loadView() {
    auto* view = new QWidget;
    // ui_ keeps the generated form object. The widgets belong to view, and the guarded outlets
    // become null if a widget is destroyed.
    ui_ = std::make_unique<Ui::projectViewController>();
    ui_->setupUi(view);
    notesView = ui_->notesView;
    folderView = ui_->folderView;
    tableView = ui_->tableView;
    folderLabel = ui_->folderLabel;
    searchEdit = ui_->searchEdit;
    librarySplitView = ui_->librarySplitView;
    programView = ui_->programView;
    progressTitle = ui_->progressTitle;
    progressImage = ui_->progressImage;
    progressContainer = ui_->progressContainer;
    progressLabel2 = ui_->progressLabel2;
    spinningProgress = ui_->spinningProgress;
    progressLabel = ui_->progressLabel;
    progressBar2 = ui_->progressBar2;
    placeholderImage = ui_->placeholderImage;
    cloudSyncNotice = ui_->cloudSyncNotice;
    addNewFolderButton = ui_->addNewFolderButton;
    deleteFolderButton = ui_->deleteFolderButton;
    editFolderButton = ui_->editFolderButton;
    dropImageView = ui_->dropImageView;

    // The panel starts as stopProgress leaves it; the placeholder never takes clicks.
    spinningProgress->hide();
    progressLabel->hide();
    progressBar2->hide();
    progressLabel2->hide();
    progressContainer->hide();
    notesView->hide();
    placeholderImage->hide();
    placeholderImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    // On a resize the second pane takes the extra width; the panes start at 230 and 730 pixels.
    ui_->librarySplitView->setStretchFactor(1, 1);
    ui_->librarySplitView->setSizes({230, 730});
    // Both wrappers are shared pointers, so a batch step that is still queued can hold them after
    // this controller is gone.
    progressIndicator_ = std::make_shared<platform::ui::QtProgressIndicator>(progressBar2);
    progressText_ = std::make_shared<platform::ui::QtTextField>(progressLabel2);
    connect(ui_->cancelProgressButton, &QPushButton::clicked, this,
            &projectViewController::OnCancelProgress);
    setView(view);
}

void projectViewController::wireLibraryViews() {
    // Each column sorts by the order of its identifier; a column of no order is not sortable.
    static const std::map<std::string, FileManager::sortOrder> sortByColumn = {
        {"favorite", FileManager::sortOrder::favourite},
        {"fileName", FileManager::sortOrder::fileName},
        {"encrypted", FileManager::sortOrder::encrypted},
        {"path", FileManager::sortOrder::filePath},
        {"size", FileManager::sortOrder::filesize},
    };
    // The two columns of pictures have no title; a screen reader says what they mark.
    static const std::map<std::string, std::string> spokenByColumn = {
        {"favorite", "Favourite"},
        {"encrypted", "Encrypted"},
    };
    // A column's sort key is the raw value of its order, for example "path" gets the value of
    // filePath. An identifier missing from the map gets an empty key. The spoken title is set only
    // when the column has no visible title.
    std::vector<platform::TableColumn> columns = LibraryTableSource::columns();
    for (auto& column : columns) {
        const auto order = sortByColumn.find(column.identifier);
        column.sortKey =
            order == sortByColumn.end() ? std::string() : ShownList::rawValue(order->second);
        if (const auto spoken = spokenByColumn.find(column.identifier);
            spoken != spokenByColumn.end() && column.title.empty()) {
            column.spokenTitle = spoken->second;
        }
    }
    // The sources are declared before table_ and outline_, so the views that point at them are
    // destroyed first.
    tableSource_ = std::make_unique<LibraryTableSource>(libraryManager.fileManager);
    outlineSource_ = std::make_unique<FolderOutlineSource>(libraryManager.folderManager);
    table_ = std::make_unique<platform::ui::QtTableView>(tableView, std::move(columns));
    outline_ = std::make_unique<platform::ui::QtOutlineView>(folderView);
    table_->setDataSource(tableSource_.get());
    outline_->setDataSource(outlineSource_.get());
    // Interactive lets the user drag each width; the first four columns start at the fixed widths
    // below.
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tableView->setColumnWidth(0, 28);
    tableView->setColumnWidth(1, 260);
    tableView->setColumnWidth(2, 28);
    tableView->setColumnWidth(3, 300);
}

void projectViewController::viewDidLoad() {
    // The views are wired and this controller is the main view before setupViews hands the views
    // to the library. That call builds the folder tree, which is why the outline is reloaded right
    // after.
    wireLibraryViews();
    wireLibraryActions();
    setMainView(this);
    libraryManager.setupViews(outline_.get(), table_.get());
    outline_->reloadData();  // the tree was built after the outline was handed over
    wireNotesView();

    FileManager& files = libraryManager.fileManager;
    // Suppose the generation is 5 before resumeState, and selecting the remembered folder "a"
    // shows it and moves the generation to 6. Then id is "a", and the list is not rebuilt. With no
    // remembered folder the id is empty and the generation is unchanged, so the empty id is shown
    // and the table is reloaded.
    const std::uint64_t shownBefore = files.shown.viewGeneration();
    libraryManager.folderManager.resumeState();
    const FolderItemPtr current = libraryManager.folderManager.current;
    const std::string id = current != nullptr ? current->id : std::string();
    // Selecting the remembered folder has shown it already: a large list is built once.
    if (files.shown.viewGeneration() == shownBefore || files.shown.shownFolder() != id) {
        files.shown.showFolder(id);
        table_->reloadData();
    }
    updateStatus();

    cloudManager = std::make_unique<CloudManager>(libraryManager);
    cloudManager->parentView = this;
    updateStatus();
}

void projectViewController::viewDidLayout() {
    const auto& index = libraryManager.folderManager.currentIndex;
    // An absent or negative index means no folder is current, and the selection is left as it is.
    if (index && *index >= 0 && outline_ != nullptr) {
        outline_->selectRowIndexes({static_cast<std::size_t>(*index)}, false);
    }
}

void projectViewController::viewDidAppear() {
    // startupComplete limits setup or login to the first appearance; later appearances only
    // re-register the window delegate.
    if (!startupComplete) {
        startupComplete = true;
        showInitialSetup();
        if (AppDelegate* delegate = AppDelegate::shared()) {
            delegate->openForAction = true;
        }
    }
    if (MainWindowController* controller = mainWindowController()) {
        controller->windowDelegate = this;
    }
}

bool projectViewController::windowShouldClose() {
    // Any state other than idel refuses the close and shows a warning that names the running
    // process.
    if (currentState_ != CurrentProcess::idel) {
        warningAlert("Warning", asString(currentState_));
        return false;
    }
    return true;
}

void projectViewController::showInitialSetup() {
    // Until the database is set up, the setup sheet opens in place of the login.
    if (!Settings::instance().DatabaseSetup()) {
        performSegueIfDefined("showInitialSetupSegue", nullptr);
        return;
    }
    // The window is already on screen and stays: hiding and showing it again in one turn can
    // leave it withdrawn under a reparenting window manager.
    login();
}

MainWindowController* projectViewController::mainWindowController() const {
    // dynamic_cast yields nullptr when the window has no controller or its controller is of
    // another class.
    return dynamic_cast<MainWindowController*>(windowController());
}

platform::ui::Toolbar* projectViewController::toolbar() const {
    MainWindowController* controller = mainWindowController();
    return controller != nullptr ? controller->toolBar() : nullptr;
}

void projectViewController::performSegueIfDefined(const std::string& identifier, QObject* sender) {
    // An identifier the storyboard does not define is ignored, so the call does nothing instead of
    // failing.
    if (storyboard().segue(identifier)) {
        performSegueWithIdentifier(identifier, sender);
    }
}

}  // namespace m2
