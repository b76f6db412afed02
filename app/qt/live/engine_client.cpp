#include "qt/live/engine_client.h"

#include <QTimer>

namespace app::qt {

namespace {

const live::Clock& systemClock() {
  static const live::SystemClock clock;
  return clock;
}

live::PreferenceStore& storeOf(EngineClient::Parts& parts) {
  if (!parts.preferences) parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  return *parts.preferences;
}

}  // namespace

EngineClient::EngineClient(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      clock_(parts_.clock ? parts_.clock : &systemClock()),
      prefs_(storeOf(parts_), parts_.timing.positionSaveDelay),
      settings_(log_, parts_.loginItemEnabled, parts_.timing.reconcileRetry),
      live_(*clock_, settings_, log_, parts_.timing.watchdogPeriod),
      realtime_(live_, settings_) {
  // The slots may be filled (and refilled) after this: read them at call.
  live_.notifyTransition = [this](bool started, const std::string& verdict, bool sound) {
    if (notifyTransition) notifyTransition(started, verdict, sound);
  };
  realtime_.notifySessionRecap = [this](const SessionSummary& s, bool sound) {
    if (notifySessionRecap) notifySessionRecap(s, sound);
  };
  const auto restart = [this] {
    if (restartDaemon) restartDaemon();
  };
  live_.restartService = restart;
  settings_.restartService = restart;

  // A new service knows neither the network nor the server endpoint.
  live_.serviceRestarted = [this] {
    network_.push();
    realtime_.resendServerTarget();
  };
  // Until one reconciliation succeeds, every connect tries again: a mirror
  // left at its defaults would send them over the stored settings at the
  // next edit.
  live_.linkRegained = [this] {
    settings_.reconcile();
    network_.push();
    realtime_.resendServerTarget();
    realtime_.resendAfterReconnect();
  };
  live_.ticksResumed = [this] { realtime_.resendAfterReconnect(); };
  settings_.reconciled = [this] { network_.push(); };
}

EngineClient::~EngineClient() {
  // The sources and the client call into the parts: they go first.
  parts_.watcher.reset();
  parts_.network.reset();
  client_.reset();
}

void EngineClient::connect() {
  if (live_.liveMode()) return;
  // A model made without a socket client runs its sources only: nothing to
  // request, no service to watch.
  if (parts_.makeClient) client_ = parts_.makeClient();
  settings_.attach(client_.get());
  network_.attach(client_.get());
  realtime_.attach(client_.get());
  live_.begin(client_.get());

  if (auto* w = parts_.watcher.get()) {
    w->onTarget = [this](const std::string& label, const std::string& host, uint32_t port) {
      realtime_.onTarget(label, host, port);
    };
    w->onDetection = [this](const std::optional<RealtimeDetection>& d) { realtime_.onDetection(d); };
    w->start();
  }
  if (auto* n = parts_.network.get()) {
    n->onChange = [this](const NetworkContextInfo& info) { network_.setNetworkContext(info); };
    n->start();
  }
  // The event thread first, then the reconciliation, without waiting for
  // the link; the watchdog starts before either.
  if (!client_) return;
  QTimer::singleShot(0, this, [this] {
    client_->start();
    settings_.reconcile();
  });
  live_.startWatchdog();
}

}  // namespace app::qt
