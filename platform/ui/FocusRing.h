#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QPainter;
class QPalette;

namespace m2::platform::ui {

// How wide the keyboard focus is drawn: enough to be seen at a glance.
inline constexpr int focusRingWidth = 2;

// Draws the keyboard focus as a ring just inside `area`, in the palette's highlight. Over a
// ground already in the highlight (a selected row), a line in the highlighted text's colour
// inside the ring keeps it seen.
void paintFocusRing(QPainter& painter, const QRect& area, const QPalette& palette,
                    bool onHighlight);

// Rings whichever widget inside `area` has the keyboard focus (a tile, a button on it),
// drawn over the area just outside that widget, so the focus is seen whatever the widget
// paints itself. Owned by the area; takes no clicks and is not heard.
class FocusRingFollower final : public QWidget {
  public:
    explicit FocusRingFollower(QWidget* area);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(QWidget* focused);
    void place();

    QPointer<QWidget> focused_;
};

}  // namespace m2::platform::ui
