// Watches the network the application uses and reports its context record
// whenever something that matters changed. Runs on the main thread, from
// start() until it is destroyed:
//   - change notices from the kernel's routing layer (link, address and
//     route changes) are merged: each notice (re)starts a 250 ms
//     single-shot timer, so the 5 to 20 messages of one change give one
//     forced refresh (a notice stream that never pauses still refreshes
//     once a second); an overflow of the notice socket counts as a notice;
//   - one forced refresh shortly after start (the kernel sends no first
//     notice);
//   - a refresh every 15 s that reports only a change (see ReportGate),
//     while the network is Wi-Fi (its signal changes without a notice) or
//     no notices can be had; otherwise every change comes with a notice.
// A forced refresh always reports, even an unchanged record.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "core/netmon/context.h"
#include "core/netmon/route_events.h"

namespace app::qt {

class NetworkMonitor : public QObject {
  Q_OBJECT

 public:
  using Reader = std::function<netmon::Context()>;
  // nullptr when no notices can be had; the periodic refresh still runs.
  using FeedOpener = std::function<std::unique_ptr<netmon::ChangeFeed>()>;
  struct Timing {
    std::chrono::milliseconds merge{250};
    std::chrono::milliseconds mergeLimit{1000};
    std::chrono::milliseconds signalInterval{15000};
  };

  // Reads the running system and its rtnetlink notices. Does nothing until
  // start().
  explicit NetworkMonitor(QObject* parent = nullptr);
  NetworkMonitor(Reader read, FeedOpener openFeed, Timing timing, QObject* parent = nullptr);
  ~NetworkMonitor() override;

  // Receives each reported record, on the main thread.
  std::function<void(const netmon::Context&)> onChange;

  // Subscribes to the notices, starts the periodic refresh and queues the
  // first forced refresh. Later calls do nothing.
  void start();

  // Reads the system; reports when forced or when the record changed.
  void refresh(bool force);

  const netmon::Context& current() const { return gate_.current(); }
  const netmon::Context& lastPushed() const { return gate_.lastPushed(); }

 private:
  void onReadable();
  void noteChange();
  void paceRefreshes();

  Reader read_;
  FeedOpener openFeed_;
  Timing timing_;
  netmon::ReportGate gate_;
  std::unique_ptr<netmon::ChangeFeed> feed_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer merge_;
  QElapsedTimer pendingSince_;
  QTimer signalTimer_;
  bool started_ = false;
};

}  // namespace app::qt
