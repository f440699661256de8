#include "app/ui/DropTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/DropDestination.h"
#include "platform/ui/FocusRing.h"

namespace m2 {

DropTableView::DropTableView(QWidget* parent) : FileDropTarget<QTableView>(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Tab moving cell by cell kept the keyboard inside the table for good.
    setTabKeyNavigation(false);
}

void DropTableView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        const bool back = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        event->accept();
        return;
    }
    if ((key == Qt::Key_Home || key == Qt::Key_End) && modifiers == Qt::ControlModifier &&
        model() != nullptr && model()->rowCount() > 0) {
        // Moved to and selected, so Return then acts on that row.
        const int row = key == Qt::Key_Home ? 0 : model()->rowCount() - 1;
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        // Told outright: the view would take the held Ctrl for "move without selecting".
        selectionModel()->setCurrentIndex(
            model()->index(row, column),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    FileDropTarget<QTableView>::keyPressEvent(event);
}

void DropTableView::paintEvent(QPaintEvent* event) {
    FileDropTarget<QTableView>::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid() || model() == nullptr) {
        return;
    }
    // The whole row is ringed: the table selects rows, not cells.
    const QRect first = visualRect(model()->index(current.row(), 0));
    const QRect last = visualRect(model()->index(current.row(), model()->columnCount() - 1));
    const QRect row(QPoint(0, first.top()), QPoint(viewport()->width() - 1, last.bottom()));
    if (!row.isValid()) {
        return;
    }
    QPainter painter(viewport());
    platform::ui::paintFocusRing(painter, row, palette(),
                                 selectionModel() != nullptr &&
                                     selectionModel()->isRowSelected(current.row(), QModelIndex()));
}

void DropTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    FileDropTarget<QTableView>::currentChanged(current, previous);
    // The ring spans the row, wider than the cells Qt repaints for a move.
    viewport()->update();
}

void DropTableView::mousePressEvent(QMouseEvent* event) {
    // The hit is found before the table handles the click, and the entry of that row is
    // toggled whatever the click did to the selection.
    const QModelIndex hit = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !hit.isValid() || hit.column() != 0) {
        return;
    }
    if (DropDestination* destination = mainDropDestination()) {
        destination->toggleFavourite(static_cast<std::size_t>(hit.row()));
    }
}

}  // namespace m2
