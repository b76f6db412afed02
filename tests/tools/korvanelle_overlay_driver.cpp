// korvanelle-overlay-driver: the overlay and its hot keys as the
// application's start-up wires them (OverlayStartup on the X11 hot keys and
// window questions), on a live model whose statuses come from standard
// input instead of the service. For checking the overlay in a headless
// desktop: placement, resizing, click-through, Alt-drag, opacity, the hot
// keys, and its CPU cost. Preferences are the real INI file
// ($XDG_CONFIG_HOME/Korvanelle/Korvanelle.ini).
//
// Commands, one per line; each is answered by one line ("ok", or what it
// prints):
//   status healthy|degraded|incident [LATENCY_MS]   one status now
//   server none|validating|reachable                 the server leg of the next statuses
//   feed on|off                                       statuses and samples at 5 Hz
//   size tiny|compact|expanded | opacity X | clickthrough on|off |
//   autohide on|off | enabled on|off | hotkey on|off  the preferences
//   geometry      "geometry X Y W H shown|hidden|none"
//   marks         "marks N": lag markers sent so far
//   grabbed       "grabbed [KEYCODE...]": the keycodes grabbed for Alt+Shift+L now
//   quit          (also at end of input)
// A press of Alt+Shift+M sends a marker (the model's custom target is on,
// so it has realtime activity).
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/link/replies.h"
#include "gui/overlay/overlay_controller.h"
#include "gui/overlay/overlay_panel.h"
#include "gui/overlay/overlay_startup.h"
#include "gui/theme/font.h"
#include "platform/hotkeys/xcb_global_hotkeys.h"
#include "platform/overlay/x11_overlay_desktop.h"
#include "qt/link/stdin_lines.h"
#include "qt/live/engine_client.h"
#include "qt/prefs/settings_store.h"
#include "tool_usage.h"

using namespace app;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The service's side, answered at once: every send succeeds, lists are empty.
struct DriverClient final : live::ServiceClient {
  int marks = 0;
  void start() override {}
  void request(korvanelle::v1::Request r, Reply done) override {
    std::optional<korvanelle::v1::Envelope> reply;
    switch (r.body_case()) {
      case korvanelle::v1::Request::kGetSettings:
      case korvanelle::v1::Request::kExportDiagnostics:
      case korvanelle::v1::Request::kGetReport:
      case korvanelle::v1::Request::kGetIncident:
      case korvanelle::v1::Request::kGetSession:
        break;  // nothing
      case korvanelle::v1::Request::kGetSessions:
        reply = link::reply::sessions({});
        break;
      case korvanelle::v1::Request::kGetIncidents:
        reply = link::reply::incidents({});
        break;
      default:
        if (r.has_mark_lag()) ++marks;
        reply = link::reply::ack();
        break;
    }
    later([done, reply] {
      if (done) done(reply);
    });
  }
  static void later(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
};

struct NoWatcher final : live::RealtimeAppWatcher {
  void start() override {}
};
struct NoNetwork final : live::NetworkContextSource {
  void start() override {}
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
    "usage: korvanelle-overlay-driver\n"
    "The overlay and its hot keys on a model fed from standard input, one command a\n"
    "line: status, server, feed, size, opacity, clickthrough, autohide, enabled,\n"
    "hotkey, geometry, marks, grabbed, quit.\n";
  tool::answer_help(argc, argv, kUsage);
  if (argc > 1) tool::refuse("korvanelle-overlay-driver", kUsage, std::string("unknown argument ") + argv[1]);
  QApplication qapp(argc, argv);
  gui::applyApplicationFont(qapp);

  DriverClient* client = nullptr;
  qt::EngineClientParts parts;
  parts.makeClient = [&client] {
    auto c = std::make_unique<DriverClient>();
    client = c.get();
    return c;
  };
  parts.preferences = std::make_unique<qt::SettingsPreferenceStore>();
  parts.watcher = std::make_unique<NoWatcher>();
  parts.network = std::make_unique<NoNetwork>();
  parts.loginItemEnabled = [] { return false; };
  qt::EngineClient model(std::move(parts));
  model.settings().setCustomTargetEnabled(true);
  model.connect();

