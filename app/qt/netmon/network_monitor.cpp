#include "qt/netmon/network_monitor.h"

#include "core/link/system_log.h"
#include "core/netmon/live_system.h"

namespace app::qt {

namespace {

std::unique_ptr<netmon::ChangeFeed> openRouteEvents() {
  auto events = netmon::RouteEvents::open();
  if (!events) {
    link::systemLog("[Korvanelle] network change notices unavailable: " + events.error());
    return nullptr;
  }
  return std::move(events.value());
}

}  // namespace

NetworkMonitor::NetworkMonitor(QObject* parent)
    : NetworkMonitor(netmon::readContext, openRouteEvents, Timing{}, parent) {}

NetworkMonitor::NetworkMonitor(Reader read, FeedOpener openFeed, Timing timing, QObject* parent)
    : QObject(parent), read_(std::move(read)), openFeed_(std::move(openFeed)), timing_(timing) {
  merge_.setSingleShot(true);
  connect(&merge_, &QTimer::timeout, this, [this] { refresh(true); });
  signalTimer_.setInterval(timing_.signalInterval);
  connect(&signalTimer_, &QTimer::timeout, this, [this] { refresh(false); });
}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::start() {
  if (started_) return;
  started_ = true;
  // Subscribe before the first read, so a change between the two is not
  // missed.
  if (openFeed_) feed_ = openFeed_();
  if (feed_) {
    notifier_ = std::make_unique<QSocketNotifier>(feed_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &NetworkMonitor::onReadable);
  }
  signalTimer_.start();
  QTimer::singleShot(0, this, [this] { refresh(true); });
}

void NetworkMonitor::refresh(bool force) {
  if (auto report = gate_.offer(read_(), force); report && onChange) onChange(*report);
  paceRefreshes();
}

// Only a Wi-Fi signal changes without a notice: on a wired network with
// notices coming, the periodic refresh would read the same record again
// every 15 s for nothing.
void NetworkMonitor::paceRefreshes() {
  const bool noticed = notifier_ && notifier_->isEnabled();
  if (noticed && gate_.current().kind != netmon::Context::NetworkKind::wifi) {
    signalTimer_.stop();
  } else if (started_ && !signalTimer_.isActive()) {
    signalTimer_.start();
  }
}

void NetworkMonitor::onReadable() {
  netmon::DrainResult r = feed_->drain();
  if (r.changes > 0 || r.overflowed) noteChange();
  if (r.failed) {
    // Nothing more will come; without this the notifier would fire for ever.
    notifier_->setEnabled(false);
    link::systemLog("[Korvanelle] network change notices stopped");
    paceRefreshes();
  }
}

void NetworkMonitor::noteChange() {
  if (!merge_.isActive()) {
    pendingSince_.start();
  } else if (pendingSince_.elapsed() + timing_.merge.count() > timing_.mergeLimit.count()) {
    return;  // let the running timer fire
  }
  merge_.start(timing_.merge);
}

}  // namespace app::qt
