#include "FloatingDisplayPlace.h"

#include <algorithm>

namespace ovra {

namespace {

// `from` moved as little as possible so that a rectangle of `size` lies in
// `area` (at its top-left corner when it is larger than the area).
QPoint Inside(const QRect& area, QPoint from, const QSize& size)
{
    from.setX(std::max(area.left(), std::min(from.x(), area.right() + 1 - size.width())));
    from.setY(std::max(area.top(), std::min(from.y(), area.bottom() + 1 - size.height())));
    return from;
}

} // namespace

QPoint FloatingDisplayPlace(const QRect& available, const QRect& window, const QRect& image, const QSize& size)
{
    // Right, left, below, above: each slid along the window's side into the
    // screen, and taken when it then lies on the screen beside the window.
    const QPoint beside[] = {
        {window.right() + 1, window.top()},
        {window.left() - size.width(), window.top()},
        {window.left(), window.bottom() + 1},
        {window.left(), window.top() - size.height()},
    };
    for (int side = 0; side < 4; ++side) {
        QPoint at = beside[side];
        if (side < 2)
            at.setY(Inside(available, at, size).y());
        else
            at.setX(Inside(available, at, size).x());
        const QRect place(at, size);
        if (available.contains(place) && !place.intersects(window))
            return at;
    }
    // Over the image's far corner: at zoom 1 the image shows from its
    // top-left, which the display would hide.
    return Inside(available, image.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height()), size);
}

QRect FittedWindow(const QRect& available, const QSize& wanted, const QSize& minimum, const QMargins& frame)
{
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room).expandedTo(minimum.boundedTo(room));
    const QSize framed = size.grownBy(frame);
    const QPoint corner = available.topLeft() +
                          QPoint((available.width() - framed.width()) / 2, (available.height() - framed.height()) / 2);
    return QRect(corner + QPoint(frame.left(), frame.top()), size);
}

} // namespace ovra
