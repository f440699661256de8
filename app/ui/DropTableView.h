#pragma once

#include <QTableView>

#include "app/ui/FileDrops.h"

namespace m2 {

// The library table: takes files and folders dropped from a file manager, and turns a
// click on a row's star (the first column) into a toggle of that entry's favourite mark.
// Both go to the main window's content controller. For the keyboard, Tab and Ctrl+Tab leave
// it for the next area (the arrow keys move inside it), Ctrl+Home and Ctrl+End select the
// first and the last row, and the current row is ringed clearly while it has the focus.
class DropTableView : public FileDropTarget<QTableView> {
  public:
    explicit DropTableView(QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

}  // namespace m2
