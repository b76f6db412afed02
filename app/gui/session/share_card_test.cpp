/*
 * Renders whole cards and checks them by pixel: size, opacity and PNG signature, how far the score
 * arc reaches, and the tint of the background. The tests take their sample points from
 * shareCardLayout and the ring's stroke width, so they follow a moved ring, and at() turns those
 * logical points into image pixels. The file has its own main because the fonts need a
 * QGuiApplication before the first test runs.
 */
#include "gui/session/share_card.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <cstdlib>

#include "core/present/tokens.h"
#include "gui/session/score_ring.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

// Only the two arguments vary, so a difference between two cards comes from the score or from the
// missing data, not from the texts.
SessionSummary summary(bool enough, int64_t score) {
  SessionSummary s;
  s.appLabel = "Team/Voice & <Co>";
  s.enoughData = enough;
  s.score = score;
  s.stablePct = static_cast<float>(99.9);
  s.p95LatencyMs = static_cast<float>(41.9);
  s.avgLossPct = static_cast<float>(0.34);
  s.headline = "One short outage broke an otherwise steady call.";
  s.recommendation = "If it happens again, save the incident report for your provider.";
  return s;
}

// The physical pixel under a logical point.
QColor at(const QImage& image, QPointF logical) {
  return image.pixelColor(qRound(logical.x() * kShareCardScale), qRound(logical.y() * kShareCardScale));
}

// The tolerance applies to each colour channel on its own, while alpha has to match exactly.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == b.alpha();
}

std::string describe(const QColor& c) {
  return c.name(QColor::HexArgb).toStdString();
}

TEST(ShareCard, SizeOpacityAndPng) {
  // One card with a score and one without, as the two take different colours.
  for (const auto& s : {summary(true, 75), summary(false, 0)}) {
    const QImage image = renderShareCard(s);
    EXPECT_EQ(image.width(), 1440);
    EXPECT_EQ(image.height(), 840);
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    const QByteArray png = encodePng(image);
    ASSERT_GT(png.size(), 8);
    // KORVANELLE_CARD_OUT=DIR keeps the cards for a look.
    if (const char* dir = std::getenv("KORVANELLE_CARD_OUT")) {
      QFile out(QString::fromLocal8Bit(dir) + (s.enoughData ? "/card-75.png" : "/card-no-data.png"));
      if (out.open(QIODevice::WriteOnly)) out.write(png);
    }
    EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // Decoded, every pixel is opaque: the gradient lies over an opaque base.
    QImage decoded = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(decoded.size(), QSize(1440, 840));
    int seeThrough = 0;
    for (int y = 0; y < decoded.height(); ++y) {
      // The cast to QRgb holds because the image was just converted to ARGB32, which has 32 bits a
      // pixel and alpha not multiplied in.
      const auto* line = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
      for (int x = 0; x < decoded.width(); ++x) seeThrough += qAlpha(line[x]) != 255;
    }
    EXPECT_EQ(seeThrough, 0);
  }
}

TEST(ShareCard, RingArcFollowsTheScoreAndNeedsData) {
  const auto amber = color(present::Token::amber);
  const auto s = summary(true, 75);
  const QImage image = renderShareCard(s);
  const QRectF ring = shareCardLayout(s).ring;
  // The radius to the middle of the stroke, half a stroke inside the ring's edge, so samples keep
  // clear of the blended rims.
  const double r = ring.width() / 2 - kScoreRingStroke / 2;
  const QPointF c = ring.center();
  const QPointF top(c.x(), ring.top() + kScoreRingStroke / 2);
  EXPECT_TRUE(near(at(image, top), amber)) << describe(at(image, top));
  // Three quarters: through three, six and nine o'clock, not past eleven.
  EXPECT_TRUE(near(at(image, {c.x() + r, c.y()}), amber));
  EXPECT_TRUE(near(at(image, {c.x(), c.y() + r}), amber));
  EXPECT_TRUE(near(at(image, {c.x() - r, c.y()}), amber));
  // Eleven o'clock lies 30° left of the top: sin 30° = 0.5 across and cos 30° = 0.866 up. A score
  // of 75 ends at 270° clockwise, short of this point at 330°.
  const QPointF elevenOClock(c.x() - r * 0.5, c.y() - r * 0.866);
  EXPECT_FALSE(near(at(image, elevenOClock), amber, 40)) << describe(at(image, elevenOClock));

  // Without enough data: no arc anywhere, only the faint grey track.
  const auto none = summary(false, 75);
  const QImage grey = renderShareCard(none);
  const QRectF greyRing = shareCardLayout(none).ring;
  const QPointF greyTop(greyRing.center().x(), greyRing.top() + kScoreRingStroke / 2);
  const QColor track = at(grey, greyTop);
  EXPECT_FALSE(near(track, color(present::Token::textTertiary), 30)) << describe(track);
  EXPECT_FALSE(near(track, amber, 60)) << describe(track);
}

TEST(ShareCard, TheBackgroundTakesTheScoreColour) {
  // The bottom-right corner is 28 % of the card colour over the base.
  const QPointF corner(kShareCardWidth - 1, kShareCardHeight - 1);
  auto cornerOf = [&](bool enough, int64_t score) { return at(renderShareCard(summary(enough, score)), corner); };
  const QColor green = cornerOf(true, 95), red = cornerOf(true, 50), none = cornerOf(false, 0);
  // Comparing channels within one pixel tests the cast without fixing the exact blend.
  EXPECT_GT(green.green(), green.red());
  EXPECT_GT(red.red(), red.green());
  // No data: grey, neither a red nor a green cast.
  EXPECT_LT(std::abs(none.red() - none.green()), 12) << describe(none);
}

}  // namespace
}  // namespace app::gui

int main(int argc, char** argv) {
  // The platform is chosen when the application object is made, so this has to come first. A value
  // already in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