  auto keys = platform::makeGlobalHotkeys();
  auto desktop = platform::makeOverlayDesktop();
  gui::OverlayStartup overlay(*keys, *desktop);
  overlay.showOverlay(model);

  ConnectionState state = ConnectionState::healthy;
  double latency = 23.4;
  EndpointProbeState server = EndpointProbeState::none;
  bool serverPresent = false;
  uint64_t uptime = 1000;
  auto push = [&] {
    Status s = Status::initial();
    s.uptimeMs = uptime += 200;
    s.state = state;
    s.metrics = Metrics{latency, 4.2, state == ConnectionState::incident ? 12.7 : 0.4};
    s.verdict.text = state == ConnectionState::incident
                         ? "Packets are being lost between your router and your provider."
                         : "Latency is higher than usual on your Wi-Fi.";
    s.serverPresent = serverPresent;
    s.serverLabel = "Lab Arena";
    s.serverProbeState = server;
    s.serverMetrics = Metrics{31.8, 2.1, 0};
    client->onStatus(s, false);
    client->onMeasurement(latency);
  };
  QTimer feed;
  feed.setInterval(200);
  QObject::connect(&feed, &QTimer::timeout, [&] {
    latency = 20 + double(uptime / 200 % 9) * 4.5;
    push();
  });

  auto on = [](const std::string& v) { return v == "on"; };
  qt::StdinLines input([&](const std::string& line) {
    std::istringstream in(line);
    std::string verb, arg, extra;
    in >> verb >> arg >> extra;
    if (verb == "quit") {
      QCoreApplication::quit();
      return;
    }
    if (verb == "status") {
      state = connectionStateFromRaw(arg).value_or(ConnectionState::healthy);
      if (!extra.empty()) latency = std::stod(extra);
      push();
    } else if (verb == "server") {
      serverPresent = arg != "none";
      server = arg == "reachable"    ? EndpointProbeState::reachable
               : arg == "validating" ? EndpointProbeState::validating
                                     : EndpointProbeState::none;
    } else if (verb == "feed") {
      on(arg) ? feed.start() : feed.stop();
    } else if (verb == "size") {
      model.prefs().updateOverlaySize(overlaySizeFromRaw(arg).value_or(OverlaySize::compact));
    } else if (verb == "opacity") {
      model.prefs().setOverlayOpacity(std::stod(arg));
    } else if (verb == "clickthrough") {
      model.prefs().setClickThrough(on(arg));
    } else if (verb == "autohide") {
      model.prefs().setAutoHideWhenHealthy(on(arg));
    } else if (verb == "enabled") {
      model.prefs().setOverlayEnabled(on(arg));
    } else if (verb == "hotkey") {
      model.prefs().setOverlayHotkeyEnabled(on(arg));
    } else if (verb == "geometry") {
      QCoreApplication::processEvents();
      auto* panel = overlay.controller()->panel();
      if (!panel) {
        say("geometry none");
        return;
      }
      const QRect g = panel->geometry();
      say("geometry " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " " +
          std::to_string(g.width()) + " " + std::to_string(g.height()) +
          (panel->isVisible() ? " shown" : " hidden"));
      return;
    } else if (verb == "grabbed") {
      QCoreApplication::processEvents();
      std::string line = "grabbed";
      if (auto* x11 = dynamic_cast<platform::XcbGlobalHotkeys*>(keys.get()))
        for (uint8_t code : x11->grabbedKeycodes(desktop::Hotkey::toggleOverlay))
          line += " " + std::to_string(code);
      say(line);
      return;
    } else if (verb == "marks") {
      say("marks " + std::to_string(client->marks));
      return;
    } else {
      say("unknown " + verb);
      return;
    }
    say("ok");
  });
  say("ready");
  return qapp.exec();
}
