// The application's own preferences (overlay, menu-bar label, hot key):
// their keys, registered defaults and typed accessors over a small per-user
// key-value store, and the load the live model runs at creation. Values are
// kept as text: Booleans as "true"/"false", numbers in shortest decimal form.
// Registered defaults live only in memory and are consulted when a key is
// absent; they are never written.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/appmodel/types.h"

namespace app::live {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual std::optional<std::string> value(const std::string& key) const = 0;
  virtual void setValue(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

// An in-memory store, for tests and for a run without a settings file.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  std::optional<std::string> value(const std::string& key) const override;
  void setValue(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  std::map<std::string, std::string> values;
};

namespace keys {
inline constexpr const char* kSize = "overlay.size";
inline constexpr const char* kAutoHide = "overlay.autoHideWhenHealthy";
inline constexpr const char* kClickThrough = "overlay.clickThrough";
inline constexpr const char* kOpacity = "overlay.opacity";
inline constexpr const char* kVisible = "overlay.visible";
inline constexpr const char* kShowInFullscreen = "overlay.showInFullscreen";
inline constexpr const char* kShowPing = "menuBar.showPing";
inline constexpr const char* kHotkeyEnabled = "overlay.hotkeyEnabled";
inline constexpr const char* kMetric = "menuBar.metric";
inline constexpr const char* kPositionX = "overlay.positionX";
inline constexpr const char* kPositionY = "overlay.positionY";
// Whether the first-run onboarding was finished; absent means not yet.
inline constexpr const char* kOnboardingComplete = "onboardingComplete";
}  // namespace keys

// The registered defaults, in registration order: every key but the
// metric and the two positions. Consulted when a key is absent; never
// written to the store.
struct RegisteredDefault {
  const char* key;
  const char* value;
};
inline constexpr RegisteredDefault kRegisteredDefaults[] = {
    {keys::kSize, "compact"},        {keys::kAutoHide, "true"},
    {keys::kClickThrough, "true"},   {keys::kOpacity, "1"},
    {keys::kVisible, "true"},        {keys::kShowInFullscreen, "true"},
    {keys::kShowPing, "true"},       {keys::kHotkeyEnabled, "true"},
};

// Typed access to the store, with the registered defaults.
class OverlayDefaults {
 public:
  explicit OverlayDefaults(PreferenceStore& store) : store_(store) {}

  // The eight defaults: every key but the metric and the two positions.
  void registerDefaults();

  std::string size() const;  // "compact" when nothing is stored
  void setSize(std::string_view raw);
  // Booleans and the opacity: the stored value, else the registered one,
  // else false / 0.
  bool boolValue(const char* key) const;
  void setBool(const char* key, bool value);
  double opacity() const;
  void setOpacity(double value);
  // The stored metric text; without one "ping" when the ping switch reads
  // true, else "none".
  std::string menuBarMetric() const;
  void setMenuBarMetric(std::string_view raw);
  // A stored number, else absent; setting absent removes the key.
  std::optional<double> position(const char* key) const;
  void setPosition(const char* key, std::optional<double> value);

 private:
  std::optional<std::string> lookup(const std::string& key) const;

  PreferenceStore& store_;
  std::map<std::string, std::string> registered_;
};

struct Preferences {
  OverlaySize overlaySize = OverlaySize::compact;
  bool autoHideWhenHealthy = true;
  bool clickThrough = true;
  std::optional<double> overlayPositionX;
  std::optional<double> overlayPositionY;
  double overlayOpacity = 1.0;
  bool overlayEnabled = true;
  bool overlayShowInFullscreen = true;
  bool showMenuBarPing = true;
  MenuBarMetric menuBarMetric = MenuBarMetric::ping;
  bool overlayHotkeyEnabled = true;

  bool operator==(const Preferences&) const = default;
};

// Registers the defaults, reads every key in order and writes the nine
// values (all but the positions) back, so an unknown size text becomes
// "compact", an unknown metric "ping", and the metric is explicit from the
// first start on.
Preferences loadPreferences(OverlayDefaults& defaults);

// Text forms shared with the Qt layer.
std::string formatNumber(double value);
std::optional<double> parseNumber(std::string_view text);
std::optional<bool> parseBool(std::string_view text);

}  // namespace app::live
