// The live model fed from a fixture timeline instead of the service: an
// EngineClient whose socket client, realtime-app watcher, network source,
// preferences and clock are the fixture's. Views and screenshots run on it
// exactly as on the real model, the same way every time.
//
// The model is connected by whoever starts it (the application's start-up,
// or advanceTo() when nobody has). Steps are delivered as the service and
// the desktop would deliver them; the fixture clock stands still between
// steps, so sample times are the timeline's and the watchdog never sees a
// stall. Requests are answered from the timeline on the event loop, after
// the call that asked, as the real client does: every send succeeds; lists
// are those of the latest "incidents" and "sessions" steps; a detail comes
// from the fixture's details, else from the record in the current list
// without measurements, else nothing.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "fixture/timeline.h"
#include "link/requests.h"
#include "qtlive/engine_client.h"

namespace app::qt {

class FixtureModel : public QObject {
  Q_OBJECT

 public:
  explicit FixtureModel(fixture::Timeline timeline, QObject* parent = nullptr);
  ~FixtureModel() override;

  EngineClient& model() { return *model_; }
  const fixture::Timeline& timeline() const { return timeline_; }

  // Delivers every step at or before `offsetMs` that has not been delivered,
  // in order, and leaves the clock at `offsetMs`. Connects the model first
  // when it is not live yet.
  void advanceTo(uint64_t offsetMs);
  void advanceToEnd() { advanceTo(timeline_.endMs()); }
  // Runs the event loop until every request asked so far has its answer
  // (or `timeoutMs` passed); false on time-out.
  bool settle(int timeoutMs = 2000);
  // Plays the remaining steps in real time, `speed` times as fast; emits
  // finished() after the last one.
  void play(double speed = 1.0);
  uint64_t position() const { return position_; }
  bool atEnd() const { return next_ >= timeline_.steps.size(); }

  // Every command the model sent, oldest first.
  const std::vector<link::Command>& sent() const;

 signals:
  void finished();

 private:
  struct State;
  class Client;
  class Watcher;
  class Network;

  void deliver(const fixture::Step& step);
  void playNext();

  fixture::Timeline timeline_;
  // What the fake service holds; outlives the model, which owns the parts
  // that read it.
  std::unique_ptr<State> state_;
  std::unique_ptr<EngineClient> model_;
  size_t next_ = 0;
  uint64_t position_ = 0;
  uint64_t playTarget_ = 0;
  QTimer playTimer_;
  double speed_ = 1.0;
};

}  // namespace app::qt
