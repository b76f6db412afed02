/*
 * Runs the argument parsers and the display check over tables of inputs, one row per command line,
 * and compares the verdict and the exact wording of each reason. The parsers return their decision
 * as data, so refusals, help and version are tested without starting a process. Environment
 * variables come from a lambda over the row, so the real environment of the test run has no
 * influence. A few single checks cover the fields that the tables leave out.
 */
#include "core/launch/command_line.h"

#include <gtest/gtest.h>

namespace {

using app::launch::Verdict;
using Args = std::vector<std::string>;

TEST(AppCommandLine, HelpRunOrRefuse) {
  struct Case {
    Args args;
    Verdict verdict;
    std::optional<std::string> route;
    std::string why;
  };
  // The rows also fix the order of precedence: help before version, version before any mistake,
  // and the last route before earlier ones. Near misses such as "--help-me" and "--version=1" must
  // not match by their beginning. A refused row expects no route and every other verdict an empty
  // reason.
  const Case cases[] = {
      {{}, Verdict::kRun, std::nullopt, ""},
      {{"--help"}, Verdict::kHelp, std::nullopt, ""},
      {{"-h"}, Verdict::kHelp, std::nullopt, ""},
      // Help wins even after a mistake: the user asked what is allowed.
      {{"--bogus", "--help"}, Verdict::kHelp, std::nullopt, ""},
      {{"--open-route", "history"}, Verdict::kRun, "history", ""},
      {{"--open-route=report"}, Verdict::kRun, "report", ""},
      {{"--open-route", "a", "--open-route", "settings"}, Verdict::kRun, "settings", ""},
      {{"--open-route"}, Verdict::kRefuse, std::nullopt, "--open-route needs a ROUTE"},
      {{"--bogus"}, Verdict::kRefuse, std::nullopt, "unknown argument --bogus"},
      {{"-bogus"}, Verdict::kRefuse, std::nullopt, "unknown argument -bogus"},
      {{"history"}, Verdict::kRefuse, std::nullopt, "unknown argument history"},
      {{"--help-me"}, Verdict::kRefuse, std::nullopt, "unknown argument --help-me"},
      // Qt's own options pass through, with their values.
      {{"-platform", "offscreen", "--open-route", "report"}, Verdict::kRun, "report", ""},
      {{"--platform", "xcb"}, Verdict::kRun, std::nullopt, ""},
      {{"-style=fusion", "-reverse", "-qmljsdebugger=port:1234"}, Verdict::kRun, std::nullopt, ""},
      {{"-platform"}, Verdict::kRefuse, std::nullopt, "-platform needs a value"},
      {{"-reverse=1"}, Verdict::kRefuse, std::nullopt, "unknown argument -reverse=1"},
      {{"--version"}, Verdict::kVersion, std::nullopt, ""},
      {{"--bogus", "--version"}, Verdict::kVersion, std::nullopt, ""},
      {{"--version", "-h"}, Verdict::kHelp, std::nullopt, ""},
      {{"--version=1"}, Verdict::kRefuse, std::nullopt, "unknown argument --version=1"},
  };
  for (const auto& c : cases) {
    const auto got = app::launch::parseAppArgs(c.args);
    // Names the row by its first argument; the empty list has none, so front access must be
    // avoided.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.verdict, c.verdict) << label;
    EXPECT_EQ(got.route, c.route) << label;
    EXPECT_EQ(got.why, c.why) << label;
  }
}

TEST(AppCommandLine, PlatformArgumentAndVersion) {
  EXPECT_EQ(app::launch::parseAppArgs({"-platform", "offscreen"}).platform, "offscreen");
  // The two spellings take different branches of the parser, attached value and next argument, and
  // the later one must replace the earlier.
  EXPECT_EQ(app::launch::parseAppArgs({"--platform=xcb", "-platform", "minimal"}).platform,
            "minimal");
  // "-style" takes a value as well, but that value must not end up as the platform.
  EXPECT_EQ(app::launch::parseAppArgs({"-style", "fusion"}).platform, std::nullopt);
  EXPECT_EQ(app::launch::versionText("1.2.3"), "Korvanelle 1.2.3\n");
}

// Which display Qt will need, from the platform chosen and the variables.
TEST(AppCommandLine, MissingDisplay) {
  struct Case {
    std::optional<std::string> arg;
    std::string qpa, display, wayland;
    std::optional<std::string> why;
  };
  // Where a platform is named, only its own variable counts: xcb without DISPLAY fails although a
  // Wayland display is there. Of "wayland;xcb" the first entry decides, and "xcb:nograb" is read
  // as xcb. The last two rows set argument and variable against each other in both directions.
  const Case cases[] = {
      {std::nullopt, "", "", "", "DISPLAY and WAYLAND_DISPLAY are unset"},
      {std::nullopt, "", ":0", "", std::nullopt},
      {std::nullopt, "", "", "wayland-0", std::nullopt},
      {std::nullopt, "xcb", "", "wayland-0", "DISPLAY is unset"},
      {std::nullopt, "wayland", ":0", "", "WAYLAND_DISPLAY is unset"},
      {std::nullopt, "wayland;xcb", "", "wayland-0", std::nullopt},
      {std::nullopt, "offscreen", "", "", std::nullopt},
      {std::nullopt, "minimal", "", "", std::nullopt},
      {std::nullopt, "xcb:nograb", ":1", "", std::nullopt},
      // The argument wins over the variable.
      {"offscreen", "xcb", "", "", std::nullopt},
      {"xcb", "offscreen", "", "", "DISPLAY is unset"},
  };
  for (const auto& c : cases) {
    // Adds the inputs of the row to any failure message, with "-" for an absent argument.
    SCOPED_TRACE((c.arg ? *c.arg : "-") + "|" + c.qpa + "|" + c.display + "|" + c.wayland);
    auto env = [&](const char* name) -> std::string {
      const std::string n(name);
      if (n == "QT_QPA_PLATFORM") return c.qpa;
      if (n == "DISPLAY") return c.display;
      if (n == "WAYLAND_DISPLAY") return c.wayland;
      // An empty string means unset, as missingDisplay() expects of its callback.
      return {};
    };
    EXPECT_EQ(app::launch::missingDisplay(c.arg, env), c.why);
  }
}

TEST(FixtureCommandLine, HelpRunOrRefuse) {
  struct Case {
    Args args;
    Verdict verdict;
    std::string why;
  };
  // "-5" is listed because the C conversion would accept the minus sign, and "12s" because it
  // would stop quietly after the digits. "--play 0" is the border itself: the speed has to be
  // above 0. The last row shows that the value of a Qt option is skipped and not taken for a
  // second fixture.
  const Case cases[] = {
      {{"f.json"}, Verdict::kRun, ""},
      {{"--help"}, Verdict::kHelp, ""},
      {{"f.json", "-h"}, Verdict::kHelp, ""},
      {{}, Verdict::kRefuse, "a FIXTURE.json is needed"},
      {{"--bogus"}, Verdict::kRefuse, "unknown argument --bogus"},
      {{"f.json", "--bogus"}, Verdict::kRefuse, "unknown argument --bogus"},
      {{"f.json", "--at"}, Verdict::kRefuse, "--at needs MS"},
      {{"f.json", "--at", "12s"}, Verdict::kRefuse, "--at needs MS, not 12s"},
      {{"f.json", "--at", "-5"}, Verdict::kRefuse, "--at needs MS, not -5"},
      {{"f.json", "--play", "0"}, Verdict::kRefuse, "--play needs a SPEED above 0, not 0"},
      {{"f.json", "--play", "fast"}, Verdict::kRefuse, "--play needs a SPEED above 0, not fast"},
      {{"f.json", "--open-route"}, Verdict::kRefuse, "--open-route needs a ROUTE"},
      {{"f.json", "-platform", "offscreen"}, Verdict::kRun, ""},
  };
  for (const auto& c : cases) {
    const auto got = app::launch::parseFixtureArgs(c.args);
    // Uses the last argument, unlike the table for the application, because most rows here begin
    // with the same fixture name.
    const std::string label = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(got.verdict, c.verdict) << label;
    EXPECT_EQ(got.why, c.why) << label;
  }
  const auto full = app::launch::parseFixtureArgs({"f.json", "--at", "1500", "--open-route", "history"});
  EXPECT_EQ(full.fixture, "f.json");
  EXPECT_EQ(full.at, 1500u);
  EXPECT_EQ(full.route, "history");
  // The option after "--play" must not be swallowed as its speed: the default of 1.0 applies and
  // the route is still read.
  const auto play = app::launch::parseFixtureArgs({"f.json", "--play", "--open-route", "report"});
  EXPECT_EQ(play.speed, 1.0);
  EXPECT_EQ(play.route, "report");
  EXPECT_EQ(app::launch::parseFixtureArgs({"f.json", "--play", "4"}).speed, 4.0);
}

}  // namespace
