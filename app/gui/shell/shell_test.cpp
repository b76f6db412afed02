// Offscreen (the widget tests' main): the tray icon's pixels, when the
// tray redraws, and the popover host's placement, closing and shape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "gui/shell/popover_host.h"
#include "gui/shell/tray_controller.h"
#include "gui/shell/tray_icon.h"
#include "gui/theme/color.h"
#include "qt/testing/engine_rig.h"

namespace app::gui {
namespace {

using present::Token;
using present::shell::TrayFace;


bool near(QColor a, QColor b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

int count(const QImage& img, const std::function<bool(QColor)>& is, QRect area = {}) {
  if (area.isNull()) area = img.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.alpha() == 255 && is(c)) ++n;
    }
  }
  return n;
}

// Every face at the common tray sizes, into the build's artefacts (scaled up
// eight times, on a light and a dark panel) for looking at.
TEST(TrayIcon, FacesAreWrittenForLookingAt) {
  const TrayFace faces[] = {
      {ConnectionState::healthy, std::nullopt, "Korvanelle"},
      {ConnectionState::healthy, "23", "23ms"},
      {ConnectionState::degraded, "180", "180ms"},
      {ConnectionState::incident, "100", "100%"},
      {ConnectionState::healthy, "---", "---"},
      {ConnectionState::degraded, "1234", "1234ms"},
      {ConnectionState::incident, std::nullopt, "Korvanelle \u2014 Recording paused", true},
  };
  const int sizes[] = {16, 22, 24, 32};
  QImage sheet(8 * (16 + 22 + 24 + 32 + 8 * 4), 8 * 2 * 36 * static_cast<int>(std::size(faces)),
               QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  int y = 0;
  for (const auto& face : faces) {
    for (QColor panel : {QColor(Qt::white), QColor(0x33, 0x33, 0x33)}) {
      int x = 0;
      for (int size : sizes) {
        p.fillRect(x, y, 8 * (size + 8), 8 * 36, panel);
        p.drawImage(QRect(x + 32, y + 32, 8 * size, 8 * size), renderTrayIcon(face, size));
        x += 8 * (size + 8);
      }
      y += 8 * 36;
    }
  }
  p.end();
  QDir().mkpath(ARTIFACT_DIR);
  EXPECT_TRUE(sheet.save(QString(ARTIFACT_DIR) + "/tray-faces.png"));
}

TEST(TrayIcon, DotAloneIsTheStateColourOnTransparency) {
  for (auto [state, token] : {std::pair{ConnectionState::healthy, Token::green},
                              std::pair{ConnectionState::degraded, Token::amber},
                              std::pair{ConnectionState::incident, Token::red}}) {
    const QImage img = renderTrayIcon(TrayFace{state, std::nullopt, "Korvanelle"}, 22);
    ASSERT_EQ(img.size(), QSize(22, 22));
    EXPECT_TRUE(near(img.pixelColor(11, 11), color(token))) << rawText(state).data();
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(21, 11).alpha(), 0);
  }
}

TEST(TrayIcon, FigureInLightBoldOnADarkPlateUnderTheDot) {
  for (int size : {16, 22, 24, 32, 64}) {
    SCOPED_TRACE(size);
    const QImage img = renderTrayIcon(TrayFace{ConnectionState::incident, "100", "100%"}, size);
    QColor plate = color(Token::popoverBG);
    const QPoint edge(size / 5, size / 5);  // beside the dot
    EXPECT_TRUE(near(img.pixelColor(edge), plate)) << img.pixelColor(edge).name().toStdString();
    // The dot sits in the top third, red; nothing green anywhere.
    const QRect top(0, 0, size, size / 3);
    EXPECT_GT(count(img, [](QColor c) { return near(c, color(Token::red), 24); }, top), 0);
    EXPECT_EQ(count(img, [](QColor c) { return near(c, color(Token::green), 60); }), 0);
    // Light glyph pixels below the dot, none above it.
    auto light = [](QColor c) { return c.lightness() > 200; };
    EXPECT_GT(count(img, light, QRect(0, size / 3, size, size - size / 3)), 0);
    EXPECT_EQ(count(img, light, QRect(0, 0, size, size / 8)), 0);
  }
  // A longer figure shrinks to fit instead of spilling over the plate.
  const QImage wide = renderTrayIcon(TrayFace{ConnectionState::healthy, "1234", "1234ms"}, 22);
  auto light = [](QColor c) { return c.lightness() > 200; };
  EXPECT_EQ(count(wide, light, QRect(0, 0, 1, 22)), 0);
  EXPECT_EQ(count(wide, light, QRect(21, 0, 1, 22)), 0);
  EXPECT_GT(count(wide, light), 0);
}

