/*
 * Draws the keyboard focus ring and keeps one over whichever widget inside an area has the focus.
 * paintFocusRing paints the ring into a given rectangle. FocusRingFollower is a child of the area:
 * it follows application focus changes and filters the focused widget's move, resize, show and
 * hide events. Its geometry is set to that widget's rectangle grown by focusRingWidth on each
 * side, and it paints the ring there.
 */
#include "platform/ui/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

namespace m2::platform::ui {

void paintFocusRing(QPainter& painter, const QRect& area, const QPalette& palette,
                    bool onHighlight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // A pen of width w is centred on the outline, so the outline goes w/2 inside the area.
    QPen ring(palette.color(QPalette::Highlight), focusRingWidth);
    ring.setJoinStyle(Qt::MiterJoin);
    painter.setPen(ring);
    // With focusRingWidth 2, half is 1, so the outline runs one pixel in and the pen covers the
    // area's two outermost pixels.
    const int half = focusRingWidth / 2;
    painter.drawRect(area.adjusted(half, half, -half, -half));
    if (onHighlight) {
        painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1));
        // The extra pixel off the right and bottom is there because a one-pixel outline is drawn
        // one pixel past the rectangle's width and height.
        painter.drawRect(area.adjusted(focusRingWidth, focusRingWidth, -focusRingWidth - 1,
                                       -focusRingWidth - 1));
    }
    painter.restore();
}

FocusRingFollower::FocusRingFollower(QWidget* area) : QWidget(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRingFollower::follow(QWidget* focused) {
    if (focused_ != nullptr) {
        focused_->removeEventFilter(this);
    }
    QWidget* area = parentWidget();
    // Focus on the area itself, outside it, or nowhere hides the ring.
    focused_ =
        focused != nullptr && focused != area && area->isAncestorOf(focused) ? focused : nullptr;
    if (focused_ == nullptr) {
        hide();
        return;
    }
    focused_->installEventFilter(this);
    place();
}

void FocusRingFollower::place() {
    if (focused_ == nullptr || !focused_->isVisible()) {
        hide();
        return;
    }
    const QPoint at = focused_->mapTo(parentWidget(), QPoint(0, 0));
    // A widget at (10, 20) sized 100 by 30 gives a follower at (8, 18) sized 104 by 34.
    setGeometry(QRect(at, focused_->size())
                    .adjusted(-focusRingWidth, -focusRingWidth, focusRingWidth, focusRingWidth));
    raise();
    show();
    update();
}

bool FocusRingFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == focused_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                place();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRingFollower::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The follower's rectangle extends the widget by the ring width on each side, so the ring
    // falls in the band just outside the widget.
    paintFocusRing(painter, rect(), palette(), false);
}

}  // namespace m2::platform::ui
