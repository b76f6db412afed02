/*
 * Keeps the application's settings in memory and in the preference store together. A setter first
 * updates the held value, then the store, and signals last, so a receiver already finds the new
 * value in both. The overlay position is the exception: its store write goes through the
 * PositionSaver and comes later.
 */
#include "qt/live/app_preferences.h"

#include "qt/live/assign.h"
#include "qt/prefs/position_saver.h"

namespace app::qt {

AppPreferences::AppPreferences(live::PreferenceStore& store,
                               std::chrono::milliseconds positionSaveDelay, QObject* parent)
    : QObject(parent), defaults_(store) {
  // The saver works on defaults_, which is declared before it and so is destroyed after it.
  positionSaver_ = std::make_unique<PositionSaver>(defaults_, positionSaveDelay);
  prefs_ = live::loadPreferences(defaults_);
  onboardingComplete_ = defaults_.boolValue(live::keys::kOnboardingComplete);
}

// Defined here because the header only forward-declares PositionSaver, and unique_ptr needs the
// complete type to delete it.
AppPreferences::~AppPreferences() = default;

void AppPreferences::setOverlaySize(OverlaySize v) {
  const bool changed = assign(prefs_.overlaySize, v);
  defaults_.setSize(rawText(v));
  if (changed) emit overlaySizeChanged();
}

// The field name also forms the signal name, so the two must match: ClickThrough with clickThrough
// gives setClickThrough, which emits clickThroughChanged. The key is independent; overlayEnabled
// is stored under kVisible.
#define KV_PREF_BOOL(Name, field, key)                  \
  void AppPreferences::set##Name(bool v) {              \
    const bool changed = assign(prefs_.field, v);       \
    defaults_.setBool(live::keys::key, v);              \
    if (changed) emit field##Changed();                 \
  }

KV_PREF_BOOL(AutoHideWhenHealthy, autoHideWhenHealthy, kAutoHide)
KV_PREF_BOOL(ClickThrough, clickThrough, kClickThrough)
KV_PREF_BOOL(OverlayEnabled, overlayEnabled, kVisible)
KV_PREF_BOOL(OverlayShowInFullscreen, overlayShowInFullscreen, kShowInFullscreen)
KV_PREF_BOOL(ShowMenuBarPing, showMenuBarPing, kShowPing)
#undef KV_PREF_BOOL

void AppPreferences::setOverlayOpacity(double v) {
  const bool changed = assign(prefs_.overlayOpacity, v);
  defaults_.setOpacity(v);
  if (changed) emit overlayOpacityChanged();
}

void AppPreferences::setMenuBarMetric(MenuBarMetric v) {
  const bool changed = assign(prefs_.menuBarMetric, v);
  defaults_.setMenuBarMetric(rawText(v));
  if (changed) emit menuBarMetricChanged();
}

void AppPreferences::setOverlayHotkeyEnabled(bool v) {
  const bool changed = assign(prefs_.overlayHotkeyEnabled, v);
  defaults_.setBool(live::keys::kHotkeyEnabled, v);
  // Runs before the signal, so receivers find the hot key already switched.
  if (setHotkeyEnabled) setHotkeyEnabled(v);
  if (changed) emit overlayHotkeyEnabledChanged();
}

void AppPreferences::setOnboardingComplete(bool v) {
  const bool changed = assign(onboardingComplete_, v);
  defaults_.setBool(live::keys::kOnboardingComplete, v);
  if (changed) emit onboardingCompleteChanged();
}

void AppPreferences::updateOverlayPosition(double x, double y) {
  // The single | is deliberate: || would skip the second assignment when x changed, so a move from
  // (1, 2) to (5, 10) would leave y at 2.
  const bool changed = assign(prefs_.overlayPositionX, std::optional<double>(x)) |
                       assign(prefs_.overlayPositionY, std::optional<double>(y));
  positionSaver_->update(x, y);
  if (changed) emit overlayPositionChanged();
}

}  // namespace app::qt