TEST(TrayIcon, IconDrawsAtTheSizeAsked) {
  const QIcon icon = trayIcon(TrayFace{ConnectionState::healthy, "23", "23ms"});
  EXPECT_EQ(icon.pixmap(QSize(22, 22)).size(), QSize(22, 22));
  EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
}

// The XEmbed tray paints through the icon at each change: what it paints is
// the face's own drawing, and a face shown a moment ago is copied, not
// shaped and drawn again.
TEST(TrayIcon, PaintsTheFaceAndDrawsARecentFaceOnlyOnce) {
  auto paint = [](const TrayFace& face, QSize slot = QSize(22, 22)) {
    QImage out(slot, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    trayIcon(face).paint(&p, QRect(QPoint(0, 0), slot));
    return out;
  };
  // Figures no other test shows, so none is in the recent drawings yet.
  const TrayFace a{ConnectionState::healthy, "731", "731ms"};
  const TrayFace b{ConnectionState::healthy, "732", "732ms"};
  const TrayFace aIncident{ConnectionState::incident, "731", "731ms"};
  const QImage wantA = renderTrayIcon(a, 22);
  const QImage wantB = renderTrayIcon(b, 22);
  const QImage wantAIncident = renderTrayIcon(aIncident, 22);
  const int before = trayIconRenders();

  EXPECT_EQ(paint(a), wantA);
  EXPECT_EQ(paint(b), wantB);
  EXPECT_EQ(trayIconRenders(), before + 2);
  EXPECT_EQ(paint(a), wantA);  // back to a figure of a moment ago
  EXPECT_EQ(trayIcon(b).pixmap(QSize(22, 22)).toImage(), wantB);
  EXPECT_EQ(trayIconRenders(), before + 2);
  // The same figure in another state is another face; so is another size.
  EXPECT_EQ(paint(aIncident), wantAIncident);
  EXPECT_EQ(paint(a, QSize(24, 24)).size(), QSize(24, 24));
  EXPECT_EQ(trayIconRenders(), before + 4);

  // An oblong slot: the face centred in it, as drawn in place.
  const QImage oblong = paint(a, QSize(26, 22));
  EXPECT_EQ(oblong.copy(2, 0, 22, 22), wantA);
}

Status withLatency(std::optional<double> ms, ConnectionState state = ConnectionState::healthy) {
  Status s = Status::initial();
  s.state = state;
  s.metrics.latencyMs = ms;
  s.uptimeMs = 1000;
  return s;
}

TEST(TrayController, RedrawsOnlyWhenTheFaceChanges) {
  qt::testing::EngineRig rig;
  rig.connect();
  TrayController tray(rig.model->live(), rig.model->prefs());
  EXPECT_EQ(tray.iconSets(), 1);
  // Before the first status: grey, no figure, and it says so.
  EXPECT_EQ(tray.face().toolTip, "Korvanelle \u2014 Connecting\u2026");
  EXPECT_TRUE(tray.face().neutral);
  EXPECT_EQ(tray.face().figure, std::nullopt);

  rig.client->onStatus(withLatency(23.4), false);
  EXPECT_EQ(tray.iconSets(), 2);
  EXPECT_EQ(tray.face().figure, "23");
  EXPECT_EQ(tray.face().toolTip, "Korvanelle \u2014 23 ms");
  // Statuses that change the figures but not what the face shows.
  for (double ms : {23.6, 23.9, 23.1}) {
    Status s = withLatency(ms);
    s.metrics.jitterMs = ms;
    rig.client->onStatus(s, false);
  }
  EXPECT_EQ(tray.iconSets(), 2);
  rig.client->onStatus(withLatency(24.2), false);
  EXPECT_EQ(tray.iconSets(), 3);
  rig.client->onStatus(withLatency(24.2, ConnectionState::degraded), false);
  EXPECT_EQ(tray.iconSets(), 4);
  EXPECT_EQ(tray.face().state, ConnectionState::degraded);

  rig.model->prefs().setMenuBarMetric(MenuBarMetric::none);
  EXPECT_EQ(tray.iconSets(), 5);
  EXPECT_EQ(tray.face().figure, std::nullopt);
  EXPECT_EQ(tray.face().toolTip, "Korvanelle");
  rig.client->onStatus(withLatency(80, ConnectionState::degraded), false);
  EXPECT_EQ(tray.iconSets(), 5);

  // Paused from the popover: grey at once; resumed: the state's colour.
  rig.model->prefs().setMenuBarMetric(MenuBarMetric::ping);
  const int sets = tray.iconSets();
  rig.model->live().pauseMonitoring();
  EXPECT_EQ(tray.iconSets(), sets + 1);
  EXPECT_TRUE(tray.face().neutral);
  EXPECT_EQ(tray.face().toolTip, "Korvanelle \u2014 Recording paused");
  const QImage grey = renderTrayIcon(tray.face(), 22);
  EXPECT_TRUE(near(grey.pixelColor(11, 11), color(Token::neutral)));
  rig.model->live().resumeMonitoring();
  EXPECT_FALSE(tray.face().neutral);
  EXPECT_EQ(tray.face().figure, "80");
}

TEST(PopoverHost, OpensUnderTheIconInsideTheScreenAndEscapeCloses) {
  PopoverHost host([] { return false; });
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect icon(screen.right() - 30, screen.top(), 24, 24);
  host.open(icon);
  ASSERT_TRUE(host.isOpen());
  EXPECT_EQ(host.width(), 324);
  EXPECT_EQ(host.x(), screen.right() + 1 - 324);
  EXPECT_EQ(host.y(), screen.top() + 24 + 4);
  EXPECT_TRUE(host.windowFlags().testFlag(Qt::Popup));
  // No compositor: opaque, corners cut by a mask.
  EXPECT_FALSE(host.mask().isEmpty());
  EXPECT_FALSE(host.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(host.mask().contains(QPoint(162, 40)));

  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&host, &esc);
  EXPECT_FALSE(host.isOpen());
  host.toggle(icon);  // closed by us: opens at once
  EXPECT_TRUE(host.isOpen());
  host.toggle(icon);
  EXPECT_FALSE(host.isOpen());
}

TEST(PopoverHost, TheClickThatClosedItDoesNotReopenIt) {
  PopoverHost host([] { return true; });
  host.open(std::nullopt);
  ASSERT_TRUE(host.isOpen());
  EXPECT_TRUE(host.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(host.mask().isEmpty());
  // A press outside the popup closes it ...
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(-5, -5), QPointF(-5, -5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&host, &outside);
  EXPECT_FALSE(host.isOpen());
  host.toggle(std::nullopt);  // ... and arrives at the tray icon: stays closed
  EXPECT_FALSE(host.isOpen());
  // A press inside does not close it.
  host.open(std::nullopt);
  QMouseEvent inside(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&host, &inside);
  EXPECT_TRUE(host.isOpen());
}

TEST(PopoverHost, WithoutATrayAnOrdinaryWindow) {
  PopoverHost host([] { return false; });
  host.openAsWindow();
  ASSERT_TRUE(host.isOpen());
  EXPECT_TRUE(host.isWindowMode());
  EXPECT_FALSE(host.windowFlags().testFlag(Qt::Popup));
  EXPECT_TRUE(host.mask().isEmpty());
  EXPECT_EQ(host.windowTitle(), "Korvanelle");
  host.close();
  EXPECT_FALSE(host.isOpen());
  host.open(std::nullopt);  // a tray came after all: the popup again
  EXPECT_TRUE(host.windowFlags().testFlag(Qt::Popup));
}

}  // namespace
}  // namespace app::gui
