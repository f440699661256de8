/*
 * Runs the notes setup sheet. Three radio buttons pick where the notes file comes from, and two
 * browse buttons fill the path fields through a modal open panel. OK turns the ticked choice into
 * a file on the shared NoteManager. The default and custom choices go through createOrAdopt, which
 * may take over a sealed file already at that spot instead of making a new one. The existing
 * choice checks the chosen file and hands it straight to the manager. A failed check shows an
 * alert and leaves the sheet open; success tells the delegate and dismisses.
 */
#include "app/ui/NotesSetupController.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <system_error>

#include "app/library/LibraryManager.h"
#include "app/library/SecurityManager.h"
#include "app/notes/NoteManager.h"
#include "app/services/Alerts.h"
#include "platform/OpenPanel.h"
#include "platform/Paths.h"
#include "ui_NotesSetupController.h"

namespace m2 {
namespace {

// The encrypted name the engine gives a new notes file made from the plain name.
constexpr const char* sealedExtension = ".m2p";

// Filesystem errors such as a missing path or no permission go into ec and give false instead of
// throwing, so callers treat them like a non-file.
bool isFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The path the user chose in the panel; nullopt when they cancelled.
std::optional<std::string> choose(const platform::OpenPanelOptions& options) {
    platform::OpenPanelResult result = platform::openPanel().runModal(options);
    // A cancel and an OK with no path both count as no choice; when several paths come back, only
    // the first is used.
    if (result.response != platform::PanelResponse::ok || result.paths.empty()) {
        return std::nullopt;
    }
    return result.paths.front();
}

}  // namespace

NotesSetupController::NotesSetupController() = default;
NotesSetupController::~NotesSetupController() = default;

// Builds the widget tree from the generated form and copies its controls into the public outlets,
// which every handler reads, so this must run before any of them.
void NotesSetupController::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::NotesSetupController>();
    ui_->setupUi(view);
    existingCheck = ui_->existingCheck;
    customCheck = ui_->customCheck;
    defaultCheck = ui_->defaultCheck;
    customFolderPath = ui_->customFolderPath;
    existingFilePath = ui_->existingFilePath;
    // Each lambda passes its own control as the sender, which the handlers ignore.
    connect(existingCheck, &QRadioButton::clicked, this, [this] { OnExisting(existingCheck); });
    connect(customCheck, &QRadioButton::clicked, this, [this] { OnCustom(customCheck); });
    connect(defaultCheck, &QRadioButton::clicked, this, [this] { OnDefault(defaultCheck); });
    connect(ui_->existingBrowseButton, &QPushButton::clicked, this,
            [this] { OnExistingFile(ui_->existingBrowseButton); });
    connect(ui_->customBrowseButton, &QPushButton::clicked, this,
            [this] { OnCustomLocation(ui_->customBrowseButton); });
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { OnOk(ui_->okButton); });
    setView(view);
}

void NotesSetupController::viewDidLoad() {}

void NotesSetupController::OnExistingFile(QObject*) {
    platform::OpenPanelOptions options;
    options.prompt = "Select existing";
    options.canChooseDirectories = false;
    options.canChooseFiles = true;
    options.allowedFileTypes = {"m2p"};
    if (const auto path = choose(options)) {
        existingFilePath->setText(QString::fromStdString(*path));
    }
}

void NotesSetupController::OnCustomLocation(QObject*) {
    platform::OpenPanelOptions options;
    options.prompt = "Select custom location";
    options.canChooseDirectories = true;
    options.canChooseFiles = false;
    if (const auto path = choose(options)) {
        customFolderPath->setText(QString::fromStdString(*path));
    }
}

// clicked fires only on user interaction, so the setChecked calls here never re-enter another
// handler.
void NotesSetupController::OnExisting(QObject*) {
    customCheck->setChecked(false);
    defaultCheck->setChecked(false);
}

void NotesSetupController::OnDefault(QObject*) {
    customCheck->setChecked(false);
    existingCheck->setChecked(false);
}

void NotesSetupController::OnCustom(QObject*) {
    defaultCheck->setChecked(false);
    existingCheck->setChecked(false);
}

// Without a note manager OK does nothing and the sheet stays open. The branches are tried in the
// order default, existing, custom, so if more than one box were ticked the earlier one wins.
void NotesSetupController::OnOk(QObject*) {
    if (noteManager == nullptr) {
        return;
    }
    if (defaultCheck->isChecked()) {
        // An empty documents path means no folder was found. The tests short-circuit, so the base
        // folder is made only once a documents path exists, and the file only once the folder is
        // in place. The name is joined by plain string concatenation, so any separator must come
        // from one of the two strings.
        const std::filesystem::path documents = platform::documentsFolder();
        // The default place is the program's own folder, made on first use.
        if (documents.empty() || !platform::ensureBaseFolder() ||
            !createOrAdopt(documents.string() + LibraryManager::noteFilename)) {
            warningAlert("");
            return;
        }
    } else if (existingCheck->isChecked()) {
        const std::string path = existingFilePath->text().toStdString();
        // All three checks must pass: a regular file, reported encrypted by the security layer,
        // and a full path that contains the plain notes name somewhere (a substring test). An
        // empty field fails the first check.
        if (!isFile(path) || !SecurityManager::fileIsEncrypted(path) ||
            path.find(LibraryManager::noteFilenameOnly) == std::string::npos) {
            warningAlert("Please select a valid notes file");
            return;
        }
        // Adopted as it stands; nothing is created or renamed on this path.
        noteManager->setNotesFile(path);
    } else if (customCheck->isChecked()) {
        // The folder text is glued directly to the plain name; an empty field leaves just the
        // name, for createNotesFile to accept or refuse.
        if (!createOrAdopt(customFolderPath->text().toStdString() +
                           LibraryManager::noteFilenameOnly)) {
            warningAlert("Please select a valid folder");
            return;
        }
    } else {
        warningAlert("");
        return;
    }
    setupComplete();
}

// Needs a non-null noteManager, which OnOk checks. existing is the plain path plus the sealed
// extension, the name the engine would give the new file. If that file exists and is not the one
// being replaced as unopenable, the user may adopt it. A No, or no such file, creates a new file
// from the plain path and returns the manager's answer.
bool NotesSetupController::createOrAdopt(const std::string& path) {
    // A notes file made here before would otherwise be left unused beside a new copy.
    const std::string existing = path + sealedExtension;
    // Never offered: the file this sheet replaces because the password no longer opens it
    // or it is damaged.
    const bool unopenable =
        (noteManager->cannotOpenNotesFile() || noteManager->notesFileDamaged()) &&
        existing == noteManager->notesFileLocation;
    // The yes/no alert is shown only after both earlier tests pass, so the user is never asked
    // about a missing or unopenable file.
    if (isFile(existing) && !unopenable &&
        yesNoAlert("A notes file already exists here",
                   "Use the existing notes file? Choose No to create a new one beside it.",
                   DefaultAnswer::yes)) {
        noteManager->setNotesFile(existing);
        return true;
    }
    return noteManager->createNotesFile(path);
}

// The delegate is told before the sheet is dismissed; with a null delegate the sheet just
// dismisses.
void NotesSetupController::setupComplete() {
    if (delegate != nullptr) {
        delegate->secureNoteSetupComplete();
    }
    dismissController();
}

}  // namespace m2
