/*
 * Drives the realtime session through the whole engine rig with a fake service client. Detections
 * and endpoints go in through rig.watcher, and a test then answers commands and pops session
 * fetches by hand. This lets a test stop an update between its send, its acceptance and the
 * session list that follows, and check at that point what was sent, what the model shows and which
 * recaps came out. The order of answers and pops is therefore part of what is tested.
 */
#include "qt/live/realtime_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "qt/testing/engine_rig.h"
#include "qt/testing/live_samples.h"

namespace app::qt {
namespace {

using namespace std::chrono_literals;
using link::ConnectionLink;
namespace cmd = link::command;

using FakeClient = app::testing::FakeServiceClient;
using Rig = testing::EngineRig;
using testing::session;

// Kind and confidence are fixed, so the tests here vary only the bundle ID and label. The recap
// tests give session() the same bundle string, which ties a session to the detected app.
RealtimeDetection detection(std::string bundle, std::string label) {
  RealtimeDetection d;
  d.bundleID = std::move(bundle);
  d.label = std::move(label);
  d.kind = RealtimeDetection::ActivityKind::game;
  d.confidence = RealtimeDetection::Confidence::high;
  return d;
}

// The first update blocks the second, and the endpoint arrives while the second is still waiting.
// The second must carry that endpoint all the same, which shows that host and port are read at the
// send and not when the detection came in.
TEST(RealtimeSession, UpdatesRunInOrderAndReadTheEndpointWhenSent) {
  Rig rig;
  rig.model->connect();
  QCoreApplication::processEvents();
  // The start's "nothing detected" update is still under way.
  ASSERT_TRUE(rig.client->pending<cmd::SetRealtimeSession>());
  // The model shows the new app immediately, although its update is held back and the sent count
  // stays at 1.
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), 1u);
  EXPECT_TRUE(rig.model->realtime().hasRealtimeActivity());
  EXPECT_EQ(rig.model->realtime().detectedAppName(), "Example Game");
  rig.watcher->onTarget("Game server", "203.0.113.3", 27015);
  EXPECT_EQ(rig.client->sentOf<cmd::SetServerTarget>().size(), 1u);  // at once

  rig.client->answer<cmd::SetRealtimeSession>(true);
  // The next update waits for this one's session fetch.
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), 1u);
  ASSERT_EQ(rig.client->sessionFetches.size(), 1u);
  // An empty list is enough to release the waiting update; what counts is that the fetch was
  // answered.
  FakeClient::pop(rig.client->sessionFetches, std::vector<SessionSummary>{});
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_EQ(updates.size(), 2u);
  // Index 0 is the start's update, index 1 the one that waited. The assertion guards the
  // dereferences below.
  ASSERT_TRUE(updates[1].detection.has_value());
  EXPECT_EQ(updates[1].detection->bundleID, "com.example.game");
  EXPECT_EQ(updates[1].endpointHost, "203.0.113.3");
  EXPECT_EQ(updates[1].endpointPort, 27015u);
}

TEST(RealtimeSession, RecapOnceWhenTheAppsSessionEnded) {
  Rig rig;
  rig.connect();
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(true);
  // std::nullopt in the third place makes a session that is still open, so this list must yield no
  // recap.
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", std::nullopt)});
  EXPECT_TRUE(rig.recaps.empty());

  // An empty detection means the app is gone. The recap comes only after this update was accepted
  // and the list fetched for it shows s1 ended.
  rig.watcher->onDetection(std::nullopt);
  rig.client->answer<cmd::SetRealtimeSession>(true);
  const std::vector<SessionSummary> ended{session("s1", "com.example.game", 99, 89)};
  FakeClient::pop(rig.client->sessionFetches, ended);
  EXPECT_EQ(rig.recaps, std::vector<std::string>{"s1"});
  EXPECT_EQ(rig.model->realtime().lastRecapNotificationID(), "s1");

  // The same ended session found again is not announced twice.
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches, ended);
  // By now s1 has been listed as ended three times, across two detection cycles, yet the recap
  // count must stay at 1.
  rig.watcher->onDetection(std::nullopt);
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches, ended);
  EXPECT_EQ(rig.recaps.size(), 1u);
}

// A list requested before the update was accepted can be out of date, so the recap has to come
// from a later fetch even when the older one is answered first.
TEST(RealtimeSession, RecapWaitsForAListFetchedAfterItsSend) {
  Rig rig;
  rig.connect();
  rig.linkUp({session("s1", "com.example.game", std::nullopt)});
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", std::nullopt)});

  rig.model->live().refreshSessions();  // a refresh already in flight ...
  rig.watcher->onDetection(std::nullopt);
  rig.client->answer<cmd::SetRealtimeSession>(true);  // ... when the update is accepted
  // Still one fetch: the update's own request is held back while the refresh is in flight, and
  // goes out once that one is popped.
  ASSERT_EQ(rig.client->sessionFetches.size(), 1u);
  // The older fetch still lists the session open: no recap from it.
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", std::nullopt)});
  EXPECT_TRUE(rig.recaps.empty());
  ASSERT_EQ(rig.client->sessionFetches.size(), 1u);  // the one the update waits for
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", 99, 70)});
  EXPECT_EQ(rig.recaps, std::vector<std::string>{"s1"});
  EXPECT_TRUE(rig.client->sessionFetches.empty());
}

