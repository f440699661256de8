/*
 * Implements the note editor sheet: loadView builds the form from its generated UI and wires the
 * buttons and key filters, viewDidLoad fills it from viewMode and noteToEdit, and OK or the
 * program's end saves through store, which builds the note and hands it to the delegate. The
 * title, raw text and category index captured at fill time serve both hasChanges, which decides
 * whether closing asks first, and store, which gives back the stored title and text untouched
 * where the user changed nothing. viewDidLoad reads viewMode and noteToEdit once, so they must be
 * set before the view loads.
 */
#include "app/ui/NoteItemViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <vector>

#include "app/notes/NoteCategory.h"
#include "app/services/Alerts.h"
#include "platform/ui/Images.h"
#include "platform/ui/KitWindows.h"
#include "ui_NoteItemViewController.h"

namespace m2 {

std::optional<NoteItemViewController::ViewMode> NoteItemViewController::viewModeFromRaw(int raw) {
    // Only 0, 1 and 2 map to a mode; for example, 3 or -1 give nullopt.
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<ViewMode>(raw);
}

NoteItemViewController::NoteItemViewController() = default;
NoteItemViewController::~NoteItemViewController() = default;

void NoteItemViewController::loadView() {
    auto* view = new QWidget;
    // ui_ stays a member because the outlets point into the widgets it set up.
    ui_ = std::make_unique<Ui::NoteItemViewController>();
    ui_->setupUi(view);
    noteTitle = ui_->noteTitle;
    noteContents = ui_->noteContents;
    noteWindowTitle = ui_->noteWindowTitle;
    noteImage = ui_->noteImage;
    categoryCombo = ui_->categoryCombo;
    okButton = ui_->okButton;
    // The entries follow the raw values, so an entry's index is its category.
    for (const NoteCategory::Category category : NoteCategory::Category::allCases) {
        categoryCombo->addItem(platform::ui::iconNamed(category.image()),
                               QString::fromStdString(category.asString()));
    }
    noteImage->setPixmap(platform::ui::pixmapNamed("newnote-32", QSize(32, 32)));
    // Each button passes itself as the sender.
    connect(okButton, &QPushButton::clicked, this, [this] { OnOk(okButton); });
    connect(ui_->closeButton, &QPushButton::clicked, this, [this] { OnClose(ui_->closeButton); });
    // Tab types a tab in the text; eventFilter moves the focus on Ctrl+Tab instead.
    noteContents->setTabChangesFocus(false);
    noteContents->installEventFilter(this);
    // Ctrl+Return saves from either field, as it confirms elsewhere in the program.
    noteTitle->installEventFilter(this);
    setView(view);
}

void NoteItemViewController::viewDidLoad() {
    // Without a note nothing is filled: a new sheet starts with empty fields.
    if (noteToEdit != nullptr) {
        if (viewMode == ViewMode::view) {
            noteContents->setReadOnly(true);
            noteTitle->setReadOnly(true);
            categoryCombo->setEnabled(false);
            okButton->setText("Close");
        } else if (viewMode == ViewMode::edit) {
            okButton->setText("Update");
            noteImage->setPixmap(platform::ui::pixmapNamed("editnote-32", QSize(32, 32)));
        }
        noteWindowTitle->setText("Edit your Secure note");
        shownText_.emplace(noteToEdit->content);
        noteContents->setPlainText(shownText_->shown());
        // The raw text is read back from the document after it is filled, so later comparisons use
        // the document's own form of the text.
        rawTextAtLoad_ = noteContents->document()->toRawText();
        titleAtLoad_ = QString::fromStdString(noteToEdit->label);
        noteTitle->setText(titleAtLoad_);
        categoryCombo->setCurrentIndex(noteToEdit->category.rawValue());
    }
    if (viewMode == ViewMode::new_) {
        okButton->setText("Create");
        // A new note starts in NoCategory.
        categoryCombo->setCurrentIndex(
            NoteCategory::Category(NoteCategory::Category::NoCategory).rawValue());
    }
    // Taken after both branches, so it matches what the combo shows.
    categoryAtLoad_ = categoryCombo->currentIndex();
}

bool NoteItemViewController::hasChanges() const {
    // A read-only sheet, or one never loaded, has no changes.
    if (!isViewLoaded() || viewMode == ViewMode::view) {
        return false;
    }
    return noteTitle->text() != titleAtLoad_ ||
           noteContents->document()->toRawText() != rawTextAtLoad_ ||
           categoryCombo->currentIndex() != categoryAtLoad_;
}

void NoteItemViewController::windowCloseRequested() {
    // Without changes the sheet goes at once; answering no keeps it open.
    if (hasChanges() &&
        !yesNoAlert("Discard the changes to this note?",
                    "What you typed in this note has not been saved and will be lost.")) {
        return;
    }
    dismissController();
}

namespace {

bool isControlReturn(const QEvent* event) {
    // ShortcutOverride is matched as well so the key is claimed before any shortcut; only KeyPress
    // clicks OK.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The keypad flag is dropped so Ctrl with the keypad Enter also counts.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           modifiers == Qt::ControlModifier;
}

}  // namespace

bool NoteItemViewController::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == noteContents || watched == noteTitle) && isControlReturn(event)) {
        // Taken here before the main window's menu, whose Ctrl+Return opens a file.
        event->accept();
        if (event->type() == QEvent::KeyPress && okButton->isEnabled()) {
            okButton->click();
        }
        return true;
    }
    if (watched == noteContents && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (key->modifiers() & Qt::ControlModifier) != 0) {
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) != 0;
            QWidget* sheet = noteContents->window();
            QWidget* next = noteContents;
            // Walks the focus chain, skipping widgets that take no Tab focus or are disabled,
            // hidden or in another window; with none found it comes back to noteContents and the
            // focus stays.
            do {
                next = back ? next->previousInFocusChain() : next->nextInFocusChain();
            } while (next != noteContents &&
                     ((next->focusPolicy() & Qt::TabFocus) == 0 || !next->isEnabled() ||
                      !next->isVisible() || next->window() != sheet));
            next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
    }
    // Every other event goes on to the base filter.
    return ViewController::eventFilter(watched, event);
}

