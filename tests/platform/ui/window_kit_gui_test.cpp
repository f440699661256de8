/*
 * Tests the window and view-controller layer: storyboard segues, sheet and modal presentation and
 * dismissal, focus hand-over, the quit rule, main-window tracking, frame autosave, view life-cycle
 * callbacks, toolbar editing, menu tags and named images. TracedSheet and SourceController append
 * to the shared `trace` vector, so a test can compare the exact order of questions, preparation
 * and life-cycle steps. `init` runs before every test and builds a fresh fixture, registers every
 * controller and segue on a new storyboard, and then shows one window whose content is a
 * SourceController. Deferred work such as deletions and quit decisions only becomes visible after
 * `drain()`.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "app/library/CloudType.h"
#include "app/services/CurrentProcess.h"
#include "app/services/PasswordStrength.h"
#include "guisupport/UiFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Images.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"

using m2::platform::ui::Application;
using m2::platform::ui::SeguePresentation;
using m2::platform::ui::Storyboard;
using m2::platform::ui::StoryboardSegue;
using m2::platform::ui::Toolbar;
using m2::platform::ui::ViewController;
using m2::platform::ui::WindowController;

namespace {

// Holds every step pushed by TracedSheet and SourceController. `init` clears it, and tests compare
// the whole sequence, so any extra push changes the expected vectors.
std::vector<std::string> trace;

// A sheet that writes each step of its life into the trace.
class TracedSheet : public ViewController {
  public:
    // `viewDidLoad` reads this value, so "load:given" in the trace proves that prepareForSegue ran
    // before the view loaded.
    std::string input;  // set by the presenter's prepareForSegue
    // Runs after "didAppear" is traced, which lets a test act from inside the sheet while it is
    // being presented.
    std::function<void()> onAppear;

    void viewDidLoad() override { trace.push_back("load:" + input); }
    void viewWillAppear() override { trace.push_back("willAppear"); }
    void viewDidAppear() override {
        trace.push_back("didAppear");
        if (onAppear) {
            onAppear();
        }
    }
    void viewWillDisappear() override { trace.push_back("willDisappear"); }
};

// Adds nothing to ViewController; it is a destination class that is not a TracedSheet, for the
// destination type check.
class OtherSheet : public ViewController {};

// A sheet with a heading, a field and a button, in that order.
class FieldSheet : public ViewController {
  public:
    // A QPointer, so it reads as null once the sheet's view and its line edit are destroyed.
    QPointer<QLineEdit> field;

  protected:
    // The label takes no focus, so the line edit is the first widget that can take it; the focus
    // test expects it to hold the focus when the sheet appears.
    void loadView() override {
        auto* view = new QWidget;
        auto* layout = new QVBoxLayout(view);
        layout->addWidget(new QLabel("Name:"));
        field = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(new QPushButton("OK"));
        setView(view);
    }
};

// The content of the test window: performs segues and traces the questions it is asked.
class SourceController : public ViewController {
  public:
    // Returned from shouldPerformSegueWithIdentifier. False makes a segue stop right after this
    // question, as refusedSeguePreparesAndPresentsNothing shows.
    bool allow = true;
    // Starts true, so seeing false proves that prepareForSegue saw a destination whose view was
    // not yet loaded.
    bool destinationWasLoaded = true;

    bool shouldPerformSegueWithIdentifier(const std::string& identifier, QObject*) override {
        trace.push_back("should:" + identifier);
        return allow;
    }
    void prepareForSegue(StoryboardSegue& segue, QObject*) override {
        trace.push_back("prepare:" + segue.identifier());
        // The cast is null for FieldSheet and other destinations, which leaves the flag and the
        // input untouched.
        if (auto* sheet = dynamic_cast<TracedSheet*>(segue.destinationController())) {
            destinationWasLoaded = sheet->isViewLoaded();
            sheet->input = "given";
        }
    }
};

}  // namespace

class WindowKitTest : public QObject {
    Q_OBJECT

  private:
    // The fixture is created before the storyboard and the window in `init`.
    std::unique_ptr<m2::test::UiFixture> fixture_;
    std::unique_ptr<Storyboard> board_;
    std::unique_ptr<WindowController> window_;
    // Non-owning: it points at the content controller that `window_` owns, and it is only valid
    // while `window_` lives.
    SourceController* source_ = nullptr;

    // Runs queued main-thread work. Deferred deletions and the quit decision happen only here, as
    // the tests show.
    void drain() { fixture_->drainMainQueue(); }

    // Builds a new window from the storyboard with a fresh SourceController as its content, but
    // does not show it.
    std::unique_ptr<WindowController> makeWindow() {
        auto controller = board_->instantiate<WindowController>("window");
        controller->setContentViewController(board_->instantiate<SourceController>("source"));
        return controller;
    }

  private slots:
    // Runs before each test. The storyboard must hold every registration before `makeWindow`,
    // because segues resolve their destinations by the registered name.
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        trace.clear();
        board_ = std::make_unique<Storyboard>("Test");
        board_->registerController<WindowController>("window");
        board_->registerController<SourceController>("source");
        board_->registerController<TracedSheet>("traced");
        board_->registerController<OtherSheet>("other");
        board_->registerController<FieldSheet>("fields");
        // Each segue pairs an identifier with a registered controller name and a presentation
        // style. "traced" is reachable both as a sheet and as a modal window.
        board_->registerSegue({"fieldsSegue", "fields", SeguePresentation::sheet});
        board_->registerSegue({"tracedSegue", "traced", SeguePresentation::sheet});
        board_->registerSegue({"modalSegue", "traced", SeguePresentation::modalWindow});
        board_->registerSegue({"otherSegue", "other", SeguePresentation::sheet});
        board_->registerSegue({"windowSegue", "window", SeguePresentation::show});
        window_ = makeWindow();
        // The static_cast holds because makeWindow always sets a SourceController as the content.
        source_ = static_cast<SourceController*>(window_->contentViewController());
        window_->showWindow();
    }
    // Resets the window first, while the fixture and storyboard it was built from still exist.
    void cleanup() {
        window_.reset();
        fixture_.reset();
        board_.reset();
    }

    // Checks the full order ask, prepare, load, appear, and then how the resulting sheet window is
    // set up.
    void segueAsksThenPreparesThenLoadsAndPresents() {
        source_->performSegueWithIdentifier("tracedSegue", nullptr);
        const std::vector<std::string> expected{"should:tracedSegue", "prepare:tracedSegue",
                                                "load:given", "willAppear", "didAppear"};
        QCOMPARE(trace, expected);
        // False here means prepareForSegue ran before the sheet's view was loaded.
        QVERIFY(!source_->destinationWasLoaded);

        const auto presented = source_->presentedViewControllers();
        QCOMPARE(presented.size(), std::size_t(1));
        auto* dialog = qobject_cast<QDialog*>(presented[0]->window());
        QVERIFY(dialog != nullptr && dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(presented[0]->isSheet());
        QCOMPARE(presented[0]->presentingController(), source_);
        // Titled and closable at a fixed size: no minimise or maximise button.
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes mean the sheet cannot be resized.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        // A sheet never becomes the main window.
        QCOMPARE(Application::instance().mainWindow(), window_->window());
        QCOMPARE(Application::instance().mainWindowContentViewController(), source_);
    }

    void modalWindowSegueShowsAnApplicationModalWindow() {
        source_->performSegueWithIdentifier("modalSegue", nullptr);
        const auto presented = source_->presentedViewControllers();
        QCOMPARE(presented.size(), std::size_t(1));
        QVERIFY(!presented[0]->isSheet());
        QCOMPARE(presented[0]->window()->windowModality(), Qt::ApplicationModal);
        QVERIFY(presented[0]->window()->isVisible());
    }

    // A refused segue must leave no trace of preparation and present nothing.
    void refusedSeguePreparesAndPresentsNothing() {
        source_->allow = false;
        source_->performSegueWithIdentifier("tracedSegue", nullptr);
        QCOMPARE(trace, std::vector<std::string>{"should:tracedSegue"});
        QVERIFY(source_->presentedViewControllers().empty());
        drain();
        // After the queue drains, only the test window is visible.
        QCOMPARE(Application::instance().visibleWindows().size(), std::size_t(1));
    }

    // In release builds destinationAs returns null for a wrong class; debug builds treat that as
    // fatal, so the test is skipped there.
    void wrongDestinationClassIsCaught() {
#ifdef NDEBUG
        StoryboardSegue segue("otherSegue", source_, source_, SeguePresentation::sheet);
        QCOMPARE(segue.destinationAs<TracedSheet>(), nullptr);
        // The third constructor argument is source_, and it is returned because it is a
        // SourceController.
        QCOMPARE(segue.destinationAs<SourceController>(), source_);
#else
        QSKIP("fatal in debug builds");
#endif
    }

    // Dismisses three times through two different calls, yet only one "willDisappear" is traced.
    void dismissalIsIdempotentAndDeletesLater() {
        source_->performSegueWithIdentifier("tracedSegue", nullptr);
        QPointer<ViewController> sheet = source_->presentedViewControllers().at(0);
        QPointer<QWidget> dialog = sheet->window();
        trace.clear();
        sheet->dismissController();
        sheet->dismissController();
        source_->dismissViewController(sheet);
        QCOMPARE(trace, std::vector<std::string>{"willDisappear"});
        QVERIFY(!dialog->isVisible());
        // Deletion is deferred, so the QPointer stays set until the queue drains.
        QVERIFY(sheet != nullptr);  // still usable by the code that dismissed it
        QVERIFY(source_->presentedViewControllers().empty());
        drain();
        QVERIFY(sheet == nullptr);
        QVERIFY(dialog == nullptr);
    }

    void closeButtonOfASheetDismissesIt() {
        source_->performSegueWithIdentifier("tracedSegue", nullptr);
        QPointer<ViewController> sheet = source_->presentedViewControllers().at(0);
        // `close()` returns true, meaning the close was accepted and turned into a dismissal.
        QVERIFY(sheet->window()->close());
        QVERIFY(!sheet->isPresented());
        drain();
        QVERIFY(sheet == nullptr);
    }

    // A sheet comes up active with the focus in its first field; the window under it passes
    // any activation on to it; once it goes, the focus is back where the user left it.
    void theFocusGoesToTheSheetAndComesBack() {
        // Gives the empty source view two line edits, so the test can tell where the focus returns
        // to.
        auto* layout = new QVBoxLayout(source_->view());
        auto* first = new QLineEdit;
        auto* second = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        // The window must be active, otherwise setFocus on `second` does not become the
        // application focus.
        QVERIFY(QTest::qWaitForWindowActive(window_->window()));
        second->setFocus();
        QCOMPARE(QApplication::focusWidget(), second);

        source_->performSegueWithIdentifier("fieldsSegue", nullptr);
        auto* sheet = dynamic_cast<FieldSheet*>(source_->presentedViewControllers().at(0));
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->window()->focusWidget(), sheet->field.data());
        // The window manager gives the focus to the window under the sheet: it goes on.
        QApplication::setActiveWindow(window_->window());
        // QTRY_COMPARE spins the event loop until activation has moved on to the sheet, or it
        // times out.
        QTRY_COMPARE(QApplication::activeWindow(), sheet->window());
        QCOMPARE(QApplication::focusWidget(), sheet->field.data());

        sheet->dismissController();
        drain();
        // The focus returns to `second`, the widget the user left, and not to the first field.
        QTRY_COMPARE(QApplication::focusWidget(), second);
    }

    // Each row names who dismisses first: the lower sheet, the upper sheet, or the upper sheet's
    // own code dismissing the lower one.
    void stackedSheetsDismissInEitherOrder_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("lower first") << "lower";
        QTest::newRow("upper first") << "upper";
        QTest::newRow("lower from the upper's code") << "fromUpper";
    }
    void stackedSheetsDismissInEitherOrder() {
        QFETCH(QString, order);
        source_->performSegueWithIdentifier("tracedSegue", nullptr);
        QPointer<ViewController> lower = source_->presentedViewControllers().at(0);
        // The unique_ptr owns the sheet until it is moved into the presentation; `upperRaw` stays
        // available for the lambda.
        auto upperMade = std::make_unique<TracedSheet>();
        TracedSheet* upperRaw = upperMade.get();
        if (order == "fromUpper") {
            // The upper sheet's own code dismisses the lower one, then goes on using itself.
            upperRaw->onAppear = [upperRaw, lower] {
                lower->dismissController();
                upperRaw->input = "still here";
                upperRaw->dismissController();
            };
        }
        // Presented by `lower`. In the "fromUpper" row, `onAppear` already dismisses both sheets
        // during this call.
        QPointer<ViewController> upper = lower->presentViewControllerAsSheet(std::move(upperMade));
        // The upper sheet hangs on the window, not on the lower sheet.
        QVERIFY(upper->window()->parentWidget() == window_->window());
        if (order == "lower") {
            lower->dismissController();
            drain();
            QVERIFY(upper != nullptr && upper->window()->isVisible());
            upper->dismissController();
        } else if (order == "upper") {
            upper->dismissController();
            drain();
            QVERIFY(lower != nullptr && lower->window()->isVisible());
            lower->dismissController();
        }
        // In the "fromUpper" row, both dismissals already ran inside `onAppear`, so only draining
        // is left.
        drain();
        QVERIFY(lower == nullptr);
        QVERIFY(upper == nullptr);
        QVERIFY(window_->window()->isVisible());
    }

    // Columns: whether another window is shown after closing, what the quit rule answers, and how
    // many terminations are expected after one drain.
    void quitsOnlyWhenNoWindowIsVisibleATurnLater_data() {
        QTest::addColumn<bool>("showAnother");
        QTest::addColumn<bool>("rule");
        QTest::addColumn<int>("terminations");
        QTest::newRow("close then show another") << true << true << 0;
        QTest::newRow("close the last window") << false << true << 1;
        QTest::newRow("rule answers false") << false << false << 0;
    }
    void quitsOnlyWhenNoWindowIsVisibleATurnLater() {
        QFETCH(bool, showAnother);
        QFETCH(bool, rule);
        QFETCH(int, terminations);
        // The rule is a closure that returns the row's value.
        Application::instance().setTerminatesAfterLastWindowClosed([rule] { return rule; });
        auto other = makeWindow();
        window_->close();
        if (showAnother) {
            other->showWindow();
        }
        // Zero before draining: the decision is deferred to a later turn of the queue.
        QCOMPARE(fixture_->terminations(),
                 0);  // never decided inside the step that closed the window
        drain();
        // Rows: another window visible gives 0; last window closed with rule true gives 1; rule
        // false gives 0.
        QCOMPARE(fixture_->terminations(), terminations);
        if (showAnother) {
            // Only the first row reaches this branch. `other` is the main window, and closing it
            // with the rule true yields exactly one termination.
            QCOMPARE(Application::instance().mainWindow(), other->window());
            other->close();
            drain();
            QCOMPARE(fixture_->terminations(), 1);
        }
    }

    void windowShownBySegueLivesUntilItCloses() {
        source_->performSegueWithIdentifier("windowSegue", nullptr);
        // A window shown by segue becomes the main window controller, distinct from `window_`.
        QPointer<WindowController> shown = Application::instance().mainWindowController();
        QVERIFY(shown != nullptr && shown != window_.get());
        QVERIFY(shown->window()->isVisible());
        // The fixture records each performed segue by identifier.
        QCOMPARE(fixture_->presentations().performedSegues(),
                 std::vector<std::string>{"windowSegue"});
        shown->close();
        drain();
        // Closing the window and draining the queue deletes its controller.
        QVERIFY(shown == nullptr);
        QCOMPARE(Application::instance().mainWindowController(), window_.get());
    }

    void windowReopensWhereItWasLeft() {
        auto first = makeWindow();
        // The shared autosave name links `first` and `second`, so the geometry saved on close is
        // applied when `second` takes the name.
        first->setWindowFrameAutosaveName("win-pos");
        first->showWindow();
        first->window()->setGeometry(QRect(140, 90, 640, 420));
        first->close();
        auto second = makeWindow();
        second->setWindowFrameAutosaveName("win-pos");
        QCOMPARE(second->window()->geometry(), QRect(140, 90, 640, 420));
        auto unnamed = makeWindow();
        // A window without a name does not get the saved frame.
        QVERIFY(unnamed->window()->geometry() != QRect(140, 90, 640, 420));
    }

    // The main window follows activation: the last shown visible window wins, and closing it falls
    // back to the remaining visible one.
    void mainWindowIsTheLastActivatedVisibleOne() {
        auto other = makeWindow();
        other->showWindow();
        QCOMPARE(Application::instance().mainWindow(), other->window());
        window_->showWindow();
        QCOMPARE(Application::instance().mainWindow(), window_->window());
        window_->close();
        QCOMPARE(Application::instance().mainWindow(), other->window());
        QCOMPARE(Application::instance().mainWindowController(), other.get());
        other->close();
        QCOMPARE(Application::instance().mainWindow(), nullptr);
    }

    void viewLifeCycleFollowsTheWindow() {
        // Records its own steps instead of using `trace`, because this controller is not created
        // by the storyboard.
        class Content : public ViewController {
          public:
            std::vector<std::string> steps;
            void viewDidLoad() override { steps.push_back("load"); }
            void viewWillAppear() override { steps.push_back("willAppear"); }
            void viewDidAppear() override { steps.push_back("didAppear"); }
            void viewWillDisappear() override { steps.push_back("willDisappear"); }
        };
        WindowController controller;
        auto content = std::make_unique<Content>();
        Content* raw = content.get();
        controller.setContentViewController(std::move(content));
        // The content's view stays unloaded until the window is first shown.
        QVERIFY(!raw->isViewLoaded());
        controller.showWindow();
        controller.window()->hide();
        controller.showWindow();
        QVERIFY(controller.window()->close());
        // Hiding gives "willDisappear"; showing again gives the appear pair, but no second "load".
        const std::vector<std::string> expected{"load",          "willAppear", "didAppear",
                                                "willDisappear", "willAppear", "didAppear",
                                                "willDisappear"};
        QCOMPARE(raw->steps, expected);
    }

    void toolbarListsIdentifiersAfterInsertsAndRemovals() {
        QToolBar bar;
        Toolbar toolbar(&bar);
        int pressed = 0;
        toolbar.defineItem("addFile", "Add File", "addFile", [&] { ++pressed; });
        toolbar.defineItem("settings", "Settings", "settings", {});
        // "hline" becomes a separator and the flexible space identifier becomes an expanding
        // widget action, as the checks on actions 2 and 3 confirm.
        const std::vector<std::string> wanted{"addFile", "hline", "NSToolbarFlexibleSpaceItem",
                                              "settings"};
        // Two rounds of clearing and rebuilding show that removal leaves no stale actions on the
        // bar.
        for (int round = 0; round < 2; ++round) {
            while (toolbar.count() > 0) {
                toolbar.removeItemAtIndex(0);
            }
            QVERIFY(bar.actions().isEmpty());
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                QVERIFY(toolbar.insertItemWithItemIdentifier(wanted[i], i));
            }
            QCOMPARE(toolbar.itemIdentifiers(), wanted);
        }
        QVERIFY(!toolbar.insertItemWithItemIdentifier("noSuchItem", 0));
        // Duplicates are allowed: the list becomes addFile, settings, hline, flexible space,
        // settings.
        QVERIFY(toolbar.insertItemWithItemIdentifier("settings", 1));
        QVERIFY(toolbar.insertItemWithItemIdentifier("hline", 99));  // past the end: appended
        // Index 99 is out of range and removes nothing. After the append at 99, that leaves the
        // six items expected below.
        toolbar.removeItemAtIndex(99);
        QCOMPARE(toolbar.itemIdentifiers(),
                 (std::vector<std::string>{"addFile", "settings", "hline",
                                           "NSToolbarFlexibleSpaceItem", "settings", "hline"}));
        // The bar shows the items in the same order.
        QCOMPARE(bar.actions().size(), 6);
        for (int i = 0; i < 6; ++i) {
            // Each bar action must be the same object the toolbar reports at that index.
            QCOMPARE(bar.actions()[i], toolbar.actionAt(static_cast<std::size_t>(i)));
        }
        QVERIFY(bar.actions()[2]->isSeparator());
        auto* spacer = qobject_cast<QWidgetAction*>(bar.actions()[3]);
        QVERIFY(spacer != nullptr);
        QCOMPARE(spacer->defaultWidget()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        // Triggering the action runs the callback passed to defineItem, so `pressed` becomes 1.
        toolbar.actionForIdentifier("addFile")->trigger();
        QCOMPARE(pressed, 1);
        QVERIFY(!toolbar.actionForIdentifier("addFile")->icon().isNull());
    }

    void menuItemsAreFoundByTag() {
        QMenuBar bar;
        QMenu* file = bar.addMenu("File");
        QMenu* notes = bar.addMenu("Notes");
        QMenu* library = bar.addMenu("Library");
        m2::platform::ui::setMenuItemTag(*notes->menuAction(), 1001);
        m2::platform::ui::setMenuItemTag(*library->menuAction(), 1002);
        m2::platform::ui::setMenuItemTag(*file->addAction("Nested"), 1003);
        // Indexes count the bar's top-level actions: File is 0, Notes is 1 and Library is 2.
        QCOMPARE(m2::platform::ui::indexOfItemWithTag(bar, 1001), 1);
        QCOMPARE(m2::platform::ui::indexOfItemWithTag(bar, 1002), 2);
        QCOMPARE(m2::platform::ui::itemWithTag(bar, 1001), notes->menuAction());
        // Only top-level items count: a tagged item inside a menu is not found on the bar.
        QCOMPARE(m2::platform::ui::indexOfItemWithTag(bar, 1003), -1);
        QCOMPARE(m2::platform::ui::itemWithTag(bar, 1004), nullptr);
    }

    void everyImageTheWindowsNameLoads() {
        std::vector<std::string> names{
            // folders and library cells
            "home-16", "favorite-16", "favorite-off-16", "lock-16", "documents-16", "folder-16",
            // placeholders over an empty library
            "empty", "emptyHome", "emptyFav", "emptyEncrypted", "emptywithFilter",
            // report outcomes
            "ok_button", "warning", "delete_button_error",
            // note categories and the editor
            "note", "note-blue", "note-lightblue", "note-green", "note-orange", "note-pink",
            "note-purple", "note-silver", "note-red", "note-darkblue", "note-emerald",
            "editnote-32", "newnote-32",
            // toolbar items
            "addFile", "addFolder", "delFiles", "encrypt", "decrypt", "shred", "cloud", "addNote",
            "deleteNote", "editNote", "libraryView", "noteView", "logoff", "openFile", "settings",
            "help",
            // the program and its drop target
            "morvane2", "dropfiles"};
        // Only processes with a non-empty progress icon add a name.
        for (const auto process : {m2::CurrentProcess::idel, m2::CurrentProcess::refreshingCloud,
                                   m2::CurrentProcess::shredding, m2::CurrentProcess::encrypting,
                                   m2::CurrentProcess::decrypting, m2::CurrentProcess::addingFiles,
                                   m2::CurrentProcess::changePassword}) {
            if (!m2::progressIcon(process).empty()) {
                names.push_back(m2::progressIcon(process));
            }
        }
        for (const auto cloud : m2::CloudType::allCases) {
            names.push_back(m2::CloudType(cloud).image());
        }
        // Dereferences the result for each raw value from 1 to 7, so each must map to a strength.
        for (int raw = 1; raw <= 7; ++raw) {
            names.emplace_back(m2::image(*m2::passwordStrengthValue(raw)));
        }
        for (const std::string& name : names) {
            const QImage image = m2::platform::ui::imageNamed(name);
            QVERIFY2(!image.isNull(), name.c_str());
            // Something is drawn: not every pixel is transparent.
            bool drawn = false;
            // The scan stops at the first pixel with non-zero alpha.
            for (int y = 0; y < image.height() && !drawn; ++y) {
                for (int x = 0; x < image.width() && !drawn; ++x) {
                    drawn = qAlpha(image.pixel(x, y)) != 0;
                }
            }
            QVERIFY2(drawn, name.c_str());
            QVERIFY2(!m2::platform::ui::iconNamed(name).isNull(), name.c_str());
        }
        // A contact sheet of every picture, to look at.
        const auto all = m2::platform::ui::imageNames();
        // Eight 72-pixel columns, with rows rounded up: for example, 50 names need (50+7)/8 = 7
        // rows, or 504 pixels.
        QImage sheet(8 * 72, static_cast<int>((all.size() + 7) / 8) * 72, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Index 10 gives column 2 and row 1, so the cell starts at (144, 72).
            const QRect cell(static_cast<int>(i % 8) * 72, static_cast<int>(i / 8) * 72, 72, 72);
            // Each image is fitted within 48×48 keeping its aspect ratio, centred horizontally 2
            // pixels below the cell top, and the name is drawn from 52 pixels down.
            const QSize size =
                m2::platform::ui::imageSize(all[i]).scaled(48, 48, Qt::KeepAspectRatio);
            painter.drawImage(cell.x() + (72 - size.width()) / 2, cell.y() + 2,
                              m2::platform::ui::imageNamed(all[i], size));
            painter.drawText(cell.adjusted(0, 52, 0, 0), Qt::AlignHCenter,
                             QString::fromStdString(all[i]));
        }
        painter.end();
        // M2_BINARY_DIR is a string literal that concatenates with the suffixes.
        QDir().mkpath(M2_BINARY_DIR "/screenshots");
        QVERIFY(sheet.save(M2_BINARY_DIR "/screenshots/images.png"));

        // Covers an unknown name, the empty name, a name with a folder part and a name with a file
        // extension; every lookup must reject each one.
        for (const std::string unknown :
             {"no-such-image", "", "../images/lock-16", "lock-16.svg"}) {
            QVERIFY2(!m2::platform::ui::hasImageNamed(unknown), unknown.c_str());
            QVERIFY(m2::platform::ui::imageNamed(unknown).isNull());
            QVERIFY(m2::platform::ui::pixmapNamed(unknown).isNull());
            QVERIFY(m2::platform::ui::iconNamed(unknown).isNull());
        }
    }
};

// The macro provides `main` for this test class.
M2_GUI_TEST_MAIN(WindowKitTest)
#include "window_kit_gui_test.moc"