TEST(RealtimeSession, UpdateThatFailedWhileDownIsSentAgainOnReconnect) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  // The link drops before the detection, yet the update is still sent, and so it can fail below.
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(false);  // the service is down
  EXPECT_FALSE(rig.client->pending<cmd::SetRealtimeSession>());

  rig.client->onLinkChange(ConnectionLink::connected);
  ASSERT_TRUE(rig.client->pending<cmd::SetRealtimeSession>());
  // sentOf keeps the answered commands too, so back() is the resend. It must carry the same
  // detection as the failed update.
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_TRUE(updates.back().detection.has_value());
  EXPECT_EQ(updates.back().detection->bundleID, "com.example.game");
  // Failing again does not loop; the next reconnect tries once more.
  rig.client->answer<cmd::SetRealtimeSession>(false);
  EXPECT_FALSE(rig.client->pending<cmd::SetRealtimeSession>());
  // Counts are compared with this snapshot: one reconnect after a failure adds one send, and the
  // reconnect after the accepted answer adds none.
  const size_t before = rig.client->sentOf<cmd::SetRealtimeSession>().size();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), before + 1);
  rig.client->answer<cmd::SetRealtimeSession>(true);
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), before + 1);
}

// Here the socket reports no link change. The stall check alone marks the link as reconnecting,
// and a measurement alone brings it back, which must trigger the resend just as a reconnect does.
TEST(RealtimeSession, UpdateThatFailedWhileStalledIsSentAgainWhenTicksResume) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  for (int i = 0; i < 5; ++i) {  // 10 s without a tick: marked stale
    // The rig's clock is moved by hand, so the stall needs no real waiting.
    rig.clock.steady += 2s;
    rig.model->live().checkForStall();
  }
  ASSERT_EQ(rig.model->live().link(), ConnectionLink::reconnecting);
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(false);  // timed out
  const size_t before = rig.client->sentOf<cmd::SetRealtimeSession>().size();
  rig.client->onMeasurement(20);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_EQ(updates.size(), before + 1);
  EXPECT_EQ(updates.back().detection->bundleID, "com.example.game");
}

TEST(RealtimeSession, MarkLagCustomTargetAndPin) {
  Rig rig;
  rig.connect();
  rig.model->realtime().markLagNow();  // nothing detected, custom target off
  EXPECT_TRUE(rig.client->sentOf<cmd::MarkLag>().empty());

  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  // Two marks in a row are two commands; the second neither waits for the first answer nor merges
  // with it.
  rig.model->realtime().markLagNow();
  rig.model->realtime().markLagNow();
  auto marks = rig.client->sentOf<cmd::MarkLag>();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].note, "Felt lag");
  // Only the difference matters here, as the detection may have left fetches open. A failed mark
  // adds none, an accepted one adds exactly one.
  const size_t fetches = rig.client->sessionFetches.size();
  rig.client->answer<cmd::MarkLag>(false);
  EXPECT_EQ(rig.client->sessionFetches.size(), fetches);
  rig.client->answer<cmd::MarkLag>(true);
  EXPECT_EQ(rig.client->sessionFetches.size(), fetches + 1);

  // Custom target off with an endpoint known: the section, then the endpoint.
  rig.watcher->onTarget("Game server", "203.0.113.3", 0);
  // Emptied so that the indexes below count only the sends of this step.
  rig.client->sent.clear();
  // A negative port is kept in the mirror but goes out as 0 in the section.
  rig.model->settings().setCustomTargetPort(-5);
  rig.model->settings().updateCustomTarget();
  ASSERT_EQ(rig.client->sent.size(), 2u);
  EXPECT_EQ(std::get<cmd::UpdateCustomTarget>(rig.client->sent[0]).config.port(), 0u);
  EXPECT_EQ(std::get<cmd::SetServerTarget>(rig.client->sent[1]).host, "203.0.113.3");

  rig.client->sent.clear();
  EXPECT_TRUE(rig.model->realtime().canPinDetectedEndpoint());
  // Pinning copies the detected host and port into the custom target, switches it on and sends the
  // section. The -5 set above is replaced too.
  rig.model->realtime().pinDetectedEndpoint();
  EXPECT_TRUE(rig.model->settings().customTargetEnabled());
  EXPECT_EQ(rig.model->settings().customTargetHost(), "203.0.113.3");
  EXPECT_EQ(rig.model->settings().customTargetPort(), std::nullopt);  // port 0 stores none
  ASSERT_EQ(rig.client->sent.size(), 1u);  // custom target on: no server target
  EXPECT_TRUE(std::get<cmd::UpdateCustomTarget>(rig.client->sent[0]).config.enabled());
  // Pinning an endpoint that is already pinned sends nothing.
  rig.model->realtime().pinDetectedEndpoint();
  EXPECT_EQ(rig.client->sent.size(), 1u);

  // The endpoint goes away: fields cleared and the clearing target sent.
  rig.watcher->onTarget("", "", 0);
  // The clearing target is sent although the custom target is now on, unlike the endpoint resend
  // after a section update.
  EXPECT_EQ(rig.model->realtime().detectedEndpointHost(), "");
  auto cleared = std::get<cmd::SetServerTarget>(rig.client->sent.back());
  EXPECT_EQ(cleared.label + cleared.host, "");
  EXPECT_EQ(cleared.port, 0u);
}

}  // namespace
}  // namespace app::qt
