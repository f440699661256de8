#pragma once

#include <QPointer>

#include <memory>
#include <optional>

#include "app/notes/NoteItem.h"
#include "app/ui/EditedText.h"
#include "app/ui/NoteDelegate.h"
#include "platform/ui/ViewController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class NoteItemViewController;
}

namespace m2 {

// The note editor sheet (storyboard id "noteItemController"): a title, the note's text and
// its category. It stores nothing: OK hands the new or changed note to its delegate. The
// presenter sets viewMode, noteToEdit and delegate before the sheet is shown.
class NoteItemViewController : public platform::ui::ViewController {
    Q_OBJECT

  public:
    // `new` is a keyword here, so the creating mode is new_.
    enum class ViewMode { new_ = 0, edit = 1, view = 2 };
    // The mode of a raw value; absent for any but 0, 1 and 2.
    [[nodiscard]] static std::optional<ViewMode> viewModeFromRaw(int raw);

    NoteItemViewController();
    ~NoteItemViewController() override;

    // Outlets, present once the view has loaded.
    QPointer<QLineEdit> noteTitle;
    QPointer<QPlainTextEdit> noteContents;
    QPointer<QLabel> noteWindowTitle;
    QPointer<QLabel> noteImage;
    QPointer<QComboBox> categoryCombo;  // entry index = the category's raw value
    QPointer<QPushButton> okButton;

    NoteItemPtr noteToEdit;            // the note shown in modes edit and view
    std::optional<ViewMode> viewMode;  // absent until the presenter sets it
    NoteDelegate* delegate = nullptr;  // the main controller, which outlives its sheets

    void OnClose(QObject* sender);
    // Fills the sheet for its mode.
    void viewDidLoad() override;
    // Creates or updates the note and hands it to the delegate; an empty title is refused.
    void OnOk(QObject* sender);
    // Escape and the window's close button: what was typed or changed is dropped only after
    // the user says so.
    void windowCloseRequested() override;
    // Whether the title, the text or the category differ from what the sheet was filled with.
    [[nodiscard]] bool hasChanges() const;
    // The program is asked to end: what was typed is handed over as OK would, without a
    // question (an untitled note is titled for the user), and the sheet goes. True when it
    // was handed over.
    bool saveBeforeTheEnd();
    // saveBeforeTheEnd on every note editor shown with changes (one a lock hid is not: the
    // notes are put away until the next log-on).
    static void saveAllBeforeTheEnd();

  protected:
    void loadView() override;
    // In the note's text Tab types a tab; Ctrl+Tab and Ctrl+Shift+Tab move the focus on.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Creates or updates the note under `title` and hands it to the delegate; false when it
    // was not stored.
    bool store(const QString& title);

    std::unique_ptr<Ui::NoteItemViewController> ui_;
    // The shown note's text and title as they were filled in, so what the user leaves alone
    // goes back exactly as it was stored.
    std::optional<EditedText> shownText_;
    QString rawTextAtLoad_;
    QString titleAtLoad_;
    int categoryAtLoad_ = -1;
};

}  // namespace m2
