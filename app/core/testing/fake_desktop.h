// Stand-ins for the desktop services of the overlay and its hot keys:
// grabs are recorded and presses made by hand; the window-system answers
// are set by the test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/desktop/global_hotkeys.h"
#include "core/desktop/overlay_desktop.h"

namespace app::testing {

struct FakeHotkeys final : desktop::GlobalHotkeys {
  std::vector<std::string> log;  // "grab 1", "release 1", ...
  std::set<desktop::Hotkey> held;
  std::function<void(desktop::Hotkey)> handler;
  int handlersSet = 0;

  void grab(desktop::Hotkey key) override {
    log.push_back("grab " + std::to_string(int(key)));
    held.insert(key);
  }
  void release(desktop::Hotkey key) override {
    log.push_back("release " + std::to_string(int(key)));
    held.erase(key);
  }
  void setPressedHandler(std::function<void(desktop::Hotkey)> h) override {
    ++handlersSet;
    handler = std::move(h);
  }
  // A press reaches the handler only while its key is grabbed.
  void press(desktop::Hotkey key) {
    if (held.count(key) && handler) handler(key);
  }
};

struct FakeOverlayDesktop final : desktop::OverlayDesktop {
  bool compositor = true;
  bool alt = false;
  // Whether it tells of Alt's changes (else the caller must ask).
  bool tellsAlt = true;
  int altAsked = 0;
  std::function<void(bool)> altWatcher;
  std::function<void()> stacking;
  bool compositing() override { return compositor; }
  bool altHeld() override {
    ++altAsked;
    return alt;
  }
  bool watchAlt(std::function<void(bool)> changed) override {
    if (!tellsAlt) return false;
    altWatcher = std::move(changed);
    return true;
  }
  // Alt goes down or up; a watcher hears of it.
  void setAlt(bool held) {
    alt = held;
    if (altWatcher) altWatcher(held);
  }
  void watchStacking(std::function<void()> changed) override { stacking = std::move(changed); }
  std::optional<uint64_t> active;
  std::optional<uint64_t> activeWindow() override { return active; }
  // Each call: the window and the windows it was put beneath.
  std::vector<std::pair<uint64_t, std::vector<uint64_t>>> stackedBelow;
  bool stackBelow(uint64_t window, const std::vector<uint64_t>& above) override {
    stackedBelow.emplace_back(window, above);
    return true;
  }
  // The overlay paints every step as usual.
  std::unique_ptr<desktop::WindowPatches> windowPatches(uint64_t) override { return nullptr; }
};

}  // namespace app::testing
