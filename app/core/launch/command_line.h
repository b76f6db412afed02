// The command lines of Korvanelle and korvanelle-fixture, read before
// anything else happens: "--help" answers and leaves, an argument neither
// program nor Qt knows is refused, so that a typing mistake never starts
// the application (or hands off to a running copy) as if nothing were wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app::launch {

extern const char kAppUsage[];
extern const char kFixtureUsage[];

enum class Verdict {
  kRun,
  kHelp,    // print the usage on standard output, exit 0
  kRefuse,  // print `why` and the usage on standard error, exit 2
};

struct AppArgs {
  Verdict verdict = Verdict::kRun;
  std::string why;
  std::optional<std::string> route;  // --open-route's value, not yet checked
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
// everything else; the last --open-route counts.
AppArgs parseAppArgs(const std::vector<std::string>& args);

// FIXTURE.json first, then --at MS | --play [SPEED] and --open-route ROUTE.
FixtureArgs parseFixtureArgs(const std::vector<std::string>& args);

}  // namespace app::launch
