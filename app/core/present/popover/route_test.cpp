/*
 * Checks the popover's routes: equality, header titles, the height of a pushed panel and the text
 * form. The height test covers both overloads, first the rule derived from the Now panel and then
 * its limit inside a window. The parser rows compare whole optional routes, so they depend on the
 * equality tested first.
 */
#include <gtest/gtest.h>

#include "core/present/popover/route.h"

namespace app::present::popover {
namespace {

using settings::Section;

TEST(Route, EqualityLooksAtThePayloadOfItsKindOnly) {
  EXPECT_EQ(Route::session("s1"), Route::session("s1"));
  EXPECT_NE(Route::session("s1"), Route::session("s2"));
  // The ids match, so only the kind tells these two apart.
  EXPECT_NE(Route::incident("x"), Route::session("x"));
  EXPECT_EQ(Route::settingsSection(Section::logs), Route::settingsSection(Section::logs));
  EXPECT_NE(Route::settingsSection(Section::logs), Route::settingsSection(Section::about));
  // The settings list and a section are separate kinds, whichever section is named.
  EXPECT_NE(Route::settingsList(), Route::settingsSection(Section::general));
}

TEST(Route, TitlesFollowTheRouteAndTheRetention) {
  struct Row {
    Route route;
    int64_t retention;
    std::string title;
  };
  // 72 is the first window worded in days, while 36 stays in hours. The rows for other kinds pass
  // a retention of 2 that must leave no trace in the title.
  const Row rows[] = {
      {Route::history(), 2, "Last 2 hours"},
      {Route::history(), 72, "Last 3 days"},
      {Route::history(), 36, "Last 36 hours"},
      {Route::history(), 1, "Last 1 hour"},
      {Route::incident("i"), 2, "Investigation"},
      {Route::session("s"), 2, "Lag Recap"},
      {Route::report(), 2, "Network Report"},
      {Route::preflight(), 2, "Session Preflight"},
      {Route::settingsList(), 2, "Settings"},
      {Route::settingsSection(Section::logs), 2, "Logs"},
  };
  // The call finds the free function title, while r.title is the expected text.
  for (const Row& r : rows) EXPECT_EQ(title(r.route, r.retention), r.title);
}

TEST(Route, PushedPanelKeepsTheNowPanelsHeight) {
  EXPECT_EQ(pushedPanelHeight(620, 44), 575);
  EXPECT_EQ(pushedPanelHeight(230, 44), 200);
  // 245 − 44 − 1 meets the minimum of 200 exactly, and one pixel more gives 201; 230 would give
  // 185 and is raised.
  EXPECT_EQ(pushedPanelHeight(245, 44), 200);
  EXPECT_EQ(pushedPanelHeight(246, 44), 201);
  EXPECT_EQ(pushedPanelHeight(0, 44), 440);
  EXPECT_EQ(pushedPanelHeight(-3, 44), 440);

  // Within the room a window has: header and divider included.
  struct Row {
    double root;
    int available;
    int want;
  };
  // Each result is the smaller of the plain rule and the room. For 230 in 240 the rule gives 200
  // and the room is 240 − 44 − 1 = 195, so 195 wins.
  const Row rows[] = {
      {620, 0, 575},     // no limit known
      {620, 800, 575},   // room enough: the Now panel's size
      {557, 288, 243},   // 200 %: 288 − 44 − 1
      {0, 288, 243},     // never measured: 440 would not fit
      {230, 240, 195},   // below the usual 200 when the screen says so
      {620, 90, 60},     // a tiny room: still a scrolling panel
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pushedPanelHeight(r.root, 44, r.available), r.want) << r.root << " in " << r.available;
  }
}

TEST(Route, TextFormsForTheCommandLine) {
  struct Row {
    std::string_view text;
    std::optional<Route> route;
  };
  // Section titles match in any letter case, but the word before the colon does not, so
  // "settings:logs" parses and "Report" fails. "history:x" fails because a kind without a payload
  // takes no argument.
  const Row rows[] = {
      {"history", Route::history()},
      {"incident:abc-1", Route::incident("abc-1")},
      {"session:s:2", Route::session("s:2")},
      {"report", Route::report()},
      {"preflight", Route::preflight()},
      {"settings", Route::settingsList()},
      {"settings:logs", Route::settingsSection(Section::logs)},
      {"settings:About", Route::settingsSection(Section::about)},
      {"settings:nope", std::nullopt},
      {"incident:", std::nullopt},
      {"history:x", std::nullopt},
      {"", std::nullopt},
      {"Report", std::nullopt},
  };
  // An expected nullopt equals only an empty result, so the failing forms need no separate check.
  for (const Row& r : rows) EXPECT_EQ(parseRoute(r.text), r.route) << r.text;
}

}  // namespace
}  // namespace app::present::popover
