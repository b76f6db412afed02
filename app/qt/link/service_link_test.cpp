#include "qt/link/service_link.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include "core/testing/envelopes.h"
#include "core/testing/fake_peer.h"
#include "qt/link/qt_test_support.h"
#include "util/clock.h"

namespace app::qt {
namespace {

using app::testing::FakePeer;
namespace pb = ::korvanelle::v1;

std::string frameOf(const pb::Envelope& env) {
  std::string body = app::testing::encode(env);
  return FakePeer::prefix(static_cast<uint32_t>(body.size())) + body;
}

TEST(ServiceLink, HandsReplayedEventsToTheMainThreadInOrder) {
  testing::ensureApp();
  constexpr int kBacklog = 512;
  const uint64_t now = zr::util::epoch_ms();
  std::string replay = frameOf(app::testing::ackReply());
  for (int i = 1; i <= kBacklog; ++i) {
    replay += frameOf(app::testing::tick(i, now, static_cast<float>(i)));
  }
  pb::Envelope status = app::testing::event(kBacklog + 1, now);
  status.mutable_event()->mutable_status_changed()->mutable_status()->set_health(77);
  replay += frameOf(status);

  FakePeer peer;
  QElapsedTimer clock;
  peer.then([&](int fd) {
    FakePeer::readFrame(fd);
    FakePeer::writeFrame(fd, app::testing::encode(app::testing::handshakeReply()));
    FakePeer::readFrame(fd);
    clock.start();
    FakePeer::writeRaw(fd, replay);
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });

  ServiceLink link(peer.path(), std::chrono::milliseconds(50));
  std::vector<double> latencies;
  std::vector<link::ConnectionLink> links;
  int health = -1;
  bool onMainThread = true;
  link.onMeasurement = [&](double v) {
    onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    latencies.push_back(v);
  };
  link.onStatus = [&](const Status& s, bool stale) {
    EXPECT_FALSE(stale);
    health = static_cast<int>(s.health);
  };
  link.onLinkChange = [&](link::ConnectionLink l) { links.push_back(l); };
  link.start();
  ASSERT_TRUE(testing::spinUntil([&] { return health == 77; }));
  qint64 ms = clock.elapsed();
  std::printf("[ measure ] 512 replayed events on the main thread after %lld ms\n",
              static_cast<long long>(ms));
  ASSERT_EQ(latencies.size(), static_cast<size_t>(kBacklog));
  for (int i = 0; i < kBacklog; ++i) ASSERT_EQ(latencies[i], i + 1.0);
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(link.lastSeenEventSeq(), static_cast<uint64_t>(kBacklog + 1));
  EXPECT_EQ(links, (std::vector<link::ConnectionLink>{link::ConnectionLink::reconnecting,
                                                      link::ConnectionLink::connected}));
}

TEST(ServiceLink, RequestResultsArriveOnTheMainThread) {
  testing::ensureApp();
  ServiceLink link("/tmp/kv-no-such-dir/zr.sock", std::chrono::milliseconds(50));
  std::optional<std::optional<std::vector<Incident>>> got;
  bool sent = true;
  bool onMain = false;
  link.send(link::command::ClearHistory{}, [&](bool ok) { sent = ok; });
  link.fetchIncidents(0, [&](std::optional<std::vector<Incident>> v) {
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    got = std::move(v);
  });
  ASSERT_TRUE(testing::spinUntil([&] { return got.has_value(); }));
  EXPECT_FALSE(sent);
  EXPECT_FALSE(got->has_value()) << "a failure, not an empty list";
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace app::qt
