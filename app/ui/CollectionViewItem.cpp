/*
 * Builds and fills one tile of the notes grid, and routes its two buttons either to the note
 * editor or to deletion. loadView creates a NoteTileView, builds the generated layout on it and
 * wires the buttons, and viewDidLoad then clears the highlight. showNoteItem loads the view first
 * if needed, then fills or empties the labels and enables the buttons only while thisNote holds a
 * note. Selection shows as a black border that NoteTileView paints at the width setHighlight sets.
 * Deleting asks first and then hands thisNote to the main window's projectViewController, while
 * viewing presents a NoteItemViewController sheet in edit mode.
 */
#include "app/ui/CollectionViewItem.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include <map>
#include <string>

#include "app/services/Alerts.h"
#include "app/ui/NoteItemViewController.h"
#include "app/ui/projectViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Images.h"
#include "platform/ui/Storyboard.h"
#include "ui_CollectionViewItem.h"

namespace m2 {
namespace {

// Pen width of the selected tile's border; paintEvent insets by half of it so the whole stroke
// stays inside the tile.
constexpr qreal selectedBorderWidth = 2.5;
// Edge, in pixels, of the square that each category picture is drawn at.
constexpr int pictureSize = 48;

// The eleven category pictures, drawn once: tiles are filled again as the grid scrolls.
// Pixmaps live on the main thread only, and so does this cache.
const QPixmap& categoryPicture(const std::string& name) {
    // Keyed by image name. try_emplace inserts an empty pixmap on the first lookup, and only then
    // is the picture drawn, so later calls return the stored one. The returned references stay
    // valid because std::map never moves its nodes.
    static std::map<std::string, QPixmap> drawn;
    auto [found, isNew] = drawn.try_emplace(name);
    if (isNew) {
        found->second = platform::ui::pixmapNamed(name, QSize(pictureSize, pictureSize));
    }
    return found->second;
}

}  // namespace

NoteTileView::NoteTileView(QWidget* parent) : QWidget(parent) {
    QPalette colours = palette();
    // Only the Active and Inactive groups are set, so a disabled tile keeps the palette's disabled
    // colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Window, Qt::white);
        colours.setColor(group, QPalette::WindowText, Qt::black);
    }
    setPalette(colours);
}

void NoteTileView::setBorderWidth(qreal width) {
    borderWidth_ = width;
    // Schedules a repaint so the new border width shows.
    update();
}

void NoteTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (borderWidth_ > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black);
        pen.setWidthF(borderWidth_);
        painter.setPen(pen);
        // With width 2.5 the inset is 1.25, so a stroke centred 1.25 in from each edge covers 0 to
        // 2.5 and is not clipped.
        const qreal inset = borderWidth_ / 2;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
}

CollectionViewItem::CollectionViewItem() = default;
CollectionViewItem::~CollectionViewItem() = default;

void CollectionViewItem::loadView() {
    auto* view = new NoteTileView;
    ui_ = std::make_unique<Ui::CollectionViewItem>();
    // setupUi builds the child widgets on the view, so the outlets copied on the next lines exist
    // only after this.
    ui_->setupUi(view);
    noteTitle = ui_->noteTitle;
    imageFile = ui_->imageFile;
    ui_->viewButton->setIcon(platform::ui::iconNamed("editNote"));
    ui_->deleteButton->setIcon(platform::ui::iconNamed("deleteNote"));
    // The lambdas capture this, and passing this as the context drops the connections when the
    // item is destroyed.
    connect(ui_->viewButton, &QPushButton::clicked, this, [this] { OnViewNote(ui_->viewButton); });
    connect(ui_->deleteButton, &QPushButton::clicked, this,
            [this] { OnDeleteNote(ui_->deleteButton); });
    setView(view);
}

void CollectionViewItem::viewDidLoad() {
    // Starts unselected: a border width of 0 makes paintEvent skip the border.
    setHighlight(false);
}

NoteTileView* CollectionViewItem::tileView() {
    // Before the view loads there is no tile, and callers such as setHighlight then do nothing.
    return isViewLoaded() ? static_cast<NoteTileView*>(view()) : nullptr;
}

void CollectionViewItem::showNoteItem(const NoteItemPtr& note) {
    // Loads the view first, so ui_ and the outlets are set even when this runs before the grid has
    // shown the tile.
    loadViewIfNeeded();
    thisNote = note;
    // A null note blanks the tile and disables both buttons, so neither handler is reached without
    // a note.
    if (note == nullptr) {
        imageFile->clear();
        noteTitle->clear();
        ui_->viewButton->setEnabled(false);
        ui_->deleteButton->setEnabled(false);
        return;
    }
    imageFile->setPixmap(categoryPicture(note->category.image()));
    noteTitle->setText(QString::fromStdString(note->label));
    noteTitle->setToolTip(noteTitle->text());
    // What a screen reader says of the tile and its two buttons.
    view()->setAccessibleName(noteTitle->text());
    view()->setAccessibleDescription(QString::fromStdString(note->category.asString()));
    ui_->viewButton->setAccessibleName("View note " + noteTitle->text());
    ui_->deleteButton->setAccessibleName("Delete note " + noteTitle->text());
    ui_->viewButton->setEnabled(true);
    ui_->deleteButton->setEnabled(true);
}

void CollectionViewItem::setHighlight(bool selected) {
    if (NoteTileView* tile = tileView()) {
        tile->setBorderWidth(selected ? selectedBorderWidth : 0);
    }
}

void CollectionViewItem::OnDeleteNote(QObject*) {
    // Nothing is deleted unless the user answers yes.
    if (!yesNoAlert("Are you sure you would like to delete this note?", "")) {
        return;
    }
    deleteNote();
}

void CollectionViewItem::OnViewNote(QObject*) {
    showNote();
}

void CollectionViewItem::deleteNote() {
    // dynamic_cast yields null when the content controller is not a projectViewController, and
    // then nothing is deleted.
    auto* main = dynamic_cast<projectViewController*>(
        platform::ui::Application::instance().mainWindowContentViewController());
    if (main != nullptr && thisNote != nullptr) {
        main->deleteNoteItem(thisNote);
    }
}

void CollectionViewItem::showNote() {
    auto editor =
        platform::ui::Storyboard::main().instantiate<NoteItemViewController>("noteItemController");
    platform::ui::Application& application = platform::ui::Application::instance();
    // If any of the three is missing, no sheet is shown.
    if (editor == nullptr || application.mainWindow() == nullptr || thisNote == nullptr) {
        return;
    }
    editor->viewMode = NoteItemViewController::ViewMode::edit;
    editor->noteToEdit = thisNote;
    // The delegate is null when the content controller is not a NoteDelegate.
    editor->delegate = dynamic_cast<NoteDelegate*>(application.mainWindowContentViewController());
    // Ownership of the editor moves into the presentation.
    presentViewControllerAsSheet(std::move(editor));
}

}  // namespace m2
