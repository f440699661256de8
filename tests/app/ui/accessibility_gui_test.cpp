// Every window and sheet of the program, as a screen reader and a reader on a light or a dark
// desktop meet them: each control the keyboard reaches says what it is and what it is for,
// and every text stands out from what is behind it.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableWidget>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/LibraryManager.h"
#include "app/notes/NoteItem.h"
#include "app/services/ProcessReport.h"
#include "app/ui/CollectionViewItem.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/ReportControllerView.h"
#include "app/ui/projectViewController.h"
#include "guisupport/LibraryWindow.h"
#include "guisupport/Screenshot.h"
#include "guisupport/UiFixture.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"
#include "support/LibraryTesting.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::platform::ui::Controller;
using m2::platform::ui::Storyboard;
using m2::platform::ui::ViewController;
using m2::platform::ui::WindowController;

namespace {

// A dark desktop theme: light text on dark grounds, its "mid" close to the window colour.
QPalette darkPalette() {
    // QPalette(button, window) sets those two colours and derives the other roles from them. The
    // calls below then replace the text, base, mid, highlight and placeholder colours in every
    // colour group.
    QPalette dark(QColor(0x3a, 0x3a, 0x3a), QColor(0x2b, 0x2b, 0x2b));
    const QColor text(0xe8, 0xe8, 0xe8);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
          QPalette::BrightText}) {
        dark.setColor(QPalette::All, role, text);
    }
    dark.setColor(QPalette::All, QPalette::Base, QColor(0x1f, 0x1f, 0x1f));
    dark.setColor(QPalette::All, QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::All, QPalette::Mid, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::All, QPalette::Highlight, QColor(0x3d, 0x6f, 0xb4));
    dark.setColor(QPalette::All, QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::All, QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    return dark;
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    // Turns one sRGB channel, from 0 to 1, into linear light. Values up to 0.03928 scale linearly;
    // larger ones follow the 2.4 power curve.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights follow how sensitive the eye is to each primary: pure white gives 1.0, pure
    // black 0.0, and green counts far more than blue.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite for black. White on black gives 1.05/0.05 = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour behind a widget: its own or that of the nearest ancestor that paints one.
QColor groundOf(const QWidget& widget) {
    // Climbs from the widget itself. The first widget that fills its own background, is a window,
    // or has no parent decides the colour, so a label on a plain panel takes the window's colour.
    for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow() || w->parentWidget() == nullptr) {
            // The Active group only, matching the ink that textsOf reads.
            return w->palette().color(QPalette::Active, w->backgroundRole());
        }
    }
    return widget.palette().color(QPalette::Active, QPalette::Window);
}

// What a screen reader is told of the widget: "<role> '<name>'"; empty when it is told too
// little (no name with a letter in it, or no role).
QString spokenAs(QWidget& widget) {
    // Null when no accessible interface exists for the widget; then nothing is spoken and the
    // control counts as unnamed.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&widget);
    if (spoken == nullptr) {
        return {};
    }
    const QString name = spoken->text(QAccessible::Name).trimmed();
    const QAccessible::Role role = spoken->role();
    // A name such as "…" or "*" has no letter and counts as unnamed.
    const bool hasLetter =
        std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
    // Client is the role a plain widget gets when nothing more specific applies, so it tells the
    // listener nothing about what the control is.
    if (!hasLetter || role == QAccessible::NoRole || role == QAccessible::Client) {
        return {};
    }
    // The role is given as its enum number followed by the quoted name, which is enough to tell
    // named controls from unnamed ones.
    return QString::number(role) + " '" + name + "'";
}

// Controls the keyboard reaches: focus by Tab, not a part that passes its focus on, and not
// hidden themselves (a hidden notice says nothing and takes no focus).
std::vector<QWidget*> focusableControls(QWidget& root) {
    std::vector<QWidget*> controls;
    // findChildren searches the whole tree under root, not only its direct children.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // isHidden looks only at whether this widget was hidden itself, so the controls of a
        // window that was never shown still count.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr &&
            !widget->isHidden()) {
            controls.push_back(widget);
        }
    }
    return controls;
}

// The texts the widget shows and the colours they are drawn in; empty when it shows none.
struct ShownText {
    QString text;
    QColor ink;
    QColor ground;
};

