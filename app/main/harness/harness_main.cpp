// korvanelle-harness: the application without views, for trying the live
// model against the real service (inside a network namespace: the service
// probes). Wired as the application's start-up wires it: the supervisor's
// lines and token into the model, the service started, the restart and
// notification slots filled, then connect(). The network context comes from
// the system's network monitor (and "net" can inject a report). The realtime
// watcher is driven from standard input, or, with --detect, is the real one
// (X11 on $DISPLAY, /proc); --detect-trace also prints every poll.
//
// Prints, each line stamped with milliseconds since start: service lines
// ("[service] …"), the model's diagnostic lines ("[link: …]", "[watchdog] …",
// "[settings] …", status lines), link states, statuses, the sample count
// every second, notices, recaps, session lists, detections and endpoints as
// the model holds them, and every command sent with its outcome.
//
// Commands, one per line: pause | resume | restart | pid | mirror | quit
// (also at end of input) | interval MS | stream on PORT | stream off | lag |
// sessions | requests (lists and a report) | move X Y | net wifi|ethernet|other NAME [vpn] |
// detect BUNDLE LABEL [game|call|cloud] | nodetect | target LABEL HOST PORT |
// notarget (these four without --detect) | enable-notifications (onboarding's
// notices page)
//
// With --notifications the notices also go to the desktop's notification
// server on the session bus, through the application's own Notifications
// controller; a click on one prints "[open incidents]".
//
// The preferences live in a temporary file removed at the end, so that a
// try never changes the user's own; --preferences FILE names the file to
// use instead (the lab's scenario that checks what is written).
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/logs/decimal_text.h"
#include "main/harness/printing_client.h"
#include "main/wiring/system_parts.h"
#include "platform/detect/linux_realtime_watcher.h"
#include "platform/notify/notifications.h"
#include "qt/link/daemon_process.h"
#include "qt/link/stdin_lines.h"
#include "qt/live/engine_client.h"
#include "qt/prefs/settings_store.h"

namespace {

using namespace app;

QElapsedTimer g_clock;

void say(const std::string& line) {
  std::printf("%8lld %s\n", static_cast<long long>(g_clock.elapsed()), line.c_str());
  std::fflush(stdout);
}

struct StdinWatcher final : live::RealtimeAppWatcher {
  void start() override {
    if (onDetection) onDetection(std::nullopt);
  }
};

// One decimal and a '.', whatever the locale Qt adopted at start-up.
std::string fixed(double v) { return logs::fixedDecimals(v, 1); }

std::string describe(const Status& s) {
  std::string net = "none";
  if (s.network) {
    net = std::to_string(static_cast<int>(s.network->kind) + 1) + "/" + s.network->name +
          (s.network->vpn ? "/vpn" : "");
  }
  return "[status " + std::string(rawText(s.state)) + " latency " +
         (s.metrics.latencyMs ? fixed(*s.metrics.latencyMs) : std::string("-")) + " uptime " +
         std::to_string(s.uptimeMs) + " paused " + (s.monitoringPaused ? "yes" : "no") +
         " network " + net + " server " + (s.serverPresent ? s.serverLabel : std::string("-")) +
         " incident " + (s.incidentActive ? "open" : "none") + " verdict \"" + s.verdict.text +
         "\"]";
}

std::string describeDetection(const qt::EngineClient& m) {
  if (!m.realtime().detectedAppKind()) return "[detected none]";
  const char* kinds[] = {"game", "call", "cloudGaming"};
  const bool high = m.realtime().detectedAppConfidence() == RealtimeDetection::Confidence::high;
  return "[detected " + m.realtime().detectedAppName() + " " + kinds[static_cast<int>(*m.realtime().detectedAppKind())] +
         " " + (high ? "high" : "medium") + " \"" + m.realtime().detectedAppTransport() + "\" " +
         (m.realtime().detectedEndpointConfirmed() ? "confirmed" : "unconfirmed") + "]";
}

std::string describeEndpoint(const qt::EngineClient& m) {
  if (m.realtime().detectedEndpointHost().empty()) return "[endpoint none]";
  return "[endpoint " + m.realtime().detectedEndpointLabel() + " " + m.realtime().detectedEndpointHost() + ":" +
         std::to_string(m.realtime().detectedEndpointPort()) + "]";
}

std::string describeSessions(const std::vector<SessionSummary>& list) {
  std::string out = "[sessions " + std::to_string(list.size());
  for (const auto& s : list) {
    out += " | " + s.id + " " + s.bundleID + (s.isActive() ? " open" : " ended") +
           " markers=" + std::to_string(s.markerCount) + " score=" + std::to_string(s.score);
  }
  return out + "]";
}

constexpr const char* kUsage =
    "usage: korvanelle-harness [--detect | --detect-trace] [--notifications] [--preferences FILE]\n"
    "The live model without views against the real service (run it inside a network\n"
    "namespace: the service probes), driven by commands on standard input (listed at\n"
    "the top of harness_main.cpp).\n"
    "  --detect            the real realtime watcher instead of standard input's\n"
    "  --detect-trace      the same, printing every poll\n"
    "  --notifications     notices also to the desktop's notification server\n"
    "  --preferences FILE  the preferences file (default: a temporary one)\n"
    "  -h, --help          show this text\n";

struct HarnessArgs {
  bool detect = false, trace = false, notifications = false;
  std::optional<std::string> preferences;
};

HarnessArgs parseArgs(int argc, char** argv) {
  HarnessArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--detect") {
      a.detect = true;
    } else if (arg == "--detect-trace") {
      a.detect = a.trace = true;
    } else if (arg == "--notifications") {
      a.notifications = true;
    } else if (arg == "--preferences" && i + 1 < argc) {
      a.preferences = argv[++i];
    } else {
      std::fprintf(
          stderr, "korvanelle-harness: %s\n%s",
          (arg == "--preferences" ? "--preferences needs a FILE" : "unknown argument " + arg)
              .c_str(),
          kUsage);
      std::exit(2);
    }
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const HarnessArgs args = parseArgs(argc, argv);
  QCoreApplication qapp(argc, argv);
  g_clock.start();

