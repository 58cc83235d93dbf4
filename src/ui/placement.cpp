#include "ui/placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace gantrel {

void placeBeside(QWidget* window, const QWidget* anchor) {
    if (!window || !anchor || !anchor->isVisible()) return;
    const QScreen* screen = anchor->screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect frame = anchor->frameGeometry();
    window->ensurePolished();
    const QSize size = window->size().expandedTo(window->sizeHint());
    // The window's own frame is not known before it is shown: a small
    // margin keeps the two frames from overlapping.
    constexpr int kGap = 8;
    int x = frame.right() + kGap;
    if (x + size.width() > avail.right()) {
        const int left = frame.left() - kGap - size.width();
        x = left >= avail.left() ? left : avail.right() - size.width();
    }
    x = std::max(avail.left(), x);
    const int y = std::clamp(frame.top(), avail.top(),
                             std::max(avail.top(), avail.bottom() - size.height()));
    window->move(x, y);
}

}  // namespace gantrel
