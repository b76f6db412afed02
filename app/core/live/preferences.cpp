/*
 * Turns the text held in a PreferenceStore into typed values and back. Reads ask the store first
 * and fall back to the registered map, which stays empty until registerDefaults() has run, so
 * loadPreferences() makes that call before it reads anything. It then fills a Preferences and
 * writes the normalised values back through the setters. The parsers return nothing for text they
 * don't accept, which leaves the fallback to the caller.
 */
#include "core/live/preferences.h"

#include <charconv>
#include <cmath>

namespace app::live {

std::optional<std::string> MemoryPreferenceStore::value(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void MemoryPreferenceStore::setValue(const std::string& key, const std::string& value) {
  values[key] = value;
}

void MemoryPreferenceStore::remove(const std::string& key) { values.erase(key); }

std::string formatNumber(double value) {
  char buf[64];
  // Gives the shortest text that parses back to the same double, whatever the locale: 0.05 becomes
  // "0.05". Such text is far shorter than 64 characters, so the result code isn't checked.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes neither leading blanks nor a plus sign, so both go first: " +1.5 " reads as
  // 1.5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Parsing must reach the end of the text, or "1.5x" would pass as 1.5; a number outside double's
  // range fails through ec.
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  // from_chars accepts "nan" and "inf", which no opacity or position can use.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> parseBool(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

void OverlayDefaults::registerDefaults() {
  for (const auto& d : kRegisteredDefaults) registered_[d.key] = d.value;
}

std::optional<std::string> OverlayDefaults::lookup(const std::string& key) const {
  if (auto v = store_.value(key)) return v;
  auto it = registered_.find(key);
  if (it == registered_.end()) return std::nullopt;
  return it->second;
}

std::string OverlayDefaults::size() const { return lookup(keys::kSize).value_or("compact"); }

void OverlayDefaults::setSize(std::string_view raw) { store_.setValue(keys::kSize, std::string(raw)); }

bool OverlayDefaults::boolValue(const char* key) const {
  // A stored text that is no Boolean reads as the registered default.
  if (auto v = store_.value(key)) {
    if (auto b = parseBool(*v)) return *b;
  }
  auto it = registered_.find(key);
  if (it == registered_.end()) return false;
  return parseBool(it->second).value_or(false);
}

void OverlayDefaults::setBool(const char* key, bool value) {
  store_.setValue(key, value ? "true" : "false");
}

double OverlayDefaults::opacity() const {
  if (auto v = store_.value(keys::kOpacity)) {
    if (auto d = parseNumber(*v)) return *d;
  }
  auto it = registered_.find(keys::kOpacity);
  if (it == registered_.end()) return 0;
  return parseNumber(it->second).value_or(0);
}

void OverlayDefaults::setOpacity(double value) { store_.setValue(keys::kOpacity, formatNumber(value)); }

std::string OverlayDefaults::menuBarMetric() const {
  // The registered map isn't asked: it holds no metric, and a missing key is what hands the choice
  // to the ping switch.
  if (auto v = store_.value(keys::kMetric)) return *v;
  return boolValue(keys::kShowPing) ? "ping" : "none";
}

void OverlayDefaults::setMenuBarMetric(std::string_view raw) {
  store_.setValue(keys::kMetric, std::string(raw));
}

std::optional<double> OverlayDefaults::position(const char* key) const {
  auto v = store_.value(key);
  if (!v) return std::nullopt;
  return parseNumber(*v);
}

void OverlayDefaults::setPosition(const char* key, std::optional<double> value) {
  if (value) {
    store_.setValue(key, formatNumber(*value));
  } else {
    // A stored 0 would read back as a real coordinate, so "no position" has to be a missing key.
    store_.remove(key);
  }
}

Preferences loadPreferences(OverlayDefaults& d) {
  d.registerDefaults();
  Preferences p;
  p.overlaySize = overlaySizeFromRaw(d.size()).value_or(OverlaySize::compact);
  p.autoHideWhenHealthy = d.boolValue(keys::kAutoHide);
  p.clickThrough = d.boolValue(keys::kClickThrough);
  p.overlayPositionX = d.position(keys::kPositionX);
  p.overlayPositionY = d.position(keys::kPositionY);
  p.overlayOpacity = d.opacity();
  p.overlayEnabled = d.boolValue(keys::kVisible);
  p.overlayShowInFullscreen = d.boolValue(keys::kShowInFullscreen);
  p.showMenuBarPing = d.boolValue(keys::kShowPing);
  // With the ping switch off, a missing metric arrives here as "none", while an unknown text such
  // as "Ping" becomes ping.
  p.menuBarMetric = menuBarMetricFromRaw(d.menuBarMetric()).value_or(MenuBarMetric::ping);
  p.overlayHotkeyEnabled = d.boolValue(keys::kHotkeyEnabled);

  // The write-back the setters do, in the same order.
  d.setSize(rawText(p.overlaySize));
  d.setBool(keys::kAutoHide, p.autoHideWhenHealthy);
  d.setBool(keys::kClickThrough, p.clickThrough);
  d.setOpacity(p.overlayOpacity);
  d.setBool(keys::kVisible, p.overlayEnabled);
  d.setBool(keys::kShowInFullscreen, p.overlayShowInFullscreen);
  d.setBool(keys::kShowPing, p.showMenuBarPing);
  // Once this key is stored, later changes of the ping switch no longer alter what menuBarMetric()
  // returns.
  d.setMenuBarMetric(rawText(p.menuBarMetric));
  d.setBool(keys::kHotkeyEnabled, p.overlayHotkeyEnabled);
  return p;
}

}  // namespace app::live
