#include "qt/live/engine_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "qt/testing/engine_rig.h"
#include "qt/testing/live_samples.h"

namespace app::qt {
namespace {

using link::ConnectionLink;
namespace cmd = link::command;
namespace pb = ::korvanelle::v1;

using FakeClient = app::testing::FakeServiceClient;
using Rig = testing::EngineRig;
using testing::status;

TEST(EngineClient, CreationLoadsPreferencesAndNothingIsSentBeforeConnect) {
  Rig rig({{"overlay.size", "Compact"}, {"menuBar.showPing", "false"}});
  EXPECT_EQ(rig.store->values["overlay.size"], "compact");
  EXPECT_EQ(rig.store->values["menuBar.metric"], "none");
  EXPECT_EQ(rig.store->values.count("overlay.positionX"), 0u);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
  EXPECT_EQ(rig.model->live().status().verdict.text, "Getting a baseline…");

  rig.model->live().pauseMonitoring();
  EXPECT_TRUE(rig.model->live().status().monitoringPaused);
  rig.model->realtime().markLagNow();
  rig.model->settings().updateMonitoring();
  EXPECT_EQ(rig.client, nullptr);
  EXPECT_EQ(rig.watcher->starts, 0);

  rig.model->connect();
  FakeClient* first = rig.client;
  rig.model->connect();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.client, first);
  EXPECT_EQ(rig.client->starts, 1);
  EXPECT_EQ(rig.watcher->starts, 1);
  EXPECT_EQ(rig.network->starts, 1);
  // The watcher's first report reached the service as "no session".
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_FALSE(updates[0].detection.has_value());
  EXPECT_EQ(rig.client->configFetches.size(), 1u);
}

// Where the held status comes from, over a life of the service: nothing yet,
// the service's own, lost with the link, and stopped with its reason. Each
// change reaches the views as a status change.
TEST(EngineClient, ServiceRestartSeenInUptimeSendsContextAndEndpointAgain) {
  Rig rig;
  rig.connect();
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Ethernet", false});
  rig.watcher->onTarget("Server", "203.0.113.3", 3074);
  rig.client->onStatus(status(60'000), false);
  // Display-equal: the held status keeps uptime 60,000, the latest raw one
  // is 61,000 and the restart below must be seen against it.
  rig.client->onStatus(status(61'000), false);
  const size_t contexts = rig.client->sentOf<cmd::SetNetworkContext>().size();
  const size_t targets = rig.client->sentOf<cmd::SetServerTarget>().size();
  rig.client->onStatus(status(2'000, true), false);
  EXPECT_EQ(rig.client->sentOf<cmd::SetNetworkContext>().size(), contexts + 1);
  auto t = rig.client->sentOf<cmd::SetServerTarget>();
  ASSERT_EQ(t.size(), targets + 1);
  EXPECT_EQ(t.back().host, "203.0.113.3");
  EXPECT_EQ(t.back().port, 3074u);
  EXPECT_TRUE(rig.notices.empty());  // a restart announces nothing
}

TEST(EngineClient, NetworkContextIsStoredAndPushedOnlyWhenHeld) {
  Rig rig;
  rig.connect();
  rig.model->network().push();
  EXPECT_TRUE(rig.client->sentOf<cmd::SetNetworkContext>().empty());
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Ethernet", true});
  ASSERT_TRUE(rig.model->network().networkContext().has_value());
  EXPECT_TRUE(rig.model->network().networkContext()->vpn);
  auto pushed = rig.client->sentOf<cmd::SetNetworkContext>();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].context.kind(), pb::INTERFACE_KIND_ETHERNET);
  EXPECT_TRUE(pushed[0].context.vpn());
  EXPECT_FALSE(pushed[0].context.has_rssi_dbm());
}

}  // namespace
}  // namespace app::qt
