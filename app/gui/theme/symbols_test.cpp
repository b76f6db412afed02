/*
 * Renders symbols offscreen and judges them by their pixels: coverage, tint, stroke weight,
 * density and centring. Most checks pass an explicit ratio of 1 or 2, so the sizes do not depend
 * on the screen. ink() measures how much was drawn, and a captured log sink shows what resolve()
 * reported.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "core/link/system_log.h"
#include "gui/testing/render.h"
#include "gui/theme/symbols.h"

namespace app::gui {
namespace {

// Pixels with any coverage.
int ink(const QPixmap& pixmap) {
  // The image is in device pixels, so counts are comparable only between pixmaps of the same size
  // and ratio.
  QImage image = pixmap.toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).alpha() > 0) ++count;
  return count;
}

TEST(Symbols, EveryNameTheViewsUseIsDrawn) {
  // The names the application's views ask for, gathered from every panel.
  const char* used[] = {
      "arrow.clockwise", "arrow.down.circle", "arrow.up.forward.circle", "bell.badge", "bolt.fill",
      "bolt.horizontal.circle.fill", "cable.connector", "chart.bar", "checkmark",
      "checkmark.circle", "checkmark.seal", "checkmark.shield", "checkmark.shield.fill",
      "chevron.left", "chevron.right", "chevron.up.chevron.down", "clock",
      "clock.badge.checkmark", "cloud.fill",
      "doc.on.doc", "doc.text", "dot.radiowaves.left.and.right", "ellipsis", "exclamationmark",
      "exclamationmark.circle.fill", "exclamationmark.triangle", "eye.slash.fill",
      "gamecontroller", "gamecontroller.fill", "gearshape", "info.circle", "lock.shield",
      "network", "network.slash", "pause", "photo", "pin", "pin.fill",
      "point.3.connected.trianglepath.dotted", "rectangle.inset.filled.and.person.filled",
      "rectangle.on.rectangle", "router", "scope", "server.rack", "square.and.arrow.up",
      "square.stack.3d.down.right", "textformat.abc.dottedunderline", "waveform",
      "waveform.path", "waveform.path.ecg", "wifi", "wifi.exclamationmark",
      "wrench.and.screwdriver", "xmark"};
  for (const char* name : used) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hasSymbol(name));
    QPixmap pixmap = symbol(name, Qt::white, 13, Weight::regular, 1);
    EXPECT_EQ(pixmap.size(), QSize(symbolExtent(13), symbolExtent(13)));
    // Drawn, and not a filled square either.
    int covered = ink(pixmap);
    // At size 13 the side is 18, so the glyph must cover more than 12 and fewer than 291 of 324
    // pixels.
    EXPECT_GT(covered, 12);
    EXPECT_LT(covered, pixmap.width() * pixmap.height() * 9 / 10);
  }
  // Each used name was found above, so equal counts mean the table holds no extra name, as long as
  // this list has no duplicates. Adding a symbol means extending both lists.
  EXPECT_EQ(symbolNames().size(), std::size(used));
}

TEST(Symbols, TintSizeWeightAndDensity) {
  // Size 24 gives a side of 32, and the sampled pixel is (16, 16).
  QPixmap plain = symbol("bolt.fill", QColor(255, 159, 10), 24, Weight::regular, 1);
  QImage image = plain.toImage();
  // A filled glyph is solid in its middle, in exactly the asked colour.
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(255, 159, 10));

  QPixmap bold = symbol("checkmark", Qt::white, 24, Weight::bold, 1);
  QPixmap regular = symbol("checkmark", Qt::white, 24, Weight::regular, 1);
  // Bold multiplies stroke widths by 1.4; asking for over a tenth more covered pixels shows that
  // the rewrite reached the drawing.
  EXPECT_GT(ink(bold), ink(regular) * 11 / 10);

  QPixmap dense = symbol("wifi", Qt::white, 13, Weight::regular, 2);
  // size() counts device pixels, so ratio 2 doubles the side from 18 to 36.
  EXPECT_EQ(dense.size(), QSize(2 * symbolExtent(13), 2 * symbolExtent(13)));
  EXPECT_EQ(dense.devicePixelRatio(), 2);

  QIcon icon = symbolIcon("gearshape", Qt::white, 13);
  EXPECT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(symbolExtent(13)).isNull());
}

TEST(Symbols, AnUnknownNameLogsOnceAndStillDrawsAGlyph) {
  std::vector<std::string> lines;
  // The name used here must not be requested earlier in the same process, because resolve() would
  // already have reported it.
  link::setSystemLogSink([&](std::string_view line) { lines.emplace_back(line); });
  QPixmap first = symbol("no.such.symbol", Qt::white, 13, Weight::regular, 1);
  // The different colour, size and weight miss the cached pixmap, so the placeholder is rendered
  // again while the log stays at one line.
  QPixmap again = symbol("no.such.symbol", Qt::red, 20, Weight::bold, 1);
  // The sink refers to the local vector, so it is removed before the ASSERT below can leave the
  // test early.
  link::setSystemLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.front(), "[Korvanelle] unknown symbol \"no.such.symbol\"; drawing a placeholder");
  EXPECT_GT(ink(first), 12);
  EXPECT_GT(ink(again), 12);
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
}

TEST(Symbols, PaintSymbolCentresTheGlyphInItsBox) {
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    // Size 20 gives a side of 27, and the corner at 6.5 snaps to 7, so the square spans pixels 7
    // to 33.
    paintSymbol(painter, QRectF(0, 0, 40, 40), "checkmark.circle", Qt::white, 20);
  }
  int left = 40, right = -1, top = 40, bottom = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (image.pixelColor(x, y).alpha() > 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Pixels 0 to 39 have their middle at 19.5. The tolerance of 1 absorbs the half pixel added by
  // snapping, which puts the square's middle at 20.
  EXPECT_NEAR((left + right) / 2.0, 19.5, 1.0);
  EXPECT_NEAR((top + bottom) / 2.0, 19.5, 1.0);
}

}  // namespace
}  // namespace app::gui
