/*
 * Drives the check through whole runs with a 1 ms tick, a source that answers with fixed latencies
 * and a downloader that keeps its callbacks until the test calls them. The rig records the check's
 * signals, so tests can compare the order of phases and progress values as well as the end state.
 * The usual path is run() and then finishWith(), which lets the sampling finish before it answers
 * the downloads. The last test uses the real echo source and downloader instead, to destroy a
 * check with work in flight.
 */
#include "qt/readiness/readiness_check.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "qt/link/qt_test_support.h"
#include "qt/readiness/down_server.h"
#include "qt/readiness/echo_sample_source.h"
#include "qt/readiness/http_downloader.h"

namespace app::qt {
namespace {

using namespace std::chrono_literals;
using app::qt::testing::ensureApp;
using app::qt::testing::spinFor;
using app::qt::testing::spinUntil;
using readiness::Phase;
using readiness::Sample;

constexpr int kDeadlineMs = 30'000;

// Answers from the event loop, as a real source does: `idle` for the first
// 12 samples, `loaded` for the rest.
struct FakeSource final : readiness::SampleSource {
  // An empty value makes a lost sample: an answer that comes without a latency.
  std::optional<double> idle, loaded;
  int taken = 0;
  QObject anchor;
  readiness::Sampling sampling() const override { return readiness::Sampling::echoes; }
  void take(std::function<void(Sample)> done) override {
    // The old count is compared, so calls 0 to 11 get `idle` and call 12 is the first to get
    // `loaded`. Each run has a new source, which starts again from 0.
    auto latency = taken++ < readiness::kBaselineSamples ? idle : loaded;
    // The timer is bound to the anchor, so answers still queued are dropped when the source is
    // destroyed.
    QTimer::singleShot(0, &anchor, [done, latency] { done(Sample{latency}); });
  }
};

// Holds the answer until the test gives it; ignores cancel() so a late
// answer can be tried on a newer run.
struct FakeDownloader final : readiness::Downloader {
  // One callback for each start(), oldest first: front() belongs to the earliest run and back() to
  // the latest.
  std::vector<std::function<void(uint64_t)>> starts;
  int cancels = 0;
  void start(std::function<void(uint64_t)> done) override { starts.push_back(std::move(done)); }
  void cancel() override { ++cancels; }
};

// The parts and the signal handlers capture this object's address, so a rig must not be moved once
// it is built.
struct Rig {
  readiness::LiveFacts live{false, 2, 2};
  std::optional<double> idle = 20, loaded = 70;
  // Borrowed: the check owns the downloader, so this is valid only as long as `check` is.
  FakeDownloader* downloader = nullptr;
  std::unique_ptr<ReadinessCheck> check;
  std::vector<double> progress;
  std::vector<Phase> phases;
  int results = 0, errors = 0, finished = 0;

