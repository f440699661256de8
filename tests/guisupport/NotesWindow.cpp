/*
 * Builds the program's main window from the main storyboard under a preset password and hint, and
 * gives notes tests handles on its notes grid, its notes file and the labels stored on disk. The
 * constructor sets the credentials before instantiating the window, closes any first-run setup
 * sheet and empties the fixture's presentation record; the destructor drops the window before
 * draining the main queue. useNotesFile comes before storedLabels, since both read the note
 * manager's notesFileLocation.
 */
#include "guisupport/NotesWindow.h"

#include <QLabel>
#include <QTest>

#include "app/library/LibraryManager.h"
#include "app/notes/NoteReader.h"
#include "app/services/PasswordCredentials.h"
#include "app/ui/CollectionViewItem.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/projectViewController.h"
#include "platform/Paths.h"
#include "platform/ui/Storyboard.h"
#include "support/LibraryTesting.h"
#include "support/NotesTesting.h"

namespace m2::test {

NotesWindow::NotesWindow(UiFixture& fixture) : fixture_(fixture) {
    PasswordCredentials::instance().setPassword(Morvane::Security::Secret(password));
    PasswordCredentials::instance().setHint(hint);
    platform::ui::Storyboard& board = platform::ui::Storyboard::main();
    registerMainStoryboard(board);
    window_ = board.instantiate<MainWindowController>("mainWindowSausage");
    window_->showWindow();
    // The first-run setup sheet over a fresh window is not what the notes tests look at.
    if (auto* setup = fixture_.presentations().topSheet<platform::ui::ViewController>()) {
        setup->dismissController();
    }
    // Runs the work queued by showing and dismissing, then forgets those presentations so tests
    // see only the sheets they cause.
    fixture_.drainMainQueue();
    fixture_.presentations().clear();
}

NotesWindow::~NotesWindow() {
    // The window goes first so whatever its teardown queues runs in the drain that follows.
    window_.reset();
    fixture_.drainMainQueue();
}

projectViewController& NotesWindow::main() const {
    return *window_->mainContent();
}

platform::ui::CollectionViewWidget& NotesWindow::grid() const {
    return *main().notesView;
}

std::filesystem::path NotesWindow::useNotesFile(const std::vector<NoteItemPtr>& notes) {
    NoteManager& store = main().noteManager;
    (void)platform::ensureBaseFolder();
    // Joined by plain string concatenation, so noteFilename is appended to the folder's text as it
    // stands.
    const std::string plain = platform::documentsFolder().string() + LibraryManager::noteFilename;
    // Saves to the location the store settled on after creating the file, which is also the path
    // returned.
    if (!store.createNotesFile(plain) || !NoteReader::save(notes, store.notesFileLocation)) {
        QTest::qFail("the notes file could not be made", __FILE__, __LINE__);
    }
    store.setup();
    return store.notesFileLocation;
}

CollectionViewItem* NotesWindow::tile(std::size_t item) const {
    return dynamic_cast<CollectionViewItem*>(grid().itemAtIndexPath({0, item}));
}

std::vector<std::string> NotesWindow::tileTitles() const {
    std::vector<std::string> titles;
    // A placeholder keeps one entry per item in section 0, so positions line up with the grid even
    // where a cell is not a CollectionViewItem.
    for (std::size_t item = 0; item < grid().numberOfItemsInSection(0); ++item) {
        const CollectionViewItem* shown = tile(item);
        titles.push_back(shown != nullptr && shown->noteTitle != nullptr
                             ? shown->noteTitle->text().toStdString()
                             : "<no tile>");
    }
    return titles;
}

std::vector<std::string> NotesWindow::storedLabels() const {
    (void)written({});
    const auto notes = NoteReader::load(main().noteManager.notesFileLocation);
    // Reads the file again from disk; "<absent>" is returned when nothing loads, which keeps a
    // missing file distinct from an empty label list.
    return notes ? labelsOf(*notes) : std::vector<std::string>{"<absent>"};
}

void NotesWindow::click(std::size_t item, bool extend) const {
    grid().clickItem({0, item}, extend);
}

NoteItemPtr makeNote(const std::string& label, int category, const std::string& content) {
    auto note = std::make_shared<NoteItem>();
    note->label = label;
    note->content = content;
    note->category = *NoteCategory::Category::fromRawValue(category);
    return note;
}

}  // namespace m2::test
