/*
 * Turns the argument lists of the two programs into plain result structs and explains why a
 * display is missing, without printing or exiting itself. Both parsers first look for a help
 * request, then walk the list from left to right and stop at the first mistake with a refusal and
 * its reason. Options meant for Qt are recognised by isQtOption() and stepped over together with
 * their values, since a value left behind would be refused as an unknown argument.
 * missingDisplay() can then take the platform that parseAppArgs() picked out on the way.
 */
#include "core/launch/command_line.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace app::launch {

const char kAppUsage[] =
    "usage: Korvanelle [--open-route ROUTE] [--version] [Qt options]\n"
    "Shows the quality of your connection in the system tray and keeps its history.\n"
    "It starts the monitoring service zr-daemon itself; a second launch opens the\n"
    "running copy's popover.\n"
    "  --open-route ROUTE  also show this part of the popover in an ordinary window:\n"
    "                      history, incident:ID, session:ID, report, preflight,\n"
    "                      settings, settings:SECTION\n"
    "  --version           print the version\n"
    "  -h, --help          show this text\n"
    "Qt options such as -platform NAME or -style NAME are passed to Qt.\n";

const char kFixtureUsage[] =
    "usage: korvanelle-fixture FIXTURE.json [--at MS | --play [SPEED]] [--open-route ROUTE]\n"
    "The application fed from a fixture timeline instead of the service (a test tool).\n"
    "  --at MS             deliver the steps up to MS at once and hold there\n"
    "                      (default: the whole timeline)\n"
    "  --play [SPEED]      play the timeline in real time, SPEED times as fast\n"
    "  --open-route ROUTE  also show this part of the popover in an ordinary window\n"
    "  -h, --help          show this text\n"
    "Qt options such as -platform NAME are passed to Qt.\n";

namespace {

// Names without their dashes, which isQtOption() strips before comparing. These accept "-name
// value" as well as "-name=value"; the flags below accept no value at all.
constexpr std::array<std::string_view, 15> kQtWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry",
    "name", "title", "visual", "style", "stylesheet"};
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Builds a fresh result, so a refusal carries nothing of what was parsed before the mistake. It
// works for any struct with `verdict` and `why`.
template <typename Args>
Args refuse(std::string why) {
  Args a;
  a.verdict = Verdict::kRefuse;
  a.why = std::move(why);
  return a;
}

// Compares each argument by itself, even one that stands where a value belongs: "--open-route -h"
// asks for help and does not open a route named "-h".
template <typename Args>
std::optional<Args> helpAmong(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (isHelp(arg)) {
      Args a;
      a.verdict = Verdict::kHelp;
      return a;
    }
  }
  return std::nullopt;
}

}  // namespace

bool isQtOption(const std::string& arg, bool& takesValue) {
  takesValue = false;
  std::string_view name(arg);
  // Two dashes must be tested first, because "--style" also begins with a single one and would
  // keep a dash in its name.
  if (name.rfind("--", 0) == 0) {
    name.remove_prefix(2);
  } else if (name.rfind('-', 0) == 0) {
    name.remove_prefix(1);
  } else {
    return false;
  }
  // Known only with its value attached; a bare "-qmljsdebugger" falls through to the lists and is
  // not recognised.
  if (name.rfind("qmljsdebugger=", 0) == 0) return true;
  const auto eq = name.find('=');
  // Without "=" the position is npos and substr() returns the whole name. "style=fusion" gives the
  // key "style".
  const std::string_view key = name.substr(0, eq);
  for (auto known : kQtWithValue) {
    if (key == known) {
      // "-style" needs the next argument, "-style=fusion" already has its value.
      takesValue = eq == std::string_view::npos;
      return true;
    }
  }
  // The flags take no value, so "-reverse=1" is not a Qt option.
  if (eq != std::string_view::npos) return false;
  for (auto known : kQtFlags) {
    if (key == known) return true;
  }
  return false;
}