std::vector<ShownText> textsOf(QWidget& widget) {
    if (!widget.isEnabled()) {
        return {};  // an unavailable control is exempt
    }
    // Polishing first lets the style apply its palette, so the colours read here are the ones that
    // get drawn.
    widget.ensurePolished();
    const QPalette& colours = widget.palette();
    const auto active = [&](QPalette::ColorRole role) {
        return colours.color(QPalette::Active, role);
    };
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        QTextDocument plain;
        // Label text may be rich text. The plain text decides whether anything shows, so a label
        // holding only markup or spaces is skipped.
        plain.setHtml(label->text());
        if (plain.toPlainText().trimmed().isEmpty()) {
            return {};
        }
        return {{plain.toPlainText(), active(label->foregroundRole()), groundOf(*label)}};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        if (button->text().isEmpty()) {
            return {};
        }
        // Push and tool buttons draw their text on the Button colour. Check boxes and radio
        // buttons draw it on whatever lies behind them.
        const bool boxed = button->inherits("QPushButton") || button->inherits("QToolButton");
        return {{button->text(), active(boxed ? QPalette::ButtonText : button->foregroundRole()),
                 boxed ? active(QPalette::Button) : groundOf(*button)}};
    }
    if (qobject_cast<QLineEdit*>(&widget) != nullptr ||
        qobject_cast<QPlainTextEdit*>(&widget) != nullptr ||
        qobject_cast<QAbstractItemView*>(&widget) != nullptr) {
        // Editors and item views are judged by their Text colour on their Base colour. They are
        // listed by object name because their content varies.
        return {{widget.objectName(), active(QPalette::Text), active(QPalette::Base)}};
    }
    return {};
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<m2::test::UiFixture> fixture_;
    // The manager handed to the main window's content view. The registered factory reads this
    // pointer each time it makes the window, so replacing it first changes which manager the
    // window gets.
    std::unique_ptr<m2::LibraryManager> library_;
    QPalette lightPalette_;

    static Storyboard& storyboard() { return Storyboard::main(); }

    // A window's or a sheet's controller made from the storyboard, its view or window loaded;
    // the test owns it.
    std::unique_ptr<Controller> load(const std::string& identifier, QWidget*& root) {
        // If the identifier yields neither a window nor a view controller, root stays null, which
        // the callers verify. Callers keep the returned controller for as long as they use root.
        auto made = storyboard().instantiateControllerWithIdentifier(identifier);
        root = nullptr;
        // The report shows its texts only for a report: one with a time and a failure.
        if (auto* report = dynamic_cast<m2::ReportControllerView*>(made.get())) {
            auto shown = std::make_shared<m2::ProcessReport>();
            shown->setCurrentProcess(m2::CurrentProcess::decrypting);
            shown->setTimeInterval(42.25);
            // One success and one failure, with a time, so both the summary and the error table
            // have text to check.
            shown->success().emplace_back(true, "ok", "/home/u/a.txt");
            shown->failure().emplace_back(false, "Password incorrect ", "/home/u/b.txt.m2p");
            report->processReport = shown;
        }
        if (auto* window = dynamic_cast<WindowController*>(made.get())) {
            root = window->window();
        } else if (auto* view = dynamic_cast<ViewController*>(made.get())) {
            root = view->view();
        }
        return made;
    }

    // Every window and sheet the storyboard makes, and a note tile, each checked in turn.
    void forEveryWindow(const std::function<void(const QString&, QWidget&)>& check) {
        // Every identifier the storyboard knows, including the main window registered in init.
        for (const std::string& identifier : storyboard().controllerIdentifiers()) {
            QWidget* root = nullptr;
            const auto controller = load(identifier, root);
            // On failure QVERIFY2 returns from this helper, so windows after a failed one go
            // unchecked, but the test is still marked failed.
            QVERIFY2(root != nullptr, identifier.c_str());
            check(QString::fromStdString(identifier), *root);
        }
        // The note tile is not made by the storyboard, so it is built here from a labelled note
        // and checked separately.
        m2::CollectionViewItem tile;
        auto note = std::make_shared<m2::NoteItem>();
        note->label = "Bank";
        tile.showNoteItem(note);
        check("note tile", *tile.view());
    }

    // The library window over a few files, one folder selected, shown.
    std::unique_ptr<WindowController> libraryWindow(m2::projectViewController*& view) {
        const fs::path files = fixture_->home() / "files";
        fs::create_directories(files);
        // The long invoice name is the one the report screenshot later shows in its error table.
        for (const char* name : {"Invoice 2024-03 for the renovation of the kitchen.pdf",
                                 "Passport scan.png", "Taxes.ods"}) {
            m2::test::writeFile(files / name, name);
        }
        {
            // The seed saves a library with the Papers folder and the three files. It is destroyed
            // at the end of this block, before the manager the window uses is made.
            m2::LibraryManager seed;
            seed.folderManager.initItems();
            const auto folder = m2::test::addDocumentsFolder(seed, "Papers");
            seed.fileManager.addFilesByUrl({files.string()}, true, folder->id);
            seed.save();
        }
        library_ = std::make_unique<m2::LibraryManager>();
        auto window = storyboard().instantiate<WindowController>("mainWindowSausage");
        view = dynamic_cast<m2::projectViewController*>(window->contentViewController());
        // Any step that fails answers null, and the caller's QVERIFY then fails the test.
        if (view == nullptr || !m2::test::showExposed(*window) ||
            !m2::test::selectFolder(*view, "Papers")) {
            return nullptr;
        }
        return window;
    }

  private slots:
    // The style's standard palette is the light one, restored after every test.
    void initTestCase() { lightPalette_ = QApplication::style()->standardPalette(); }
    void init() {
        fixture_ = std::make_unique<m2::test::UiFixture>();
        // Registration is repeated for each test. The main-window factory captures this and
        // dereferences library_ only when the window is made.
        m2::registerMainStoryboard(storyboard());
        library_ = std::make_unique<m2::LibraryManager>();
        storyboard().registerController("mainWindowSausage", [this] {
            auto window = std::make_unique<m2::MainWindowController>();
            window->setContentViewController(
                std::make_unique<m2::projectViewController>(*library_));
            return window;
        });
    }
    void cleanup() {
        // Queued work is drained while the manager and the fixture still exist. The manager then
        // goes before the fixture, the reverse of the order init made them in.
        QApplication::setPalette(lightPalette_);
        fixture_->drainMainQueue();
        library_.reset();
        fixture_.reset();
    }

    void everyControlTheKeyboardReachesIsNamed() {
        QStringList unnamed;
        forEveryWindow([&](const QString& window, QWidget& root) {
            for (QWidget* control : focusableControls(root)) {
                // Each control that is not properly spoken is listed with its window, class and
                // object name, so one failure shows them all.
                if (spokenAs(*control).isEmpty()) {
                    unnamed << window + ": " + control->metaObject()->className() + " " +
                                   control->objectName();
                }
            }
        });
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join("\n")));
    }

    // Radio buttons are heard as radio buttons, checked or not as shown, and a click through
    // the screen reader picks one; check boxes stay check boxes; password fields are heard
    // as password fields.
    void everyControlIsHeardByItsRole() {
        QStringList wrong;
        int radios = 0;
        forEveryWindow([&](const QString& window, QWidget& root) {
            for (QWidget* control : root.findChildren<QWidget*>()) {
                QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(control);
                const QString where = window + ": " + control->objectName();
                // A radio button must report its role, its checked state and exactly its visible
                // text as its name.
                if (auto* radio = qobject_cast<QRadioButton*>(control)) {
                    ++radios;
                    if (heard->role() != QAccessible::RadioButton ||
                        bool(heard->state().checked) != radio->isChecked() ||
                        heard->text(QAccessible::Name) != radio->text()) {
                        wrong << where + " is heard as role " + QString::number(heard->role()) +
                                     " '" + heard->text(QAccessible::Name) + "'";
                    }
                } else if (qobject_cast<QCheckBox*>(control) != nullptr &&
                           heard->role() != QAccessible::CheckBox) {
                    wrong << where + " is not heard as a check box";
                } else if (auto* field = qobject_cast<QLineEdit*>(control);
                           field != nullptr && field->echoMode() != QLineEdit::Normal &&
                           !heard->state().passwordEdit) {
                    wrong << where + " is not heard as a password field";
                }
            }
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
        QVERIFY(radios >= 5);  // the notes set-up's three and the sign-on settings' two

        // Pressed through the screen reader, an unchecked one is picked as by a click.
        QWidget* root = nullptr;
        const auto controller = load("notesSetupController", root);
        QVERIFY(root != nullptr);
        auto* custom = root->findChild<QRadioButton*>("customCheck");
        auto* existing = root->findChild<QRadioButton*>("existingCheck");
        QVERIFY(custom != nullptr && existing != nullptr);
        // Counts clicked emissions, the signal a real mouse click would send.
        QSignalSpy clicked(existing, &QRadioButton::clicked);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(existing);
        QVERIFY(heard->actionInterface() != nullptr);
        // The press action is the one a screen reader invokes on a button.
        heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.count(), 1);
    }

    void labelsNameTheFieldsBesideThem_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        // Each row gives a sheet identifier, the object name of a control on it, and the exact
        // accessible name the control must report.
        QTest::newRow("first password") << "setupViewController"
                                        << "passwordOneEdit"
                                        << "Password:";
        QTest::newRow("confirmation") << "setupViewController"
                                      << "passwordTwoEdit"
                                      << "Confirm:";
        QTest::newRow("new password") << "changePasswordViewController"
                                      << "newPasswordOneEdit"
                                      << "New password:";
        QTest::newRow("cloud folder button") << "cloudSetupViewController"
                                             << "iCloudFolderButton"
                                             << "Choose the iCloud folder";
    }
    void labelsNameTheFieldsBesideThem() {
        QFETCH(QString, sheet);
        QFETCH(QString, field);
        QFETCH(QString, name);
        QWidget* root = nullptr;
        const auto controller = load(sheet.toStdString(), root);
        QVERIFY(root != nullptr);
        auto* control = root->findChild<QWidget*>(field);
        QVERIFY(control != nullptr);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(control);
        // An exact comparison, so the label's trailing colon must be part of the spoken name.
        QCOMPARE(spoken->text(QAccessible::Name), name);
    }

    void everyTextStandsOutOnLightAndDarkDesktops_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void everyTextStandsOutOnLightAndDarkDesktops() {
        QFETCH(bool, dark);
        // The palette is set for the whole application before the windows are made, so each one is
        // built with it. cleanup restores the light palette.
        QApplication::setPalette(dark ? darkPalette() : lightPalette_);
        QStringList faint;
        forEveryWindow([&](const QString& window, QWidget& root) {
            for (QWidget* widget : root.findChildren<QWidget*>()) {
                for (const ShownText& shown : textsOf(*widget)) {
                    const double ratio = contrast(shown.ink, shown.ground);
                    // 4.5:1 is WCAG's minimum for normal text. Each text below it is listed with
                    // its window, widget, text and ratio to one decimal, so all of them show in a
                    // single failure.
                    if (ratio < 4.5) {
                        faint << QString("%1: %2 '%3' %4:1")
                                     .arg(window, widget->objectName(), shown.text)
                                     .arg(ratio, 0, 'f', 1);
                    }
                }
            }
        });
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join("\n")));
    }

    // For a person to look at: the library and a report with long names, light and dark.
    void screenshotsOfTheLibraryAndTheReport_data() {
        // The same light and dark rows as the contrast test.
        everyTextStandsOutOnLightAndDarkDesktops_data();
    }
    void screenshotsOfTheLibraryAndTheReport() {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : lightPalette_);
        const char* theme = dark ? "dark" : "light";
        m2::projectViewController* view = nullptr;
        const auto window = libraryWindow(view);
        QVERIFY(window != nullptr);
        // Saved for a person to look at; nothing here asserts the pixels.
        m2::test::saveScreenshot(window->window(),
                                 (std::string("main_window_") + theme + ".png").c_str());

        auto report = std::make_shared<m2::ProcessReport>();
        report->setCurrentProcess(m2::CurrentProcess::encrypting);
        report->setTimeInterval(112.5);
        report->success().emplace_back(true, "ok", "/home/u/Papers/Taxes.ods");
        const std::string longName = "Invoice 2024-03 for the renovation of the kitchen.pdf";
        report->failure().emplace_back(false, "Password incorrect ", "/home/u/Papers/" + longName);
        report->failure().emplace_back(false, "could not open file", "/home/u/Papers/a.txt");
        view->processReport = report;
        // The segue presents the report sheet over the library window, and topSheet then finds it
        // among the fixture's presentations.
        view->performSegueWithIdentifier("showReportSegue", nullptr);
        auto* sheet = fixture_->presentations().topSheet<m2::ReportControllerView>();
        QVERIFY(sheet != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(sheet->window()));
        // The whole name is there for the pointer, and the column shows more than its start.
        QTableWidgetItem* name = sheet->errorTableView->item(0, 0);
        QCOMPARE(name->toolTip(), QString::fromStdString(longName));
        // The column must be at least as wide as the name's first two words, so it shows more than
        // a clipped start.
        QVERIFY(sheet->errorTableView->columnWidth(0) >=
                QFontMetrics(sheet->errorTableView->font()).horizontalAdvance("Invoice 2024-03 "));
        m2::test::saveScreenshot(sheet->window(),
                                 (std::string("report_") + theme + ".png").c_str());
        // Dismissed so that no sheet is still open when cleanup runs.
        sheet->dismissController();
    }
};

M2_GUI_TEST_MAIN(AccessibilityTest)
#include "accessibility_gui_test.moc"