  Rig() {
    ensureApp();
    ReadinessParts parts;
    parts.tick = 1ms;
    // The latencies are copied when a run makes its source, so a test that changes them affects
    // the next run and not the current one.
    parts.makeSampleSource = [this] {
      auto s = std::make_unique<FakeSource>();
      s->idle = idle;
      s->loaded = loaded;
      return s;
    };
    auto d = std::make_unique<FakeDownloader>();
    downloader = d.get();
    parts.downloader = std::move(d);
    // Read afresh at each call, so a pause set by a test can reach a run already under way.
    parts.live = [this] { return live; };
    check = std::make_unique<ReadinessCheck>(std::move(parts));
    QObject::connect(check.get(), &ReadinessCheck::progressChanged,
                     [this] { progress.push_back(check->progress()); });
    QObject::connect(check.get(), &ReadinessCheck::phaseChanged,
                     [this] { phases.push_back(check->phase()); });
    QObject::connect(check.get(), &ReadinessCheck::resultChanged, [this] { ++results; });
    QObject::connect(check.get(), &ReadinessCheck::errorMessageChanged, [this] { ++errors; });
    QObject::connect(check.get(), &ReadinessCheck::finished, [this] { ++finished; });
  }
  // Runs until the downloads were asked for and the capture is over, then
  // answers them with `bytes`.
  void finishWith(uint64_t bytes) {
    // After one earlier run the list holds 1 callback and this waits for 2. Call it before the
    // load phase begins; later, the run's own start would already be counted and the wait would be
    // for one that never comes.
    const size_t asked = downloader->starts.size() + 1;
    ASSERT_TRUE(spinUntil([&] { return downloader->starts.size() == asked; }, kDeadlineMs));
    ASSERT_TRUE(spinUntil([&] { return check->progress() == 1.0; }, kDeadlineMs));
    // Progress reaches 1 while the run still waits for its downloads. The extra spin lets answers
    // still queued arrive first.
    spinFor(20);
    downloader->starts.back()(bytes);
    spinUntil([&] { return !check->running(); }, kDeadlineMs);
  }
};

TEST(ReadinessCheck, RunsTheStepsAndGrades) {
  Rig rig;
  ASSERT_TRUE(rig.check->run());
  // The phase has changed by the time run() returns, without a turn of the event loop.
  EXPECT_EQ(rig.check->phase(), Phase::baseline);
  EXPECT_FALSE(rig.check->run());  // one at a time
  rig.finishWith(24'000'000);

  EXPECT_EQ(rig.phases, (std::vector<Phase>{Phase::baseline, Phase::load, Phase::complete}));
  ASSERT_EQ(rig.progress.size(), 32u);  // 12 steps to 0.35, 20 to 1
  // Indexes count from 0: entry 0 is about 0.029, entry 11 closes the baseline at 0.35, and entry
  // 12 is the first loaded step, 0.35 + 0.0325 = 0.3825.
  EXPECT_DOUBLE_EQ(rig.progress[0], 0.35 / 12);
  EXPECT_DOUBLE_EQ(rig.progress[11], 0.35);
  EXPECT_DOUBLE_EQ(rig.progress[12], 0.35 + 0.65 / 20);
  EXPECT_DOUBLE_EQ(rig.progress[31], 1.0);
  ASSERT_TRUE(rig.check->result());
  EXPECT_EQ(rig.check->result()->score, 75);
  // 70 ms under load less 20 ms at rest.
  EXPECT_EQ(rig.check->result()->increaseMs, 50);
  EXPECT_EQ(rig.results, 1);
  EXPECT_EQ(rig.finished, 1);
}

TEST(ReadinessCheck, ErrorPathsGoBackToReadyAndANewRunClearsTheResult) {
  Rig rig;
  ASSERT_TRUE(rig.check->run());
  rig.finishWith(24'000'000);
  ASSERT_TRUE(rig.check->result());

  // Download error: the previous result went at the start.
  ASSERT_TRUE(rig.check->run());
  EXPECT_FALSE(rig.check->result());
  // The signal reports a result going as well as coming: once when the first run was graded, once
  // when the second run cleared it.
  EXPECT_EQ(rig.results, 2);
  // A total of 0 is how a downloader reports failure, so this run ends in an error and not in a
  // grade.
  rig.finishWith(0);
  EXPECT_EQ(rig.check->phase(), Phase::ready);
  EXPECT_EQ(rig.check->progress(), 0);
  EXPECT_EQ(rig.check->errorText().toStdString(), readiness::kDownloadError);

  // Samples error; the old error went at the start.
  rig.idle.reset();
  // The new source copies the empty `idle`, so the 12 baseline samples are lost while the loaded
  // ones still bring 70 ms.
  ASSERT_TRUE(rig.check->run());
  EXPECT_TRUE(rig.check->errorText().isEmpty());
  rig.finishWith(24'000'000);
  EXPECT_EQ(rig.check->phase(), Phase::ready);
  EXPECT_EQ(rig.check->progress(), 0);
  EXPECT_EQ(rig.check->errorText().toStdString(), readiness::kSamplesError);
  // One graded run and two failed ones: finished() is emitted for both kinds of ending.
  EXPECT_EQ(rig.finished, 3);
}

TEST(ReadinessCheck, PauseRefusesTheStartStopsARunAndALateAnswerIsDropped) {
  Rig rig;
  rig.live.monitoringPaused = true;
  EXPECT_FALSE(rig.check->run());
  EXPECT_EQ(rig.check->phase(), Phase::ready);

  rig.live.monitoringPaused = false;
  ASSERT_TRUE(rig.check->run());
  // Pausing only after the downloads were asked for leaves a callback behind that can answer late.
  ASSERT_TRUE(spinUntil([&] { return rig.downloader->starts.size() == 1; }, kDeadlineMs));
  rig.live.monitoringPaused = true;
  ASSERT_TRUE(spinUntil([&] { return !rig.check->running(); }, kDeadlineMs));
  EXPECT_EQ(rig.check->errorText().toStdString(), readiness::kPausedError);
  EXPECT_EQ(rig.check->progress(), 0);
  EXPECT_GE(rig.downloader->cancels, 1);  // the stopped run's load goes

  // The stopped run's downloads answer while a new run samples.
  rig.live.monitoringPaused = false;
  ASSERT_TRUE(rig.check->run());
  // This callback carries the stopped run's generation, so its bytes must not complete the new
  // run.
  rig.downloader->starts.front()(24'000'000);
  ASSERT_TRUE(spinUntil([&] { return rig.check->progress() == 1.0; }, kDeadlineMs));
  spinFor(50);
  // If the old bytes had been accepted, the sampling would be over with a total in hand and the
  // phase would already be complete.
  EXPECT_EQ(rig.check->phase(), Phase::load);  // still waiting for its own
  rig.downloader->starts.back()(24'000'000);
  ASSERT_TRUE(spinUntil([&] { return !rig.check->running(); }, kDeadlineMs));
  EXPECT_EQ(rig.check->phase(), Phase::complete);
}

TEST(ReadinessCheck, DestroyingItMidRunIsHarmless) {
  ensureApp();
  testing::DownServer server;
  ASSERT_TRUE(server.listen());
  ReadinessParts parts;
  parts.tick = 5ms;
  parts.makeSampleSource = [] {
    return std::make_unique<EchoSampleSource>(
        readiness::EchoTarget{zr::probe::parse_ipv4("127.0.0.1"), {}}, 200ms);
  };
  parts.downloader = std::make_unique<HttpDownloader>(server.base());
  // Held by a plain pointer so that the test picks the moment of destruction.
  auto* check = new ReadinessCheck(std::move(parts));
  QPointer<ReadinessCheck> guard(check);
  ASSERT_TRUE(check->run());
  // Downloads under way and echoes in flight.
  ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 3; }, kDeadlineMs));
  // Cancels the downloads and clears the echo source's receiver. Worker jobs may run on after
  // this, but they hold only the block they share with the source.
  delete check;
  // Outlasts the 200 ms echo time-out, so a callback that still reached the deleted check would
  // run during this spin.
  spinFor(600);  // echoes answer or time out, sockets close
  EXPECT_TRUE(guard.isNull());
}

}  // namespace
}  // namespace app::qt
