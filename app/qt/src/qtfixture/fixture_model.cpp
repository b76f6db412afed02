/*
 * Plays a timeline into a real EngineClient through fake parts that share one State with it.
 * advanceTo() moves the State's clock to a step's time, and deliver() then calls the callback the
 * model has set on the client, watcher or network. Requests go the other way: Client::answer()
 * counts them and queues the replies, and settle() runs the event loop until that count is zero.
 * The State holds plain pointers to parts the model owns, and those parts refer back to it, so the
 * model is destroyed first.
 */
#include "qtfixture/fixture_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>

#include "live/preferences.h"

namespace app::qt {

namespace pb = ::korvanelle::v1;

// The clock stands at the offset being delivered.
struct FixtureModel::State final : live::Clock {
  const fixture::Timeline* timeline = nullptr;
  uint64_t offsetMs = 0;
  std::vector<Incident> incidents;
  std::vector<SessionSummary> sessions;
  std::vector<link::Command> sent;
  // Replies queued by answer() and not delivered yet.
  int unanswered = 0;
  Client* client = nullptr;  // set at connect(), owned by the model
  Watcher* watcher = nullptr;
  Network* network = nullptr;
  // Set once a link step has reached the model; until then a "connected" step is preceded by
  // "reconnecting".
  bool linkReported = false;

  live::SteadyTime steadyNow() const override {
    return live::SteadyTime(std::chrono::milliseconds(offsetMs));
  }
  // Both clocks come from the one offset: 4800 ms into a timeline that starts at 1,700,000,000,000
  // the wall clock reads 1,700,000,004,800.
  uint64_t wallMs() const override { return timeline->startWallMs + offsetMs; }
};

class FixtureModel::Client final : public live::ServiceClient {
 public:
  explicit Client(State& state) : state_(state) {}
  ~Client() override {
    // makeClient stores a new client in this slot as soon as it is made, so an older one clears
    // the slot only while it still holds it.
    if (state_.client == this) state_.client = nullptr;
  }

  void start() override {}

  void send(link::Command cmd, Callback<bool> done) override {
    // Recorded before the reply is queued, so sent() shows the command without a settle().
    state_.sent.push_back(std::move(cmd));
    answer(std::move(done), true);
  }
  void fetchConfig(Callback<std::optional<pb::Config>> done) override {
    answer(std::move(done), std::optional<pb::Config>(state_.timeline->config));
  }
  void exportDiagnostics(Callback<std::optional<std::string>> done) override {
    answer(std::move(done), state_.timeline->diagnosticsPath);
  }
  void fetchSessions(uint32_t, Callback<std::optional<std::vector<SessionSummary>>> done) override {
    // The reply carries the list as it is when asked, even if a later step replaces it before
    // delivery.
    answer(std::move(done), std::optional(state_.sessions));
  }
  void fetchIncidents(uint32_t, Callback<std::optional<std::vector<Incident>>> done) override {
    answer(std::move(done), std::optional(state_.incidents));
  }
  void fetchReport(uint32_t windowHours, Callback<std::optional<NetworkReport>> done) override {
    const auto& t = *state_.timeline;
    auto it = t.reports.find(windowHours);
    answer(std::move(done), it != t.reports.end() ? std::optional(it->second) : t.anyReport);
  }
  void fetchIncidentDetail(std::string id, Callback<std::optional<IncidentDetail>> done) override {
    answer(std::move(done), detail(state_.timeline->incidentDetails, state_.incidents, id));
  }
  void fetchSessionDetail(std::string id, Callback<std::optional<SessionDetail>> done) override {
    answer(std::move(done), detail(state_.timeline->sessionDetails, state_.sessions, id));
  }

 private:
  // The fixture's detail of `id`, else the record in the current list
  // without anything around it, else nothing.
  template <typename Detail, typename Record>
  static std::optional<Detail> detail(const std::map<std::string, Detail>& details,
                                      const std::vector<Record>& list, const std::string& id) {
    if (auto it = details.find(id); it != details.end()) return it->second;
    for (const auto& r : list) {
      // Filled by position: the record has to stay the first member of both detail types.
      if (r.id == id) return Detail{r, {}, {}, {}};
    }
    return std::nullopt;
  }

  // After the asking call has returned, as the real client answers.
  template <typename T>
  void answer(Callback<T> done, T value) {
    ++state_.unanswered;
    QTimer::singleShot(0, &context_, [this, done = std::move(done), value = std::move(value)]() mutable {
      // Counted down first: the callback may ask again, which raises the count anew and keeps
      // settle() waiting.
      --state_.unanswered;
      if (done) done(std::move(value));
    });
  }

  State& state_;
  QObject context_;  // answers still queued die with the client
};

class FixtureModel::Watcher final : public live::RealtimeAppWatcher {
 public:
  explicit Watcher(State& state) : state_(state) {}
  ~Watcher() override { state_.watcher = nullptr; }
  // Reports nothing detected at start, as the real watcher does.
  void start() override {
    if (onDetection) onDetection(std::nullopt);
  }

 private:
  State& state_;
};

class FixtureModel::Network final : public live::NetworkContextSource {
 public:
  explicit Network(State& state) : state_(state) {}
  ~Network() override { state_.network = nullptr; }
  void start() override {}

