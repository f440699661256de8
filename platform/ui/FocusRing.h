#pragma once

#include <QRect>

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

}  // namespace m2::platform::ui