  const bool traceDetection = args.trace;
  const bool realDetection = args.detect;

  qt::EngineClientParts parts = wiring::systemEngineParts();
  QTemporaryDir privatePreferences;
  parts.preferences = std::make_unique<qt::SettingsPreferenceStore>(
      args.preferences ? QString::fromStdString(*args.preferences)
                       : privatePreferences.filePath(QStringLiteral("Korvanelle.ini")));
  parts.makeClient = [] { return std::make_unique<harness::PrintingClient>(say); };
  live::RealtimeAppWatcher* watcher = nullptr;
  if (realDetection) {
    platform::DetectOptions options;
    if (traceDetection) {
      options.onPoll = [](const platform::DetectPollTrace& t) {
        say("[detect poll " + std::to_string(t.number) + " apps " + std::to_string(t.applications) +
            " active " + (t.active.empty() ? "-" : t.active) + " pending " +
            (t.pending.empty() ? "-" : t.pending) + " misses " + std::to_string(t.misses) +
            " cpu_us " + std::to_string(t.cpu.count()) + "]");
      };
    }
    parts.watcher = platform::makeLinuxRealtimeWatcher(std::move(options));
  } else {
    auto watcherOwned = std::make_unique<StdinWatcher>();
    watcher = watcherOwned.get();
    parts.watcher = std::move(watcherOwned);
  }
  // The running system's network monitor; "net" injects a report besides.
  live::NetworkContextSource* network = parts.network.get();
  qt::EngineClient model(std::move(parts));
  model.logs().setLogTick(true);  // as with the Logs window open

  uint64_t printedSeq = 0;
  QObject::connect(&model.logs(), &qt::DiagnosticLog::debugLogChanged, [&] {
    for (const auto& line : model.logs().debugLog().lines()) {
      if (line.id > printedSeq) say(line.text);
    }
    printedSeq = model.logs().debugLog().lastSeq();
  });
  QObject::connect(&model.live(), &qt::LiveStatus::linkChanged, [&] {
    say("[link state " + std::string(link::linkName(model.live().link())) + "]");
  });
  QObject::connect(&model.live(), &qt::LiveStatus::statusChanged, [&] { say(describe(model.live().status())); });
  QObject::connect(&model.live(), &qt::LiveStatus::incidentsChanged,
                   [&] { say("[incidents " + std::to_string(model.live().incidents().size()) + "]"); });
  // The harness prints every list it is sent, as a view showing it would.
  model.live().watchIncidents(true);
  QObject::connect(&model.live(), &qt::LiveStatus::sessionsChanged,
                   [&] { say(describeSessions(model.live().sessions())); });
  QObject::connect(&model.realtime(), &qt::RealtimeSession::detectionChanged, [&] { say(describeDetection(model)); });
  QObject::connect(&model.realtime(), &qt::RealtimeSession::endpointChanged, [&] { say(describeEndpoint(model)); });
  auto sayMirror = [&] {
    say("[mirror interval_ms " + fixed(model.settings().pingIntervalMs()) + " stream " +
        (model.settings().streamEnabled() ? "on" : "off") + " port " + std::to_string(model.settings().streamPort()) +
        " retention_h " + std::to_string(model.settings().retentionHours()) + "]");
  };
  QObject::connect(&model.settings(), &qt::ServiceSettings::pingIntervalMsChanged, sayMirror);

  QTimer samples;
  QObject::connect(&samples, &QTimer::timeout, [&] {
    say("[samples " + std::to_string(model.live().latencyBuffer().size()) + " server " +
        std::to_string(model.live().serverLatencyBuffer().size()) + "]");
  });
  samples.start(1000);

