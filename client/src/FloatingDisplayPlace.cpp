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

// The free strips of the available area on each side of the image view,
// with the corner of each that lies beside the image and farthest from the
// menu and toolbars (the bottom, or the right end).
struct SStrip
{
    QRect area;
    bool alignRight; // else left
};

// The largest display of `size`'s shape (at most `size`) inside `area`.
QSize ShrunkInto(const QRect& area, const QSize& size)
{
    if (area.width() <= 0 || area.height() <= 0 || size.isEmpty())
        return QSize();
    const double scale = std::min({1.0, double(area.width()) / size.width(), double(area.height()) / size.height()});
    return QSize(int(size.width() * scale), int(size.height() * scale));
}

} // namespace

QRect FloatingDisplayPlace(const QRect& available, const QRect& window, const QRect& image, const QSize& size)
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
            return place;
    }
    // Over what the image view leaves free: the strip that holds the
    // largest display, in its corner beside the image.
    const QRect view = image.intersected(available);
    const SStrip strips[] = {
        {QRect(QPoint(available.left(), available.top()), QPoint(view.left() - 1, available.bottom())), true},
        {QRect(QPoint(view.right() + 1, available.top()), QPoint(available.right(), available.bottom())), false},
        {QRect(QPoint(available.left(), view.bottom() + 1), QPoint(available.right(), available.bottom())), true},
        {QRect(QPoint(available.left(), available.top()), QPoint(available.right(), view.top() - 1)), true},
    };
    QSize best;
    const SStrip* chosen = nullptr;
    for (const SStrip& strip : strips) {
        const QSize fits = ShrunkInto(strip.area, size);
        if (!view.isEmpty() && fits.width() * fits.height() > best.width() * best.height()) {
            best = fits;
            chosen = &strip;
        }
    }
    // A display under a third of its width shows too little to be worth
    // keeping off the image.
    if (chosen && best.width() * 3 >= size.width()) {
        const QRect& area = chosen->area;
        const int x = chosen->alignRight ? area.right() + 1 - best.width() : area.left();
        return QRect(QPoint(x, area.bottom() + 1 - best.height()), best);
    }
    // Over the image's far corner: at zoom 1 the image shows from its
    // top-left, which the display would hide.
    return QRect(Inside(available, image.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height()), size),
                 size);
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