AppArgs parseAppArgs(const std::vector<std::string>& args) {
  if (auto help = helpAmong<AppArgs>(args)) return *help;
  for (const auto& arg : args) {
    if (arg == "--version") {
      AppArgs a;
      a.verdict = Verdict::kVersion;
      return a;
    }
  }
  AppArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--open-route") {
      if (i + 1 >= args.size()) return refuse<AppArgs>("--open-route needs a ROUTE");
      // Whatever follows is taken as the route, even if it starts with a dash. The increment keeps
      // the loop from reading it again as an option.
      out.route = args[++i];
    } else if (arg.rfind("--open-route=", 0) == 0) {
      // 13 is the length of "--open-route=".
      out.route = arg.substr(13);
    } else if (bool takesValue = false; isQtOption(arg, takesValue)) {
      const std::string_view name = std::string_view(arg).substr(arg.rfind("--", 0) == 0 ? 2 : 1);
      const bool isPlatform = name.substr(0, name.find('=')) == "platform";
      if (takesValue) {
        if (i + 1 >= args.size()) return refuse<AppArgs>(arg + " needs a value");
        ++i;
        if (isPlatform) out.platform = args[i];
      } else if (isPlatform) {
        // A platform option that does not take the next argument must contain "=", so find()
        // succeeds here: "platform=xcb" yields "xcb".
        out.platform = std::string(name.substr(name.find('=') + 1));
      }
    } else {
      return refuse<AppArgs>("unknown argument " + arg);
    }
  }
  return out;
}

std::string versionText(const std::string& version) { return "Korvanelle " + version + "\n"; }

std::optional<std::string> missingDisplay(const std::optional<std::string>& platformArg,
                                          const std::function<std::string(const char*)>& env) {
  // A given argument hides the variable even when it is empty; an empty platform then counts as
  // none chosen.
  std::string platform = platformArg ? *platformArg : env("QT_QPA_PLATFORM");
  // "xcb:option=value", and a list to try in order ("wayland;xcb"): the
  // first decides what is needed.
  platform = platform.substr(0, platform.find_first_of(";:"));
  const bool hasX = !env("DISPLAY").empty();
  const bool hasWayland = !env("WAYLAND_DISPLAY").empty();
  if (platform.empty()) {
    if (hasX || hasWayland) return std::nullopt;
    return "DISPLAY and WAYLAND_DISPLAY are unset";
  }
  if (platform == "xcb" && !hasX) return "DISPLAY is unset";
  // Compares only the beginning, so variants such as "wayland-egl" need the same variable.
  if (platform.rfind("wayland", 0) == 0 && !hasWayland) return "WAYLAND_DISPLAY is unset";
  return std::nullopt;
}

FixtureArgs parseFixtureArgs(const std::vector<std::string>& args) {
  if (auto help = helpAmong<FixtureArgs>(args)) return *help;
  if (args.empty()) return refuse<FixtureArgs>("a FIXTURE.json is needed");
  // The fixture has to come first, so an option in its place is refused even if it would be valid
  // later.
  if (args[0].rfind('-', 0) == 0) return refuse<FixtureArgs>("unknown argument " + args[0]);
  FixtureArgs out;
  out.fixture = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (arg == "--at") {
      if (!hasNext) return refuse<FixtureArgs>("--at needs MS");
      const std::string& value = args[++i];
      char* end = nullptr;
      const unsigned long long ms = std::strtoull(value.c_str(), &end, 10);
      // strtoull() accepts "-5" and wraps it to a huge number, hence the test for the sign. An
      // empty value leaves `end` at the terminator like a good number, so it needs its own test;
      // "12s" stops at the "s".
      if (value.empty() || value[0] == '-' || *end != '\0') return refuse<FixtureArgs>("--at needs MS, not " + value);
      out.at = ms;
    } else if (arg == "--play") {
      out.speed = 1.0;
      // The speed is optional: an argument with a dash is left for the next round. "--play
      // --open-route report" thus plays at 1.0 and still opens the route, while "--play -2" is
      // refused as an unknown argument.
      if (hasNext && args[i + 1].rfind('-', 0) != 0) {
        const std::string& value = args[++i];
        char* end = nullptr;
        const double speed = std::strtod(value.c_str(), &end);
        // Written as a negation so that NaN is refused too. An empty value converts to 0 and fails
        // the same test.
        if (*end != '\0' || !(speed > 0)) return refuse<FixtureArgs>("--play needs a SPEED above 0, not " + value);
        out.speed = speed;
      }
    } else if (arg == "--open-route") {
      if (!hasNext) return refuse<FixtureArgs>("--open-route needs a ROUTE");
      out.route = args[++i];
    } else if (bool takesValue = false; isQtOption(arg, takesValue)) {
      if (takesValue) {
        if (!hasNext) return refuse<FixtureArgs>(arg + " needs a value");
        ++i;
      }
    } else {
      return refuse<FixtureArgs>("unknown argument " + arg);
    }
  }
  return out;
}

}  // namespace app::launch
