#include "gui/session/session_timeline.h"

#include <gtest/gtest.h>

#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using namespace testing;
using present::Token;

constexpr uint64_t kStart = 1'700'000'000'000;
constexpr uint64_t kMinute = 60'000;
constexpr QSize kSize(300, 76);

// An hour with a flat latency of 20 ms, one incident from minute 30 to 36, a
// marker at minute 15 and one past the end.
SessionDetail hour() {
  SessionDetail d;
  d.summary.startTs = kStart;
  d.summary.endTs = kStart + 60 * kMinute;
  for (uint64_t m = 0; m <= 60; ++m) d.timeline.push_back({kStart + m * kMinute, 20, 0, 0});
  Incident i;
  i.startTs = kStart + 30 * kMinute;
  i.endTs = kStart + 36 * kMinute;
  d.incidents = {i};
  d.markers = {{"m1", kStart + 15 * kMinute, "Felt lag"}, {"m2", kStart + 70 * kMinute, ""}};
  return d;
}

TEST(SessionTimeline, DrawsSpansLineAndMarkersOnOneAxis) {
  SessionTimeline timeline;
  timeline.setDetail(hour());
  QImage image = render(timeline, kSize);
  const QColor strip = over(color(Token::fill04));
  const QColor span = over(color(present::Paint{Token::redSoft, 0.12}), strip);

  EXPECT_TRUE(near(image.pixelColor(165, 20), span, 3)) << "the incident, minutes 30 to 36";
  EXPECT_TRUE(near(image.pixelColor(140, 20), strip, 3));
  EXPECT_TRUE(near(image.pixelColor(75, 40), color(Token::amber), 3)) << "the marker at minute 15";
  EXPECT_EQ(countNear(image, QRect(290, 0, 10, 60), color(Token::amber), 20), 0)
      << "a marker past the end is clipped away";
  // A flat line is its own peak: 5 below the top.
  EXPECT_TRUE(near(image.pixelColor(100, 5), color(Token::green), 40));
  EXPECT_TRUE(near(image.pixelColor(100, 40), strip, 3));
  // The strip's corners are rounded.
  EXPECT_TRUE(near(image.pixelColor(0, 0), popoverBackground(), 3));
}

TEST(SessionTimeline, LegendNamesWhatIsDrawn) {
  TimelineLegend legend;
  SessionDetail d = hour();
  legend.setDetail(d);
  EXPECT_EQ(legend.labels(), (QStringList{"Latency", "Incident", "Marked lag"}));
  d.incidents.clear();
  d.markers.clear();
  legend.setDetail(d);
  EXPECT_EQ(legend.labels(), QStringList{"Latency"});
}

}  // namespace
}  // namespace app::gui
