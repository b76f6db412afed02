/*
 * Pins the wording of the Logs window, the text and colour of each link badge, and the flattening
 * of line breaks.
 */
#include "core/present/logs/logs_view.h"

#include <gtest/gtest.h>

namespace app::present::logs {
namespace {

using app::logs::DebugTab;

TEST(LogsView, TitlesAndEmptyTexts) {
  EXPECT_EQ(std::string(kWindowTitle), "Korvanelle — Logs");
  EXPECT_EQ(tabTitle(DebugTab::metrics), "Metrics");
  EXPECT_EQ(tabTitle(DebugTab::engine), "Service");
  EXPECT_EQ(emptyText(DebugTab::metrics), "Waiting for ticks…");
  EXPECT_EQ(emptyText(DebugTab::engine),
            "No monitoring output yet.\nThe log is captured only when the app launches the "
            "monitoring service itself (a shipped build); a manually-run one logs to its terminal.");
}

TEST(LogsView, LinkBadges) {
  struct Case {
    link::ConnectionLink link;
    LinkBadge badge;
  } cases[] = {
      {link::ConnectionLink::connected, {"Connected", Token::green}},
      {link::ConnectionLink::reconnecting, {"Reconnecting…", Token::amber}},
      {link::ConnectionLink::down, {"Disconnected", Token::red}},
  };
  // LinkBadge's defaulted equality compares text and dot together, so a right label with a wrong
  // colour fails too.
  for (const auto& c : cases) EXPECT_EQ(linkBadge(c.link), c.badge);
}

TEST(LogsView, ALineStaysOneRow) {
  // The lone "\n" gives one blank and "\r\n" gives two, hence the double space before c.
  EXPECT_EQ(displayLine("[zr-daemon] a\nb\r\nc"), "[zr-daemon] a b  c");
  EXPECT_EQ(displayLine(""), "");
}

}  // namespace
}  // namespace app::present::logs
