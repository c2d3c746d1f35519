// Where a camera's floating display opens: beside the main window when the
// screen has room there, else over the central image's bottom-right corner
// (a view, not a control, and the part zoom 1 shows last), never over the
// menu bar, the toolbars or the docks when it can be helped.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ovra {

// available: the screen's available area; window: the main window's frame;
// image: the central image box, in screen coordinates; size: the floating
// display's frame size. The top-left corner of the floating display.
QPoint FloatingDisplayPlace(const QRect& available, const QRect& window, const QRect& image, const QSize& size);

// The main window's own area (without the frame) when it opens: `wanted`
// made no larger than the available area leaves beside the frame (whose
// sides may differ: a title above, a thin border below) and no smaller than
// `minimum` where that fits, placed so that the whole frame lies centred in
// the available area.
QRect FittedWindow(const QRect& available, const QSize& wanted, const QSize& minimum, const QMargins& frame);

} // namespace ovra
