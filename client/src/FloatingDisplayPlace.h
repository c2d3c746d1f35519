// Where a camera's floating display opens: beside the main window when the
// screen has room there, else over the part of the screen that the central
// image view leaves free (the docks, never the image), made smaller where
// that part is smaller than the display; only when no such part is worth
// it, over the image's far corner, kept on the screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ovra {

// available: the screen's available area; window: the main window's frame;
// image: the central image view, in screen coordinates; size: the floating
// display's frame size. The floating display's frame: its place, and its
// size (the given one, or that shape made smaller to stay off the image).
QRect FloatingDisplayPlace(const QRect& available, const QRect& window, const QRect& image, const QSize& size);

// The main window's own area (without the frame) when it opens: `wanted`
// made no larger than the available area leaves beside the frame (whose
// sides may differ: a title above, a thin border below) and no smaller than
// `minimum` where that fits, placed so that the whole frame lies centred in
// the available area.
QRect FittedWindow(const QRect& available, const QSize& wanted, const QSize& minimum, const QMargins& frame);

} // namespace ovra
