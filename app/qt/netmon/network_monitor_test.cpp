#include "qt/netmon/network_monitor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include <QElapsedTimer>

#include "qt/testing/qt_test_support.h"

namespace app::qt {
namespace {

using Kind = netmon::Context::NetworkKind;

// Notices through a pipe: each byte written is read back as one notice,
// "c" a change, "o" an overflow, "x" a broken socket.
class PipeFeed final : public netmon::ChangeFeed {
 public:
  explicit PipeFeed(int readEnd) : fd_(readEnd) {}
  ~PipeFeed() override { ::close(fd_); }
  int fd() const override { return fd_; }
  netmon::DrainResult drain() override {
    netmon::DrainResult r;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == 'c') ++r.changes;
        if (buf[i] == 'o') r.overflowed = true;
        if (buf[i] == 'x') r.failed = true;
      }
    }
    ++drains;
    return r;
  }
  int drains = 0;

 private:
  int fd_;
};

// A monitor over a record the test sets, with its notices on a pipe.
struct Rig {
  netmon::Context record{Kind::ethernet, "Ethernet", false};
  int reads = 0;
  std::vector<netmon::Context> reports;
  int writeEnd = -1;
  PipeFeed* feed = nullptr;
  bool feedOpened = false;
  std::unique_ptr<NetworkMonitor> monitor;

  explicit Rig(NetworkMonitor::Timing timing = {std::chrono::milliseconds(300),
                                                std::chrono::milliseconds(1000),
                                                std::chrono::hours(1)}) {
    testing::ensureApp();
    int p[2];
    EXPECT_EQ(::pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    writeEnd = p[1];
    monitor = std::make_unique<NetworkMonitor>(
        [this] {
          ++reads;
          return record;
        },
        [this, readEnd = p[0]]() -> std::unique_ptr<netmon::ChangeFeed> {
          feedOpened = true;
          auto f = std::make_unique<PipeFeed>(readEnd);
          feed = f.get();
          return f;
        },
        timing);
    monitor->onChange = [this](const netmon::Context& c) { reports.push_back(c); };
  }
  ~Rig() {
    monitor.reset();
    ::close(writeEnd);
  }
  void notice(const char* bytes) {
    ASSERT_EQ(::write(writeEnd, bytes, strlen(bytes)), static_cast<ssize_t>(strlen(bytes)));
  }
  void startAndWaitForFirstReport() {
    monitor->start();
    ASSERT_TRUE(testing::spinUntil([&] { return !reports.empty(); }));
  }
};

TEST(NetworkMonitor, StartsIdleThenReportsOnceWithoutAnyNotice) {
  Rig rig;
  rig.record = netmon::Context{};  // equal to the initial record: only forcing reports it
  EXPECT_FALSE(rig.feedOpened);
  testing::spinFor(50);
  EXPECT_EQ(rig.reads, 0);

  rig.monitor->start();
  EXPECT_TRUE(rig.feedOpened);
  EXPECT_TRUE(rig.reports.empty());  // the first refresh comes from the event loop
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.reports.empty(); }));
  rig.monitor->start();  // a second start changes nothing
  testing::spinFor(400);
  ASSERT_EQ(rig.reports.size(), 1u);
  EXPECT_EQ(rig.reports[0], netmon::Context{});
  EXPECT_EQ(rig.reads, 1);
}

TEST(NetworkMonitor, ABurstOfNoticesGivesOneForcedRefresh) {
  Rig rig;
  rig.startAndWaitForFirstReport();
  // Twelve notices spread over about 0.2 s, each read on its own. They are
  // one burst while each comes within the 0.3 s quiet time of the one
  // before and all within the 1 s limit; a machine too slow to keep them so
  // may refresh more than once, which is then not counted against it.
  QElapsedTimer burstTime, sinceNotice;
  burstTime.start();
  bool burst = true;
  for (int i = 0; i < 12; ++i) {
    if (i > 0 && sinceNotice.elapsed() >= 280) burst = false;
    rig.notice("c");
    sinceNotice.start();
    testing::spinFor(15);
  }
  if (burstTime.elapsed() >= 950) burst = false;
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() >= 2; }));
  testing::spinFor(700);  // a window for a second refresh
  EXPECT_GT(rig.feed->drains, 1);
  EXPECT_EQ(rig.reports[1], rig.reports[0]);  // unchanged, reported all the same
  if (burst) {
    EXPECT_EQ(rig.reports.size(), 2u);
    EXPECT_EQ(rig.reads, 2);
  }
}

