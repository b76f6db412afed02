// The Logs window offscreen, over a live model fed by a fake socket client.
#include "gui/logs/logs_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

#include <deque>
#include <memory>

#include "core/live/preferences.h"
#include "gui/logs/feed_view.h"
#include "gui/theme/color.h"
#include "qt/live/engine_client.h"

namespace app::gui {
namespace {

using logs::DebugTab;
using namespace std::chrono_literals;

// Makes the one QApplication that widgets need; later calls return at once. It is never deleted,
// so it serves all tests in the process.
void ensureApp() {
  if (QApplication::instance() != nullptr) return;
  // A platform set from outside wins, so the tests can also run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and uses argv for its whole life, so both are static.
  static int argc = 1;
  static char name[] = "korvanelle_gui_logs_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// An event handled in one pass may post another, such as showTab()'s zero timer, so a few passes
// are made before the checks.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A socket client that never answers; the test drives its event slots.
struct QuietClient final : live::ServiceClient {
  void start() override {}
  // The reply is dropped, so whatever waits for an answer stays waiting.
  void request(korvanelle::v1::Request, Reply) override {}
};

// start() does nothing, so no network change of the test machine gets in.
struct NoNetwork final : live::NetworkContextSource {
  void start() override {}
};

// Wires a real EngineClient to the fakes and puts the window on top. Members are destroyed in
// reverse order, so the window goes before the engine whose log and live status it refers to.
struct Rig {
  QuietClient* client = nullptr;
  std::unique_ptr<qt::EngineClient> engine;
  std::unique_ptr<LogsWindow> window;

  Rig() {
    ensureApp();
    qt::EngineClientParts parts;
    // The engine owns the client; the raw pointer is kept to raise events on it. Capturing this
    // means a Rig has to stay where it was built.
    parts.makeClient = [this] {
      auto c = std::make_unique<QuietClient>();
      client = c.get();
      return c;
    };
    parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
    parts.network = std::make_unique<NoNetwork>();
    parts.loginItemEnabled = [] { return false; };
    // An hour is far longer than a test runs, so neither period runs out during one.
    parts.timing.watchdogPeriod = 1h;
    parts.timing.reconcileRetry = 1h;
    engine = std::make_unique<qt::EngineClient>(std::move(parts));
    engine->connect();
    window = std::make_unique<LogsWindow>(engine->logs(), engine->live());
  }
  // One Metrics line (recorded only while the window is open).
  void metricsLine(const std::string& text) { client->onNetmonEvent(text); }
  // Reads the widget's text, which lags behind the feed while that page is hidden.
  QString shown(DebugTab tab) const { return window->feedView(tab)->text()->toPlainText(); }
};

// Checks the window before its first show, then both tabs with empty feeds.
TEST(LogsWindow, FirstShowStartsRecordingAndShowsTheEmptyTexts) {
  Rig rig;
  EXPECT_FALSE(rig.window->isVisible()) << "built hidden";
  EXPECT_EQ(rig.window->windowTitle(), QString::fromUtf8("Korvanelle — Logs"));
  EXPECT_EQ(rig.window->size(), QSize(480, 400));
  EXPECT_EQ(rig.window->minimumSize(), QSize(400, 280));
  EXPECT_TRUE(rig.window->windowFlags() & Qt::WindowStaysOnTopHint);

  EXPECT_FALSE(rig.engine->logs().logTick());
  rig.window->showTab(DebugTab::engine);
  settle();
  EXPECT_TRUE(rig.engine->logs().logTick());
  EXPECT_TRUE(rig.window->isVisible());
  EXPECT_EQ(rig.window->tab(), DebugTab::engine);
  EXPECT_TRUE(rig.window->feedView(DebugTab::engine)->showingEmptyText());
  const auto labels = rig.window->feedView(DebugTab::engine)->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_TRUE(labels[0]->text().startsWith("No monitoring output yet.\nThe log is captured only"));
  const QByteArray dir = qgetenv("KORVANELLE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) rig.window->grab().save(QString::fromUtf8(dir) + "/logs-service-empty.png");

  rig.window->showTab(DebugTab::metrics);
  settle();
  EXPECT_TRUE(rig.window->feedView(DebugTab::metrics)->showingEmptyText());
  EXPECT_EQ(rig.window->feedView(DebugTab::metrics)->findChildren<QLabel*>()[0]->text(),
            QString::fromUtf8("Waiting for ticks…"));
}

// Runs copy() and clear() on one feed while the other holds a line, so an action on the wrong feed
// shows up.
TEST(LogsWindow, ServiceTabCopyAndClear) {
  Rig rig;
  rig.engine->logs().appendDaemonLog("[app] launching zr-daemon (pid 4242)");
  rig.engine->logs().appendDaemonLog("[zr-daemon] support dir /home/u/.local/share/Korvanelle");
  rig.window->showTab(DebugTab::engine);
  settle();
  // The first two lines reach the view by rebuild() on show, this one by an append.
  rig.engine->logs().appendDaemonLog("[zr-daemon] monitoring 203.0.113.1 every 200 ms");
  rig.metricsLine("link up");
  settle();

  EXPECT_FALSE(rig.window->feedView(DebugTab::engine)->showingEmptyText());
  EXPECT_EQ(rig.shown(DebugTab::engine).toStdString(), rig.engine->logs().daemonLogText());

  // Known other text first, so a copy() that does nothing cannot pass.
  QApplication::clipboard()->setText("something else");
  rig.window->copy();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "[app] launching zr-daemon (pid 4242)\n"
            "[zr-daemon] support dir /home/u/.local/share/Korvanelle\n"
            "[zr-daemon] monitoring 203.0.113.1 every 200 ms");

  // Clear touches the selected feed only.
  ASSERT_EQ(rig.engine->logs().debugLog().lines().size(), 1u);
  rig.window->clear();
  settle();
  EXPECT_TRUE(rig.engine->logs().daemonLog().lines().empty());
  EXPECT_EQ(rig.engine->logs().debugLog().lines().size(), 1u);
  EXPECT_TRUE(rig.window->feedView(DebugTab::engine)->showingEmptyText());
  rig.window->copy();
  // Copying an empty feed overwrites the three lines copied before.
  EXPECT_EQ(QApplication::clipboard()->text(), QString());

  // Metrics: cleared, and new lines keep coming while the window is open.
  rig.window->selectTab(DebugTab::metrics);
  rig.window->clear();
  rig.metricsLine("wifi signal -61 dBm");
  settle();
  ASSERT_EQ(rig.engine->logs().debugLog().lines().size(), 1u);
  // The recorded line has more in front of the message, so just its end is compared.
  EXPECT_TRUE(rig.shown(DebugTab::metrics).endsWith("  wifi signal -61 dBm"));
  // Added while the Service page is hidden; selecting the tab has to bring it into view.
  rig.engine->logs().appendDaemonLog("[app] after the clear");
  settle();
  rig.window->selectTab(DebugTab::engine);
  settle();
  EXPECT_EQ(rig.shown(DebugTab::engine), "[app] after the clear");
}

TEST(LogsWindow, ClosingStopsTheMetricsRecordingMinimisingDoesNot) {
  Rig rig;
  rig.window->showTab(DebugTab::metrics);
  settle();
  rig.metricsLine("one");

  rig.window->setWindowState(Qt::WindowMinimized);
  settle();
  EXPECT_TRUE(rig.engine->logs().logTick());
  rig.metricsLine("two while minimised");
  EXPECT_EQ(rig.engine->logs().debugLog().lines().size(), 2u);

  rig.window->showTab(DebugTab::metrics);
  settle();
  // Above the minimum of 400 × 280, and moved off the centred place, so a reopen that centred
  // again would fail.
  rig.window->resize(520, 430);
  rig.window->move(40, 50);
  settle();
  const QRect before = rig.window->geometry();
  // Turns null if the close deletes the window.
  QPointer<LogsWindow> alive(rig.window.get());
  rig.window->close();
  settle();
  EXPECT_TRUE(alive) << "hidden, not deleted";
  EXPECT_FALSE(rig.window->isVisible());
  EXPECT_FALSE(rig.engine->logs().logTick());
  // Dropped, as the tick is off: the count stays at 2.
  rig.metricsLine("three while closed");
  EXPECT_EQ(rig.engine->logs().debugLog().lines().size(), 2u);

  rig.window->showTab(DebugTab::metrics);
  settle();
  EXPECT_TRUE(rig.engine->logs().logTick());
  EXPECT_EQ(rig.window->geometry(), before);
  EXPECT_EQ(rig.window->windowState() & Qt::WindowMinimized, 0);
  EXPECT_EQ(rig.window->feedView(DebugTab::metrics)->text()->document()->blockCount(), 2)
      << "lines from before the close are still there";
}

// Covers the feed at its limit, where the line count cannot tell that something changed and the
// ids have to.
TEST(LogsWindow, FollowsTheTailAtTheLineCapWhileAtTheBottom) {
  Rig rig;
  // Added before the window shows, so the first sync() loads 1000 lines at once.
  for (int i = 0; i < 1000; ++i) rig.engine->logs().appendDaemonLog("[zr-daemon] line " + std::to_string(i));
  rig.window->showTab(DebugTab::engine);
  settle();
  FeedView* view = rig.window->feedView(DebugTab::engine);
  QPlainTextEdit* text = view->text();
  EXPECT_TRUE(view->atTail()) << "opens on the newest lines";

  // The feed is full: each new line drops the oldest, the count stays 1000.
  for (int i = 1000; i < 1050; ++i) {
    rig.engine->logs().appendDaemonLog("[zr-daemon] line " + std::to_string(i));
    // Events run after each line, so each append is followed on its own rather than as one batch.
    settle();
    ASSERT_EQ(rig.engine->logs().daemonLog().lines().size(), 1000u);
    ASSERT_TRUE(view->atTail()) << "after line " << i;
  }
  EXPECT_EQ(text->document()->blockCount(), 1000);
  EXPECT_EQ(text->document()->firstBlock().text(), "[zr-daemon] line 50");
  EXPECT_EQ(text->document()->lastBlock().text(), "[zr-daemon] line 1049");

  // Scrolled up to read: the view stays put.
  text->verticalScrollBar()->setValue(10);
  rig.engine->logs().appendDaemonLog("[zr-daemon] line 1050");
  settle();
  EXPECT_FALSE(view->atTail());
  // Not following concerns the scroll position alone; the text is still brought up to date.
  EXPECT_EQ(rig.shown(DebugTab::engine).toStdString(), rig.engine->logs().daemonLogText());
  // Back at the bottom it follows again.
  view->scrollToTail();
  rig.engine->logs().appendDaemonLog("[zr-daemon] line 1051");
  settle();
  EXPECT_TRUE(view->atTail());
}

// Checks colours by reading pixels from a grab of the window, since the dot has no getter.
TEST(LogsWindow, HeaderShowsTheLinkAndTheWindowIsDrawnInThePalette) {
  Rig rig;
  rig.engine->logs().appendDaemonLog("[app] launching zr-daemon");
  rig.window->showTab(DebugTab::engine);
  settle();

  auto dotColour = [&] {
    auto* dot = rig.window->findChild<QWidget*>("linkDot");
    // The centre of the 8 px dot lies well inside the circle, clear of its smoothed edge.
    const QPoint centre = dot->mapTo(rig.window.get(), dot->rect().center());
    return rig.window->grab().toImage().pixelColor(centre);
  };
  EXPECT_EQ(dotColour(), color(present::Token::green));

  rig.client->onLinkChange(link::ConnectionLink::reconnecting);
  settle();
  EXPECT_EQ(dotColour(), color(present::Token::amber));
  const auto labels = rig.window->findChildren<QLabel*>();
  bool found = false;
  // The labels of the empty texts are found too, so the search goes through them all.
  for (auto* l : labels) found = found || l->text() == QString::fromUtf8("Reconnecting…");
  EXPECT_TRUE(found);

  const QImage img = rig.window->grab().toImage();
  QColor bg = color(present::Token::popoverBG);
  bg.setAlpha(255);
  // Three pixels in from the corner the text view is transparent, so the window's own background
  // shows.
  EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3), bg);

