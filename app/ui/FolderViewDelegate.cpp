// The main controller as the folder outline's delegate: the status line, the placeholder,
// the folder buttons and the folder commands.
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "app/services/Alerts.h"
#include "app/ui/BusyRefusal.h"
#include "app/ui/FolderViewController.h"
#include "app/ui/projectViewController.h"
#include "platform/ui/Images.h"
#include "platform/ui/QtOutlineView.h"
#include "platform/ui/QtTableView.h"
#include "platform/ui/Storyboard.h"

namespace m2 {

namespace {

// These identifiers must match the storyboard's segue names exactly, since
// shouldPerformSegueWithIdentifier compares against them.
const std::string newFolderSegue = "newLibraryFolderSeque";
const std::string editFolderSegue = "editLibraryFolderSeque";
// Message shared by the refusals of creating and editing a folder.
const std::string changeRefused = "Could not change library folders.";

}  // namespace

void projectViewController::outlineViewSelectionDidChange() {
    FolderManager& folders = libraryManager.folderManager;
    // With no selected folder, the current folder and the shown entries are left as they were.
    const FolderItemPtr folder = folders.getSelectedFolder(true);
    if (folder == nullptr) {
        return;
    }
    folders.setCurrent(folder);
    // The outline row is stored alongside the folder it belongs to.
    folders.currentIndex = outline_->selectedRow();
    // Another folder starts with no search and nothing selected: what was chosen in the last
    // one must never be acted on here.
    if (searchEdit != nullptr) {
        searchEdit->clear();
    }
    // The filter is cleared before the folder's entries are shown, so the new folder starts
    // unfiltered.
    libraryManager.fileManager.shown.clearFilter();
    libraryManager.fileManager.shown.showFolder(folder->id);
    table_->deselectAll();
    table_->reloadData();
    // Runs last, after the shown entries have changed, so the count, placeholder and buttons match
    // the new folder.
    updateStatus();
}

void projectViewController::updateStatus() {
    const FolderItemPtr& current = libraryManager.folderManager.current;
    if (folderLabel != nullptr) {
        // Without a current folder there is nothing to name.
        // No count while the folder's entries are still being gathered.
        const QString label =
            current == nullptr ? QString() : QString::fromStdString(current->label);
        // For example, a folder labelled "Home" with 3 shown entries reads "Home (3)"; while
        // gathering it reads "Home", and with no current folder the text is empty.
        folderLabel->setText(current == nullptr || libraryManager.fileManager.shown.isGathering()
                                 ? label
                                 : QStringLiteral("%1 (%2)").arg(label).arg(
                                       libraryManager.fileManager.shown.currentView().size()));
    }
    if (cloudSyncNotice != nullptr) {
        // Says only what is true: which cloud folders are watched, and which are not.
        const std::string watching =
            cloudManager != nullptr ? cloudManager->watchingText() : std::string();
        cloudSyncNotice->setText(QString::fromStdString(watching));
        // Hidden when there is no cloud manager or its text is empty.
        cloudSyncNotice->setVisible(!watching.empty());
    }
    applyLibraryViewPlaceHolder();
    updateFolderControls();
}

void projectViewController::applyLibraryViewPlaceHolder() {
    FileManager& files = libraryManager.fileManager;
    const FolderItemPtr& current = libraryManager.folderManager.current;
    const std::string id = current != nullptr ? current->id : std::string();
    // While entries are shown or still being gathered, there is no placeholder, unless a filter is
    // active and matched nothing. Otherwise an empty folder picks its image by id, and any other
    // id takes "empty".
    if (!files.shown.currentView().empty() || files.shown.isGathering()) {
        placeholderName_ =
            files.shown.isFiltered && files.shown.filtered.empty() ? "emptywithFilter" : "";
    } else if (id == FolderManager::home) {
        placeholderName_ = "emptyHome";
    } else if (id == FolderManager::favourite) {
        placeholderName_ = "emptyFav";
    } else if (id == FolderManager::encrypted) {
        placeholderName_ = "emptyEncrypted";
    } else {
        placeholderName_ = "empty";
    }
    if (placeholderImage == nullptr) {
        return;
    }
    // An empty name hides the label, and clear also drops the old pixmap.
    if (placeholderName_.empty()) {
        placeholderImage->hide();
        placeholderImage->clear();
    } else {
        placeholderImage->setPixmap(platform::ui::pixmapNamed(placeholderName_));
        placeholderImage->show();
    }
}

void projectViewController::updateFolderControls() {
    const FolderItemPtr& current = libraryManager.folderManager.current;
    // The buttons are enabled when there is no current folder or it is not a cloud folder; a
    // current cloud folder disables all three.
    const bool enabled = current == nullptr || !current->isCloudFolder;
    for (QToolButton* button :
         {addNewFolderButton.data(), deleteFolderButton.data(), editFolderButton.data()}) {
        if (button != nullptr) {
            button->setEnabled(enabled);
        }
    }
}

void projectViewController::deleteLibraryFolder() {
    // A running process works on the shown entries; they must not vanish under it.
    if (refusedWhileBusy("Could not delete folder")) {
        return;
    }
    libraryManager.deleteLibraryFolder();
    // Refreshed after the deletion, so the label and placeholder follow whichever folder is now
    // current.
    updateStatus();
}

void projectViewController::newLibraryFolder(const FolderItemPtr& folder,
                                             const FolderItemPtr& parent) {
    if (refusedWhileBusy(changeRefused)) {
        return;
    }
    libraryManager.newLibraryFolder(folder, parent);
}

void projectViewController::editLibraryFolder(const FolderItemPtr& folder) {
    if (refusedWhileBusy(changeRefused)) {
        return;
    }
    // folder is dereferenced, so it must not be null.
    libraryManager.editLibraryFolder(*folder);
}

bool projectViewController::shouldPerformSegueWithIdentifier(const std::string& identifier,
                                                             QObject* sender) {
    // Only the two folder segues are checked here; every other identifier goes straight to the
    // base class.
    if (identifier == newFolderSegue || identifier == editFolderSegue) {
        if (refusedWhileBusy(changeRefused)) {
            return false;
        }
        // The folder buttons are disabled there, but the menu's command is not.
        const FolderItemPtr& current = libraryManager.folderManager.current;
        // Only creating a folder is blocked under a cloud folder; editing passes this check.
        if (identifier == newFolderSegue && current != nullptr && current->isCloudFolder) {
            warningAlert("You cannot add a library folder to a cloud folder");
            return false;
        }
    }
    return ViewController::shouldPerformSegueWithIdentifier(identifier, sender);
}

void projectViewController::prepareNewLibraryFolder(platform::ui::StoryboardSegue& segue) {
    if (auto* sheet = segue.destinationAs<FolderViewController>()) {
        sheet->delegate = this;
        // The new folder's parent is whichever folder is selected when the segue is prepared.
        sheet->parent = libraryManager.folderManager.getSelectedFolder(true);
    }
}

void projectViewController::prepareEditLibraryFolder(platform::ui::StoryboardSegue& segue) {
    if (auto* sheet = segue.destinationAs<FolderViewController>()) {
        sheet->delegate = this;
        // The edit sheet receives the folder selected when the segue is prepared.
        sheet->folder = libraryManager.folderManager.getSelectedFolder(true);
    }
}

}  // namespace m2