TEST(NetworkMonitor, ANoticeStreamThatNeverPausesStillRefreshes) {
  Rig rig;
  rig.startAndWaitForFirstReport();
  // Notices every 50 ms for 3 s keep re-arming the 300 ms timer; the 1 s
  // limit makes it fire all the same.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 3000) {
    rig.notice("c");
    testing::spinFor(50);
  }
  EXPECT_GE(rig.reports.size(), 2u);
}

TEST(NetworkMonitor, OverflowRefreshesAndABrokenFeedLeavesThePeriodicRefresh) {
  Rig rig({std::chrono::milliseconds(300), std::chrono::milliseconds(1000),
           std::chrono::milliseconds(200)});
  rig.startAndWaitForFirstReport();
  rig.notice("o");  // notices were lost: read everything again
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() >= 2; }));

  rig.notice("x");
  ASSERT_TRUE(testing::spinUntil([&] { return rig.feed->drains >= 2; }));
  int drains = rig.feed->drains;
  rig.notice("c");
  rig.record.name = "Ethernet 2";  // the periodic refresh still finds a change
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.back().name == "Ethernet 2"; }));
  EXPECT_EQ(rig.feed->drains, drains);  // the broken feed is no longer read
}

TEST(NetworkMonitor, PeriodicRefreshReportsOnlyChanges) {
  Rig rig({std::chrono::milliseconds(300), std::chrono::milliseconds(1000),
           std::chrono::milliseconds(50)});
  rig.record = netmon::Context{Kind::wifi, "Home", false, -60, -90, 36, 400};
  rig.startAndWaitForFirstReport();
  auto readsAfter = [&](int n) {
    int target = rig.reads + n;
    return testing::spinUntil([&] { return rig.reads >= target; });
  };

  rig.record.rssiDbm = -62;
  rig.record.noiseDbm = -70;
  rig.record.txRateMbps = 6;
  ASSERT_TRUE(readsAfter(3));
  EXPECT_EQ(rig.reports.size(), 1u);
  EXPECT_EQ(rig.monitor->current().rssiDbm, -62);
  EXPECT_EQ(rig.monitor->lastPushed().rssiDbm, -60);

  rig.record.rssiDbm = -63;
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() == 2; }));
  EXPECT_EQ(rig.reports[1].rssiDbm, -63);
  ASSERT_TRUE(readsAfter(3));
  EXPECT_EQ(rig.reports.size(), 2u);  // -63 is now the reference

  rig.record.channel = 149;
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() == 3; }));
  EXPECT_EQ(rig.reports[2].channel, 149);
}

// With notices coming, a wired record is read again only after a notice;
// Wi-Fi keeps the periodic reading for its signal.
TEST(NetworkMonitor, PeriodicRefreshOnlyForWiFiWhileNoticesCome) {
  Rig rig({std::chrono::milliseconds(30), std::chrono::milliseconds(1000),
           std::chrono::milliseconds(50)});
  rig.startAndWaitForFirstReport();
  testing::spinFor(400);  // eight periods
  EXPECT_EQ(rig.reads, 1);

  rig.record = netmon::Context{Kind::wifi, "Home", false, -60, -90, 36, 400};
  rig.notice("c");
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() == 2; }));
  rig.record.rssiDbm = -70;  // no notice: the periodic refresh finds it
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() == 3; }));
  EXPECT_EQ(rig.reports[2].rssiDbm, -70);

  rig.record = netmon::Context{Kind::ethernet, "Ethernet", false};
  rig.notice("c");
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reports.size() == 4; }));
  const int reads = rig.reads;
  testing::spinFor(400);
  EXPECT_EQ(rig.reads, reads);
}

}  // namespace
}  // namespace app::qt