  // A screenshot for people, when asked for.
  const QByteArray dir = qgetenv("KORVANELLE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    rig.client->onLinkChange(link::ConnectionLink::connected);
    for (const char* line : {
             "[zr-daemon] support folder /home/ada/.local/share/Korvanelle",
             "[zr-daemon] store opened: zr.sqlite (schema 7)",
             "[zr-daemon] gateway 192.168.1.1 on wlan0",
             "[zr-daemon] latency target 1.1.1.1, controls 1.1.1.1 and 9.9.9.9",
             "[zr-ipc] listening on zr.sock",
             "[zr-daemon] HTTP endpoint off",
             "[app] stream token handed over (48 hex digits)",
             "[zr-daemon] network state: unstable (loss run 6)",
             "[zr-daemon] incident-1765550000000-1 opened: ispOrUpstream (0.82)",
             "[zr-daemon] path trace: 9 hops, last answer from 203.0.113.1",
             "[zr-daemon] network state: healthy",
             "[zr-daemon] incident-1765550000000-1 closed after 41 s",
         }) {
      rig.engine->logs().appendDaemonLog(line);
    }
    settle();
    rig.window->grab().save(QString::fromUtf8(dir) + "/logs-service.png");
  }
}

}  // namespace
}  // namespace app::gui