  // Start-up as the application shell does it.
  qt::DaemonProcess daemon;
  daemon.onLogLine = [&](const std::string& l) {
    model.logs().appendDaemonLog(l);
    say("[service] " + l);
  };
  daemon.onStreamToken = [&](const std::string& t) {
    model.settings().setStreamAccessToken(t);
    say("[token " + t + "]");
  };
  daemon.start();
  model.restartDaemon = [&] {
    say("[model requests a service restart]");
    daemon.restart();
  };
  model.notifyTransition = [](bool started, const std::string& verdict, bool sound) {
    say(std::string("[notice ") + (started ? "Network trouble" : "Network recovered") + ": " +
        verdict + (sound ? " (sound)" : "") + "]");
  };
  model.notifySessionRecap = [](const SessionSummary& s, bool) {
    say("[recap " + s.id + " " + s.bundleID + " score " + std::to_string(s.score) + " markers " +
        std::to_string(s.markerCount) + "]");
  };
  std::unique_ptr<platform::Notifications> notifications;
  if (args.notifications) {
    // Printed as above, then handed to the controller start-up wires.
    auto printTransition = model.notifyTransition;
    auto printRecap = model.notifySessionRecap;
    notifications = std::make_unique<platform::Notifications>();
    notifications->configure(model);
    auto postTransition = model.notifyTransition;
    auto postRecap = model.notifySessionRecap;
    model.notifyTransition = [printTransition, postTransition](bool started, const std::string& v,
                                                              bool sound) {
      printTransition(started, v, sound);
      postTransition(started, v, sound);
    };
    model.notifySessionRecap = [printRecap, postRecap](const SessionSummary& s, bool sound) {
      printRecap(s, sound);
      postRecap(s, sound);
    };
    QObject::connect(notifications.get(), &platform::Notifications::openIncidentsRequested,
                     [] { say("[open incidents]"); });
  }
  model.connect();
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&] { daemon.stop(); });

  bool quitting = false;
  auto handle = [&](const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "pause") {
      model.live().pauseMonitoring();
    } else if (verb == "resume") {
      model.live().resumeMonitoring();
    } else if (verb == "restart") {
      daemon.restart();
    } else if (verb == "pid") {
      say("[child pid " + std::to_string(daemon.childPid()) + "]");
    } else if (verb == "mirror") {
      sayMirror();
    } else if (verb == "interval") {
      double ms = 0;
      in >> ms;
      model.settings().setPingIntervalMs(ms);
      model.settings().updateMonitoring();
    } else if (verb == "stream") {
      std::string mode;
      qint64 port = model.settings().streamPort();
      in >> mode >> port;
      model.settings().setStreamEnabled(mode == "on");
      model.settings().setStreamPort(port);
      model.settings().updateStreamSettings();
    } else if (verb == "lag") {
      model.realtime().markLagNow();
    } else if (verb == "sessions") {
      model.live().refreshSessions();
    } else if (verb == "requests") {
      model.live().refreshIncidents();
      model.live().refreshSessions();
      model.live().fetchReport(0, &qapp, [](std::optional<NetworkReport> r) {
        say(r ? "[report uptime " + fixed(r->uptimePct) + "%]" : std::string("[report: none]"));
      });
    } else if (verb == "move") {
      double x = 0, y = 0;
      in >> x >> y;
      model.prefs().updateOverlayPosition(x, y);
    } else if (verb == "net") {
      std::string kind, name, vpn;
      in >> kind >> name >> vpn;
      NetworkContextInfo info;
      info.kind = kind == "wifi"       ? NetworkContextInfo::Kind::wifi
                  : kind == "ethernet" ? NetworkContextInfo::Kind::ethernet
                                       : NetworkContextInfo::Kind::other;
      info.name = name;
      info.vpn = vpn == "vpn";
      if (network->onChange) network->onChange(info);
    } else if (!watcher && (verb == "detect" || verb == "nodetect" || verb == "target" ||
                            verb == "notarget")) {
      say("[" + verb + ": the real watcher is running]");
    } else if (verb == "detect") {
      RealtimeDetection d;
      std::string kind;
      in >> d.bundleID >> d.label >> kind;
      d.kind = kind == "call"    ? RealtimeDetection::ActivityKind::call
               : kind == "cloud" ? RealtimeDetection::ActivityKind::cloudGaming
                                 : RealtimeDetection::ActivityKind::game;
      d.confidence = RealtimeDetection::Confidence::high;
      d.transportSummary = "UDP";
      if (watcher->onDetection) watcher->onDetection(d);
    } else if (verb == "nodetect") {
      if (watcher->onDetection) watcher->onDetection(std::nullopt);
    } else if (verb == "target") {
      std::string label, host;
      uint32_t port = 0;
      in >> label >> host >> port;
      if (watcher->onTarget) watcher->onTarget(label, host, port);
    } else if (verb == "notarget") {
      if (watcher->onTarget) watcher->onTarget("", "", 0);
    } else if (verb == "enable-notifications") {
      if (notifications) notifications->requestPermission();
    } else if (verb == "quit") {
      if (quitting) return;
      quitting = true;
      say("[quit]");
      QTimer::singleShot(0, &qapp, &QCoreApplication::quit);
    } else if (!verb.empty()) {
      say("[unknown command " + verb + "]");
    }
  };

  qt::StdinLines input(handle);

  return qapp.exec();
}
