// Where a camera's floating display opens: beside the main window when the
// screen has room there, else over the central image (a view, not a
// control), never over the menu bar, the toolbars or the docks when it can
// be helped.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ovra {

// available: the screen's available area; window: the main window's frame;
// image: the central image box, in screen coordinates; size: the floating
// display's frame size. The top-left corner of the floating display.
QPoint FloatingDisplayPlace(const QRect& available, const QRect& window, const QRect& image, const QSize& size);

} // namespace ovra
