// The command lines of Korvanelle and korvanelle-fixture, read before
// anything else happens: "--help" answers and leaves, an argument neither
// program nor Qt knows is refused, so that a typing mistake never starts
// the application (or hands off to a running copy) as if nothing were wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app::launch {

extern const char kAppUsage[];
extern const char kFixtureUsage[];

enum class Verdict {
  kRun,
  kHelp,     // print the usage on standard output, exit 0
  kVersion,  // print the version on standard output, exit 0
  kRefuse,   // print `why` and the usage on standard error, exit 2
};

struct AppArgs {
  Verdict verdict = Verdict::kRun;
  std::string why;
  std::optional<std::string> route;  // --open-route's value, not yet checked
  std::optional<std::string> platform;  // Qt's -platform value, the last one given
};

struct FixtureArgs {
  Verdict verdict = Verdict::kRun;
  std::string why;
  std::string fixture;
  std::optional<uint64_t> at;
  std::optional<double> speed;
  std::optional<std::string> route;
};

// True for an option QApplication reads itself (-platform NAME, -style=NAME,
// -reverse, ...), with one dash or two as Qt takes them; `takesValue` tells
// whether the next argument is its value.
bool isQtOption(const std::string& arg, bool& takesValue);

// `args` without the program's name. "--help" or "-h" anywhere wins over
// everything else, then "--version"; the last --open-route counts.
AppArgs parseAppArgs(const std::vector<std::string>& args);

// FIXTURE.json first, then --at MS | --play [SPEED] and --open-route ROUTE.
FixtureArgs parseFixtureArgs(const std::vector<std::string>& args);

// "Korvanelle VERSION" and a line feed.
std::string versionText(const std::string& version);

// Why Qt will find no display to open, from the platform it will use (the
// -platform argument, else QT_QPA_PLATFORM, else the session's) and the
// display variables: "DISPLAY and WAYLAND_DISPLAY are unset" when neither is
// set and no platform was chosen, "DISPLAY is unset" for xcb, "WAYLAND_DISPLAY
// is unset" for wayland; nothing for a platform without a display (offscreen,
// minimal, vnc, ...) or when the variable it needs is set. `env` returns a
// variable's value, empty when unset.
std::optional<std::string> missingDisplay(const std::optional<std::string>& platformArg,
                                          const std::function<std::string(const char*)>& env);

}  // namespace app::launch