 private:
  State& state_;
};

FixtureModel::FixtureModel(fixture::Timeline timeline, QObject* parent)
    : QObject(parent), timeline_(std::move(timeline)), state_(std::make_unique<State>()) {
  state_->timeline = &timeline_;
  EngineClientParts parts;
  // Runs when the model connects, not here. The raw State pointer it captures stays valid because
  // state_ outlives the model.
  parts.makeClient = [state = state_.get()] {
    auto c = std::make_unique<Client>(*state);
    state->client = c.get();
    return c;
  };
  auto prefs = std::make_unique<live::MemoryPreferenceStore>();
  // Filled in before the EngineClient is made, which reads its preferences on creation.
  prefs->values = timeline_.preferences;
  parts.preferences = std::move(prefs);
  auto watcher = std::make_unique<Watcher>(*state_);
  state_->watcher = watcher.get();
  parts.watcher = std::move(watcher);
  auto network = std::make_unique<Network>(*state_);
  state_->network = network.get();
  parts.network = std::move(network);
  parts.clock = state_.get();
  model_ = std::make_unique<EngineClient>(std::move(parts));

  playTimer_.setSingleShot(true);
  // Qt's default coarse timers may be 5% off, which would show in a timed replay.
  playTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&playTimer_, &QTimer::timeout, this, &FixtureModel::playNext);
}

FixtureModel::~FixtureModel() {
  // The model owns the parts that point into the state: it goes first.
  model_.reset();
}

const std::vector<link::Command>& FixtureModel::sent() const { return state_->sent; }

void FixtureModel::advanceTo(uint64_t offsetMs) {
  if (!model_->live().liveMode()) model_->connect();
  while (next_ < timeline_.steps.size() && timeline_.steps[next_].atMs <= offsetMs) {
    // next_ moves on before delivery, so a slot that calls advanceTo() again does not get the same
    // step twice. The clock is set to the step's own time, not to the target, so samples keep
    // their times.
    const auto& step = timeline_.steps[next_++];
    position_ = state_->offsetMs = step.atMs;
    deliver(step);
  }
  // The clock does not go back: advanceTo(3000) after advanceTo(5000) leaves it at 5000.
  position_ = state_->offsetMs = std::max(position_, offsetMs);
}

void FixtureModel::deliver(const fixture::Step& step) {
  State& s = *state_;
  Client* c = s.client;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // A new event type needs its own branch in this chain; without one it compiles and its
        // steps do nothing.
        if constexpr (std::is_same_v<E, fixture::LinkStep>) {
          if (!c || !c->onLinkChange) return;
          // The model starts out "connected" without having fetched
          // anything: a first connection is seen as one coming up.
          if (!s.linkReported && e.link == link::ConnectionLink::connected) {
            c->onLinkChange(link::ConnectionLink::reconnecting);
          }
          s.linkReported = true;
          c->onLinkChange(e.link);
        } else if constexpr (std::is_same_v<E, fixture::StatusStep>) {
          if (c && c->onStatus) c->onStatus(e.status, e.stale);
        } else if constexpr (std::is_same_v<E, fixture::SampleStep>) {
          if (c && c->onMeasurement) c->onMeasurement(e.latencyMs);
        } else if constexpr (std::is_same_v<E, fixture::IncidentsStep>) {
          // Stored before the callback, because the fetch it sets off is answered from this list.
          s.incidents = e.incidents;
          if (c && c->onIncidentActivity) c->onIncidentActivity();
        } else if constexpr (std::is_same_v<E, fixture::SessionsStep>) {
          s.sessions = e.sessions;
          // The model is told directly to fetch the list stored just above.
          model_->live().refreshSessions();
        } else if constexpr (std::is_same_v<E, fixture::NetworkStep>) {
          if (s.network && s.network->onChange) s.network->onChange(e.network);
        } else if constexpr (std::is_same_v<E, fixture::DetectionStep>) {
          if (s.watcher && s.watcher->onDetection) s.watcher->onDetection(e.detection);
        } else if constexpr (std::is_same_v<E, fixture::TargetStep>) {
          if (s.watcher && s.watcher->onTarget) s.watcher->onTarget(e.label, e.host, e.port);
        }
      },
      step.event);
}

bool FixtureModel::settle(int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (state_->unanswered > 0 && t.elapsed() < timeoutMs) {
    // At most 10 ms a turn, so that the time limit is checked often.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return state_->unanswered == 0;
}

void FixtureModel::play(double speed) {
  speed_ = speed > 0 ? speed : 1.0;
  // Steps due at the present position are delivered inside play() itself; if none remain after
  // them, finished() is emitted before play() returns.
  playTarget_ = position_;
  playNext();
}

void FixtureModel::playNext() {
  advanceTo(playTarget_);
  if (atEnd()) {
    emit finished();
    return;
  }
  // advanceTo() stopped at a step later than position_, so the difference below cannot wrap. Steps
  // at 0 and 30 played at speed 2 are 15 ms apart.
  playTarget_ = timeline_.steps[next_].atMs;
  const double waitMs = static_cast<double>(playTarget_ - position_) / speed_;
  playTimer_.start(std::chrono::milliseconds(std::llround(waitMs)));
}

}  // namespace app::qt
