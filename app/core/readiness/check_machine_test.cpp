#include "core/readiness/check_machine.h"

#include <gtest/gtest.h>

#include <deque>

namespace app::readiness {
namespace {

struct Asked {
  uint64_t generation;
  Phase phase;
  int index;
};

// The machine with hooks that record what it asks for; samples and
// downloads are answered by the test.
struct Rig {
  LiveFacts live{false, 2, 2};
  std::deque<Asked> samples;
  std::vector<uint64_t> downloads;
  int ended = 0;
  std::vector<double> progress;
  CheckMachine machine{CheckMachine::Hooks{
      [this](uint64_t g, Phase p, int i) { samples.push_back({g, p, i}); },
      [this](uint64_t g) { downloads.push_back(g); },
      [this] { return live; },
      [this] { ++ended; },
      [this] {
        if (progress.empty() || progress.back() != machine.progress()) {
          progress.push_back(machine.progress());
        }
      },
  }};

  // Answers every pending sample with `latency` (absent: lost).
  void answerAll(std::optional<double> latency) {
    while (!samples.empty()) {
      auto a = samples.front();
      samples.pop_front();
      machine.sampleTaken(a.generation, a.phase, a.index, Sample{latency});
    }
  }
  // Ticks until the capture is over, answering as it goes.
  int runCapture(std::optional<double> idle, std::optional<double> loaded) {
    int ticks = 0;
    while (machine.wantsTicks()) {
      machine.tick();
      ++ticks;
      answerAll(machine.phase() == Phase::baseline ? idle : loaded);
    }
    return ticks;
  }
};

TEST(CheckMachine, ProgressRunsTo035InTwelveStepsThenTo1InTwenty) {
  Rig rig;
  ASSERT_TRUE(rig.machine.start(Sampling::echoes));
  EXPECT_EQ(rig.machine.phase(), Phase::baseline);
  EXPECT_EQ(rig.progress, (std::vector<double>{0}));

  for (int k = 1; k <= kBaselineSamples; ++k) {
    rig.machine.tick();
    EXPECT_EQ(rig.machine.phase(), Phase::baseline);
    EXPECT_DOUBLE_EQ(rig.machine.progress(), 0.35 * k / 12) << k;
  }
  EXPECT_TRUE(rig.downloads.empty());
  for (int k = 1; k <= kLoadSamples; ++k) {
    rig.machine.tick();
    EXPECT_EQ(rig.machine.phase(), Phase::load);
    EXPECT_DOUBLE_EQ(rig.machine.progress(), 0.35 + 0.65 * k / 20) << k;
  }
  // The downloads started with the first loaded sample.
  ASSERT_EQ(rig.downloads.size(), 1u);
  EXPECT_EQ(rig.samples.size(), 32u);
  EXPECT_EQ(rig.samples[12].phase, Phase::load);
  EXPECT_EQ(rig.samples[12].index, 0);
  EXPECT_TRUE(rig.machine.wantsTicks());  // it sleeps after its last sample
  rig.machine.tick();
  EXPECT_FALSE(rig.machine.wantsTicks());
  EXPECT_EQ(rig.progress.size(), 33u);  // 0, then one step per sample

  // Nothing is graded until every sample and the downloads are in.
  rig.answerAll(20);
  EXPECT_EQ(rig.machine.phase(), Phase::load);
  rig.machine.downloadsDone(rig.downloads[0], 24'000'000);
  EXPECT_EQ(rig.machine.phase(), Phase::complete);
  EXPECT_EQ(rig.machine.progress(), 1);
  ASSERT_TRUE(rig.machine.result());
  EXPECT_EQ(rig.machine.result()->score, 100);
  EXPECT_EQ(rig.ended, 1);
}

TEST(CheckMachine, ErrorPathsReturnToReadyWithProgressZero) {
  struct Row {
    const char* name;
    uint64_t bytes;
    std::optional<double> idle, loaded;
    std::string_view error;
  };
  const Row rows[] = {
      {"no download", 0, 20, 20, kDownloadError},
      {"just under a megabyte", 999'999, 20, 20, kDownloadError},
      {"download error wins over missing samples", 0, std::nullopt, std::nullopt,
       kDownloadError},
      {"no idle latencies", 24'000'000, std::nullopt, 20, kSamplesError},
      {"no loaded latencies", 24'000'000, 20, std::nullopt, kSamplesError},
  };
  for (const auto& r : rows) {
    Rig rig;
    ASSERT_TRUE(rig.machine.start(Sampling::echoes));
    rig.runCapture(r.idle, r.loaded);
    rig.machine.downloadsDone(rig.downloads.at(0), r.bytes);
    EXPECT_EQ(rig.machine.phase(), Phase::ready) << r.name;
    EXPECT_EQ(rig.machine.progress(), 0) << r.name;
    EXPECT_EQ(rig.machine.errorMessage(), std::string(r.error)) << r.name;
    EXPECT_FALSE(rig.machine.result()) << r.name;
    EXPECT_EQ(rig.ended, 1) << r.name;
  }
}

TEST(CheckMachine, TwoIdleLatenciesAreTooFewEvenWithTheDownloads) {
  Rig rig;
  ASSERT_TRUE(rig.machine.start(Sampling::status));
  int answered = 0;
  while (rig.machine.wantsTicks()) {
    rig.machine.tick();
    while (!rig.samples.empty()) {
      auto a = rig.samples.front();
      rig.samples.pop_front();
      std::optional<double> latency = 20;
      if (a.phase == Phase::baseline && answered++ >= 2) latency.reset();
      rig.machine.sampleTaken(a.generation, a.phase, a.index, Sample{latency});
    }
  }
  rig.machine.downloadsDone(rig.downloads.at(0), 24'000'000);
  EXPECT_EQ(rig.machine.errorMessage(), std::string(kSamplesError));
}

TEST(CheckMachine, NewRunClearsThePreviousResultAndOldAnswersAreDropped) {
  Rig rig;
  ASSERT_TRUE(rig.machine.start(Sampling::echoes));
  rig.runCapture(20, 20);
  rig.machine.downloadsDone(rig.downloads.at(0), 24'000'000);
  ASSERT_TRUE(rig.machine.result());
  // A second answer of the finished run changes nothing.
  rig.machine.downloadsDone(rig.downloads.at(0), 0);
  EXPECT_EQ(rig.machine.phase(), Phase::complete);

  // A failed run leaves its error; the next start clears it at once.
  ASSERT_TRUE(rig.machine.start(Sampling::echoes));
  EXPECT_FALSE(rig.machine.result());
  EXPECT_FALSE(rig.machine.errorMessage());
  EXPECT_EQ(rig.machine.progress(), 0);
  rig.machine.tick();
  ASSERT_EQ(rig.samples.size(), 1u);
  const uint64_t current = rig.samples.front().generation;
  // An answer tagged with the first run's generation does not fill a slot.
  rig.machine.sampleTaken(rig.downloads.at(0), Phase::baseline, 0, Sample{999});
  rig.answerAll(20);
  EXPECT_EQ(rig.machine.baselineSamples()[0], Sample{20});
  EXPECT_NE(current, rig.downloads.at(0));
  EXPECT_FALSE(rig.machine.start(Sampling::echoes));  // one run at a time
}

TEST(CheckMachine, PausedMonitoringRefusesTheStartAndStopsARun) {
  Rig rig;
  rig.live.monitoringPaused = true;
  EXPECT_FALSE(rig.machine.start(Sampling::echoes));
  EXPECT_EQ(rig.machine.phase(), Phase::ready);
  EXPECT_FALSE(rig.machine.errorMessage());

  rig.live.monitoringPaused = false;
  ASSERT_TRUE(rig.machine.start(Sampling::status));
  for (int i = 0; i < 14; ++i) rig.machine.tick();  // into the load phase
  ASSERT_EQ(rig.machine.phase(), Phase::load);
  rig.live.monitoringPaused = true;
  rig.machine.tick();
  EXPECT_EQ(rig.machine.phase(), Phase::ready);
  EXPECT_EQ(rig.machine.progress(), 0);
  EXPECT_EQ(rig.machine.errorMessage(), std::string(kPausedError));
  EXPECT_FALSE(rig.machine.wantsTicks());
  EXPECT_EQ(rig.ended, 1);
  // What the stopped run asked for is not taken any more.
  rig.answerAll(20);
  rig.machine.downloadsDone(rig.downloads.at(0), 24'000'000);
  EXPECT_EQ(rig.machine.phase(), Phase::ready);
  EXPECT_EQ(rig.ended, 1);
}

TEST(CheckMachine, ControlsAreReadWhenTheResultIsMade) {
  Rig rig;
  ASSERT_TRUE(rig.machine.start(Sampling::echoes));
  rig.runCapture(20, 20);
  rig.live.internetControlsUp = 1;  // one control went down after sampling
  rig.machine.downloadsDone(rig.downloads.at(0), 24'000'000);
  ASSERT_TRUE(rig.machine.result());
  EXPECT_EQ(rig.machine.result()->score, 80);
}

TEST(CheckMachine, LateSamplesHoldTheGradeUntilTheyArrive) {
  // Echo replies can come after the capture's last tick.
  Rig rig;
  ASSERT_TRUE(rig.machine.start(Sampling::echoes));
  while (rig.machine.wantsTicks()) rig.machine.tick();
  rig.machine.downloadsDone(rig.downloads.at(0), 24'000'000);
  auto last = rig.samples.back();
  rig.samples.pop_back();
  rig.answerAll(20);
  EXPECT_EQ(rig.machine.phase(), Phase::load);
  rig.machine.sampleTaken(last.generation, last.phase, last.index, Sample{std::nullopt});
  EXPECT_EQ(rig.machine.phase(), Phase::complete);
  EXPECT_DOUBLE_EQ(rig.machine.result()->lossPct, 5);  // 1 of 20 lost
}

}  // namespace
}  // namespace app::readiness
