/*
 * Compares, titles, sizes and parses the popover's routes. A command-line text becomes a Route
 * through parseRoute, and title gives the header for it, using the retention window only for the
 * history. The height functions work on plain numbers: the three-argument form starts from the
 * two-argument one and then cuts the result to the window's room. No state is kept between calls.
 */
#include "core/present/popover/route.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/present/popover/retention.h"

namespace app::present::popover {

bool Route::operator==(const Route& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    // Both kinds compare ids; their own difference was settled by the kind check above.
    case Kind::incident:
    case Kind::session: return id == other.id;
    case Kind::settingsSection: return section == other.section;
    default: return true;
  }
}

std::string title(const Route& route, int64_t retentionHours) {
  switch (route.kind) {
    case Route::Kind::history: return "Last " + retentionLabel(retentionHours);
    case Route::Kind::incident: return "Investigation";
    case Route::Kind::session: return "Lag Recap";
    case Route::Kind::report: return "Network Report";
    case Route::Kind::preflight: return "Session Preflight";
    case Route::Kind::settings: return "Settings";
    case Route::Kind::settingsSection: return std::string(settings::title(route.section));
  }
  return {};
}

int pushedPanelHeight(double rootPanelHeight, double headerHeight) {
  // The negated comparison also catches NaN, which a plain <= 0 would let through to the rounding
  // below.
  if (!(rootPanelHeight > 0) || !std::isfinite(rootPanelHeight)) return 440;
  double h = rootPanelHeight - (std::isfinite(headerHeight) ? headerHeight : 44) - 1;
  // A root of 246 with a header of 44 gives 201, while 245 gives exactly 200. The floor is applied
  // before rounding.
  return h <= 200 ? 200 : static_cast<int>(std::lround(h));
}

int pushedPanelHeight(double rootPanelHeight, double headerHeight, int availableHeight) {
  const int rule = pushedPanelHeight(rootPanelHeight, headerHeight);
  if (availableHeight <= 0) return rule;
  const double header = std::isfinite(headerHeight) ? headerHeight : 44;
  // Rounded down so that a fraction never asks for more than the room: 288 − 44 − 1 = 243.
  const int room = static_cast<int>(std::floor(availableHeight - header - 1));
  // The 60 is applied to the room first: 90 − 44 − 1 = 45 becomes 60.
  return std::min(rule, std::max(60, room));
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The size check must come first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold for non-ASCII
           // bytes.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<Route> parseRoute(std::string_view text) {
  // Only the first colon splits, so "session:s:2" keeps the id "s:2". Without a colon, substr
  // takes the whole text as head.
  auto colon = text.find(':');
  std::string_view head = text.substr(0, colon);
  std::string_view arg = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  bool hasArg = colon != std::string_view::npos;

  if (!hasArg) {
    if (head == "history") return Route::history();
    if (head == "report") return Route::report();
    if (head == "preflight") return Route::preflight();
    if (head == "settings") return Route::settingsList();
    return std::nullopt;
  }
  if (arg.empty()) return std::nullopt;
  if (head == "incident") return Route::incident(std::string(arg));
  if (head == "session") return Route::session(std::string(arg));
  if (head == "settings") {
    for (settings::Section s : settings::kAllSections) {
      if (equalsIgnoringCase(settings::title(s), arg)) return Route::settingsSection(s);
    }
  }
  return std::nullopt;
}

}  // namespace app::present::popover