void NoteItemViewController::OnClose(QObject*) {
    dismissController();
}

void NoteItemViewController::OnOk(QObject*) {
    // In view mode the button reads Close and only dismisses.
    if (viewMode == ViewMode::view) {
        dismissController();
        return;
    }
    const QString titleNow = noteTitle->text();
    // An empty title is refused and the sheet stays open.
    if (titleNow.isEmpty()) {
        warningAlert("Please enter a valid note title");
        return;
    }
    // The sheet stays when the delegate refuses the note.
    if (store(titleNow)) {
        dismissController();
    }
}

bool NoteItemViewController::saveBeforeTheEnd() {
    // An unchanged sheet stays as it is and reports false.
    if (!hasChanges()) {
        return false;
    }
    // No one may be there to answer a question: a note without a title keeps its text.
    const QString titleNow = noteTitle->text();
    if (!store(titleNow.isEmpty() ? QStringLiteral("Untitled note") : titleNow)) {
        return false;
    }
    dismissController();
    return true;
}

void NoteItemViewController::saveAllBeforeTheEnd() {
    // Editors are gathered first and saved afterwards, since saving dismisses them; QPointer turns
    // null for any editor destroyed meanwhile.
    std::vector<QPointer<NoteItemViewController>> editors;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // One a lock hid waits for the next log-on: the notes it would join are put away.
        auto* host = dynamic_cast<platform::ui::PresentationHost*>(window);
        // A hidden host is skipped.
        if (host != nullptr && host->isVisible()) {
            if (auto* editor = dynamic_cast<NoteItemViewController*>(host->controller())) {
                editors.emplace_back(editor);
            }
        }
    }
    for (const auto& editor : editors) {
        if (editor != nullptr) {
            (void)editor->saveBeforeTheEnd();
        }
    }
}

bool NoteItemViewController::store(const QString& titleNow) {
    // The stored bytes where the user changed nothing; the document's raw text keeps the
    // special spaces and line separators its plain text would flatten.
    const bool shown = shownText_.has_value() && noteToEdit != nullptr;
    const std::string title =
        shown && titleNow == titleAtLoad_ ? noteToEdit->label : titleNow.toStdString();
    const QString rawText = noteContents->document()->toRawText();
    // A new note's text comes from an empty EditedText; an unchanged shown text gives back the
    // stored content; otherwise shownText_ works out the result from the text at fill time and the
    // text now.
    const std::string text = !shown ? EditedText("").result("", rawText)
                             : rawText == rawTextAtLoad_
                                 ? noteToEdit->content
                                 : shownText_->result(rawTextAtLoad_, rawText);
    const auto fill = [&](NoteItem& note) {
        note.label = title;
        note.content = text;
        // A combo index with no category leaves the note's category as it was.
        if (const auto category =
                NoteCategory::Category::fromRawValue(categoryCombo->currentIndex())) {
            note.category = *category;
        }
    };
    if (viewMode == ViewMode::edit && noteToEdit != nullptr) {
        fill(*noteToEdit);
        // Not stored: what was typed stays here.
        return delegate == nullptr || delegate->editNoteItem(noteToEdit);
    }
    // A new note is a fresh object, handed to the delegate only after it is filled.
    if (viewMode == ViewMode::new_) {
        auto note = std::make_shared<NoteItem>();
        fill(*note);
        return delegate == nullptr || delegate->newNoteItem(note);
    }
    // With the mode absent nothing is stored, and true is reported.
    return true;
}

}  // namespace m2
