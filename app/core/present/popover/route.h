// The popover's navigation: a stack of routes whose last one is the panel
// shown. The Incidents window keeps a stack of its own with the same routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/present/settings/section.h"

namespace app::present::popover {

struct Route {
  enum class Kind { history, incident, session, report, preflight, settings, settingsSection };

  Kind kind = Kind::history;
  std::string id;  // the incident or session id; empty for other kinds
  settings::Section section = settings::Section::general;  // settingsSection only

  static Route history() { return {Kind::history, {}, {}}; }
  static Route incident(std::string id) { return {Kind::incident, std::move(id), {}}; }
  static Route session(std::string id) { return {Kind::session, std::move(id), {}}; }
  static Route report() { return {Kind::report, {}, {}}; }
  static Route preflight() { return {Kind::preflight, {}, {}}; }
  static Route settingsList() { return {Kind::settings, {}, {}}; }
  static Route settingsSection(settings::Section s) { return {Kind::settingsSection, {}, s}; }

  // Equal when the kind and that kind's payload are equal: an incident and a
  // session with the same id are different routes.
  bool operator==(const Route& other) const;
};

// The pushed panel's header title: "Last " + retentionLabel for history,
// "Investigation", "Lag Recap", "Network Report", "Session Preflight",
// "Settings", or the section's title.
std::string title(const Route& route, int64_t retentionHours);

// Height of a pushed panel below its header and the 1-point divider, so the
// popover keeps the Now panel's size: rootPanelHeight − header − 1, at least
// 200; 440 while the Now panel was never measured (rootPanelHeight ≤ 0).
int pushedPanelHeight(double rootPanelHeight, double headerHeight);
// The same inside a window that may be at most `availableHeight` tall
// (0: no limit known): header, divider and panel never exceed it, so the
// panel scrolls within the screen (a small screen, or 200 % scale); at
// least 60, the least a scrolling panel shows.
int pushedPanelHeight(double rootPanelHeight, double headerHeight, int availableHeight);

// The text form of a route, for `Korvanelle --open-route`: "history",
// "incident:ID", "session:ID", "report", "preflight", "settings",
// "settings:SECTION" (the section's title in any letter case). Nothing for
// anything else, or for an empty id.
std::optional<Route> parseRoute(std::string_view text);

}  // namespace app::present::popover
