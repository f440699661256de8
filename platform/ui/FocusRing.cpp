#include "platform/ui/FocusRing.h"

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
    const int half = focusRingWidth / 2;
    painter.drawRect(area.adjusted(half, half, -half, -half));
    if (onHighlight) {
        painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1));
        painter.drawRect(area.adjusted(focusRingWidth, focusRingWidth, -focusRingWidth - 1,
                                       -focusRingWidth - 1));
    }
    painter.restore();
}

}  // namespace m2::platform::ui
