// Copies a cached picture onto a widget part by part, in bands short enough
// that Qt's raster engine does the copy on the painting thread. From 96
// rows on it splits a copy over its thread pool and waits for it: several
// threads woken, and this one once more, to copy a few kilobytes, for
// every repaint of a tall widget. Widgets that repaint several times a
// second (the overlay while the figures move) pay that in wake-ups.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <functional>

namespace app::gui {

// Device rows one copy may span; below the engine's threshold.
inline constexpr int kUnthreadedRows = 64;

// Paints `picture` (made at the widget's size and pixel ratio, without
// scaling) within `dirty` only.
void copyUnthreaded(QPainter& painter, const QRegion& dirty, const QPixmap& picture);

// Makes a picture of `size` at `dpr`, transparent, and runs `draw` on it
// once per band, clipped to the band: an antialiased shape's fill is as
// many spans as its rows and more in its rounded corners (within
// `cornerRadius` of the top and bottom, where the bands are shortest).
QPixmap drawnUnthreaded(QSize size, qreal dpr, qreal cornerRadius,
                        const std::function<void(QPainter&)>& draw);

}  // namespace app::gui
