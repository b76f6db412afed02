#include "qt/report/report_loader.h"

#include <gtest/gtest.h>

#include <deque>

#include "qt/live/engine_client.h"
#include "qt/testing/qt_test_support.h"

namespace app::qt {
namespace {

using app::qt::testing::ensureApp;
using app::qt::testing::spinUntil;

NetworkReport reportOf(uint32_t hours) {
  NetworkReport r;
  r.toTs = 1'700'000'000'000;
  r.fromTs = r.toTs - uint64_t{hours} * 3'600'000;
  return r;
}

// Fetches that the test answers in any order it likes.
struct Fetches {
  struct Pending {
    uint32_t hours;
    std::function<void(std::optional<NetworkReport>)> done;
  };
  std::deque<Pending> pending;
  ReportLoader::Fetch fetch() {
    return [this](uint32_t hours, QObject*, std::function<void(std::optional<NetworkReport>)> d) {
      pending.push_back({hours, std::move(d)});
    };
  }
};

TEST(ReportLoader, ALateAnswerNeverReplacesANewerWindow) {
  ensureApp();
  Fetches f;
  ReportLoader loader(f.fetch());
  int reports = 0;
  QObject::connect(&loader, &ReportLoader::reportChanged, [&] { ++reports; });
  EXPECT_TRUE(loader.loading());  // the loading text until the first answer

  loader.load(24);
  f.pending[0].done(reportOf(24));
  EXPECT_FALSE(loader.loading());
  ASSERT_TRUE(loader.report());

  loader.load(168);
  loader.load(48);
  EXPECT_TRUE(loader.loading());
  EXPECT_EQ(loader.report()->fromTs, reportOf(24).fromTs);  // stays while loading
  EXPECT_EQ(loader.windowHours(), 48u);
  // 48 answers first, then the slow 168.
  f.pending[2].done(reportOf(48));
  f.pending[1].done(reportOf(168));
  EXPECT_FALSE(loader.loading());
  EXPECT_EQ(loader.report()->fromTs, reportOf(48).fromTs);
  EXPECT_EQ(reports, 2);

  // The other order: the superseded answer comes first and is dropped; the
  // loader keeps loading until the newest arrives.
  loader.load(168);
  loader.load(24);
  f.pending[3].done(reportOf(168));
  EXPECT_TRUE(loader.loading());
  EXPECT_EQ(loader.report()->fromTs, reportOf(48).fromTs);
  f.pending[4].done(std::nullopt);  // a fetch that yields nothing empties it
  EXPECT_FALSE(loader.loading());
  EXPECT_FALSE(loader.report());
}

struct QuietNetwork final : live::NetworkContextSource {
  void start() override {}
};

TEST(ReportLoader, WithoutASocketClientTheModelYieldsNothing) {
  ensureApp();
  EngineClient::Parts parts;
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.network = std::make_unique<QuietNetwork>();
  EngineClient engine(std::move(parts));  // never connected: no socket client
  ReportLoader loader(&engine.live());
  loader.load(168);
  ASSERT_TRUE(spinUntil([&] { return !loader.loading(); }, 30'000));
  EXPECT_FALSE(loader.report());
}

}  // namespace
}  // namespace app::qt
