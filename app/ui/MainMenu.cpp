/*
 * Builds the menu bar from tables of `Item` entries. Each entry runs a `std::function` made by
 * `delegate`, `window` or `windowSegue`, and these look up their target only when triggered. When
 * no target exists at that moment, the command does nothing. Menus may carry a numeric tag, and
 * entries that mirror a toolbar item get that item's name as their object name. The F10 shortcut
 * is added only once, even when the bar is rebuilt.
 */
#include "app/ui/MainMenu.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <functional>

#include "app/ui/AppDelegate.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/projectViewController.h"
#include "platform/ui/Menus.h"

namespace m2 {
namespace {

using Action = void (AppDelegate::*)(QObject*);
using WindowAction = void (MainWindowController::*)(QObject*);

// One menu entry; the tables rely on aggregate initialisation, with `toolbarItem` optional.
struct Item {
    const char* title;  // nullptr: a separator; "&" marks the mnemonic
    std::function<void(QObject*)> run;
    QKeySequence shortcut;
    const char* toolbarItem = nullptr;  // the toolbar item it stands for, if any
};

// The application delegate's menu action of that name.
std::function<void(QObject*)> delegate(Action action) {
    // The delegate is fetched on each trigger rather than captured, so a command with no delegate
    // at that moment is ignored.
    return [action](QObject* sender) {
        if (AppDelegate* shared = AppDelegate::shared()) {
            (shared->*action)(sender);
        }
    };
}

// The window controller of the current main window, when that is the main window of ours.
MainWindowController* currentMainWindow() {
    // Yields null when there is no main controller or when its window controller is of another
    // kind.
    AppDelegate* shared = AppDelegate::shared();
    projectViewController* content = shared != nullptr ? shared->mainController() : nullptr;
    return content != nullptr ? dynamic_cast<MainWindowController*>(content->windowController())
                              : nullptr;
}

// The toolbar action of the main window, so the menu does what the toolbar item does.
std::function<void(QObject*)> window(WindowAction action) {
    return [action](QObject* sender) {
        if (MainWindowController* main = currentMainWindow()) {
            (main->*action)(sender);
        }
    };
}

std::function<void(QObject*)> windowSegue(const char* identifier) {
    // The identifier must be a string literal or otherwise outlive the menu, since only the
    // pointer is captured.
    return [identifier](QObject* sender) {
        if (MainWindowController* main = currentMainWindow()) {
            main->performSegueIfDefined(identifier, sender);
        }
    };
}

// A tag of 0 means the menu gets no tag.
QMenu* addMenu(QMenuBar& bar, const char* title, int tag, std::initializer_list<Item> items) {
    QMenu* menu = bar.addMenu(QString::fromUtf8(title));
    if (tag != 0) {
        platform::ui::setMenuItemTag(*menu->menuAction(), tag);
    }
    for (const Item& item : items) {
        if (item.title == nullptr) {
            menu->addSeparator();
            continue;
        }
        // An empty `QKeySequence` leaves the entry without a shortcut.
        QAction* entry = menu->addAction(QString::fromUtf8(item.title));
        entry->setShortcut(item.shortcut);
        if (item.toolbarItem != nullptr) {
            entry->setObjectName(QString::fromUtf8(item.toolbarItem));
        }
        // The action is both the connection's context and the sender passed on, so the connection
        // ends with the action.
        QObject::connect(entry, &QAction::triggered, entry,
                         [entry, run = item.run] { run(entry); });
    }
    return menu;
}

}  // namespace

void buildMainMenu(QMenuBar& bar) {
    // Cleared first so that building again replaces the menus instead of adding a second set.
    bar.clear();
    const QKeySequence none;
    addMenu(
        bar, "&Morvane 2", 0,
        {{"&About Morvane 2 Riravevovavi", delegate(&AppDelegate::OnAbout), none},
         {nullptr, {}, none},
         {"&Preferences…", delegate(&AppDelegate::OnPreferences),
          QKeySequence(Qt::CTRL | Qt::Key_Comma), "settings"},
         {"&Log Off", windowSegue("logoffSegue"), QKeySequence(Qt::CTRL | Qt::Key_L), "logoff"},
         {nullptr, {}, none},
         {"&Quit Morvane 2", delegate(&AppDelegate::OnQuit), QKeySequence(Qt::CTRL | Qt::Key_Q)}});
    addMenu(bar, "&File", 1002,
            {{"&New Library Folder", delegate(&AppDelegate::OnNewLibraryFolder),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
             {"&Add Files…", delegate(&AppDelegate::OnAddLibraryFile),
              QKeySequence(Qt::CTRL | Qt::Key_O), "addFile"},
             {"Add &Folder Contents…", delegate(&AppDelegate::AddFolderContents),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), "addFolder"},
             {nullptr, {}, none},
             {"&Open File", window(&MainWindowController::OnOpenSelectedFile),
              QKeySequence(Qt::CTRL | Qt::Key_Return), "openFile"},
             {nullptr, {}, none},
             {"&Delete Selected Files", delegate(&AppDelegate::OnDeleteSelectedFiles), none,
              "delFiles"},
             {"Delete Selected Fold&er", delegate(&AppDelegate::OnDeleteSelectedFolder), none},
             {nullptr, {}, none},
             {"&Cloud Folders…", window(&MainWindowController::OnCloud),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), "cloud"}});
    addMenu(bar, "&Edit", 1004,
            {{"Select &All", delegate(&AppDelegate::OnSel), QKeySequence(Qt::CTRL | Qt::Key_A)}});
    addMenu(bar, "&Security", 1003,
            {{"&Encrypt", delegate(&AppDelegate::OnEncrypt), QKeySequence(Qt::CTRL | Qt::Key_E),
              "encrypt"},
             {"&Decrypt", delegate(&AppDelegate::OnDecrypt), QKeySequence(Qt::CTRL | Qt::Key_D),
              "decrypt"},
             {"&Shred", delegate(&AppDelegate::OnShred), none, "shred"}});
    QMenu* notes =
        addMenu(bar, "&Notes", 1001,
                {{"&Add Note", delegate(&AppDelegate::OnAddNote),
                  QKeySequence(Qt::CTRL | Qt::Key_N), "addNote"},
                 {"&Edit Note", delegate(&AppDelegate::OnEditNote), none, "editNote"},
                 {"&View Note", delegate(&AppDelegate::OnViewNote), none},
                 {"&Delete Note", delegate(&AppDelegate::OnDeleteNote), none, "deleteNote"}});
    // The Notes menu and its actions exist, but its title is kept off the bar.
    notes->menuAction()->setVisible(false);
    addMenu(bar, "&View", 0,
            {{"&Library", window(&MainWindowController::OnLibraryView),
              QKeySequence(Qt::CTRL | Qt::Key_1), "libraryView"},
             {"&Notes", window(&MainWindowController::OnShowNotes),
              QKeySequence(Qt::CTRL | Qt::Key_2), "noteView"}});
    addMenu(bar, "&Help", 0,
            {{"Morvane 2 &Help", [](QObject*) { AppDelegate::openWebPage(AppDelegate::helpPage); },
              QKeySequence(Qt::Key_F1), "help"},
             {"&Getting Started", delegate(&AppDelegate::OnShowGettingStarted), none},
             {"&About Morvane 2 Riravevovavi", delegate(&AppDelegate::OnAbout), none}});

    // F10 opens the first menu, as on the other desktops' programs.
    if (bar.findChild<QShortcut*>("menuKey") != nullptr) {
        return;
    }
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &bar);
    f10->setObjectName("menuKey");
    QObject::connect(f10, &QShortcut::activated, &bar, [&bar] {
        // Hidden menus, such as Notes, are skipped, so F10 opens the first menu that can be seen.
        for (QAction* top : bar.actions()) {
            if (top->isVisible() && top->menu() != nullptr) {
                bar.setActiveAction(top);
                return;
            }
        }
    });
}

}  // namespace m2
