#include "qt/live/service_settings.h"

#include <gtest/gtest.h>

#include "qt/testing/engine_rig.h"

namespace app::qt {
namespace {

using link::ConnectionLink;
namespace cmd = link::command;
namespace pb = ::korvanelle::v1;

using FakeClient = app::testing::FakeServiceClient;
using Rig = testing::EngineRig;

pb::Config configWithInterval(uint32_t ms) {
  pb::Config c;
  c.mutable_monitoring()->set_interval_ms(ms);
  c.mutable_stream()->set_port(0);
  c.mutable_logs()->set_retention_hours(24);
  return c;
}

TEST(ServiceSettings, ReconciliationGivesUpThenReconcilesAtTheNextConnect) {
  Rig rig;
  rig.connect();
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Ethernet", false});
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(testing::spinUntil([&] { return !rig.client->configFetches.empty(); })) << i;
    FakeClient::pop(rig.client->configFetches, std::nullopt);
  }
  testing::spinFor(20);
  EXPECT_TRUE(rig.client->configFetches.empty());
  EXPECT_TRUE(rig.logged("[settings] reconcile failed — daemon never answered"));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 200);

  // The service answers later: the next connect reconciles, then the
  // network context follows.
  int changes = 0;
  QObject::connect(&rig.model->settings(), &ServiceSettings::pingIntervalMsChanged, [&] { ++changes; });
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  ASSERT_EQ(rig.client->configFetches.size(), 1u);
  const size_t contexts = rig.client->sentOf<cmd::SetNetworkContext>().size();
  FakeClient::pop(rig.client->configFetches, configWithInterval(500));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 500);
  EXPECT_EQ(rig.model->settings().retentionHours(), 24);
  EXPECT_EQ(rig.model->settings().streamPort(), 8787);  // a stored 0 leaves it
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rig.client->sentOf<cmd::SetNetworkContext>().size(), contexts + 1);
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_TRUE(rig.client->configFetches.empty());  // once succeeded, never again
}

TEST(ServiceSettings, ReconciliationDiscardsAnAnswerOvertakenByAnEdit) {
  Rig rig;
  rig.connect();
  ASSERT_EQ(rig.client->configFetches.size(), 1u);
  rig.model->settings().setPingIntervalMs(300);
  rig.model->settings().updateMonitoring();
  FakeClient::pop(rig.client->configFetches, configWithInterval(1000));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 300);
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.client->configFetches.empty(); }));
  FakeClient::pop(rig.client->configFetches, configWithInterval(300));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 300);
  auto sent = rig.client->sentOf<cmd::UpdateMonitoring>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].config.interval_ms(), 300u);
}

TEST(ServiceSettings, SectionSendsAndStreamRestart) {
  Rig rig;
  rig.model->settings().setStreamPort(80);
  rig.model->settings().updateStreamSettings();  // no client: clamped, nothing sent
  EXPECT_EQ(rig.model->settings().streamPort(), 8787);
  rig.connect();

  rig.loginItem = true;
  rig.model->settings().setStartMonitoringOnLaunch(false);
  rig.model->settings().updateGeneralSettings();
  auto general = rig.client->sentOf<cmd::UpdateGeneral>();
  ASSERT_EQ(general.size(), 1u);
  EXPECT_TRUE(general[0].config.launch_at_login());
  EXPECT_FALSE(general[0].config.start_monitoring_on_launch());

  // Two changes within one round trip: only the second restarts.
  rig.model->settings().setStreamEnabled(true);
  rig.model->settings().setStreamPort(9100);
  rig.model->settings().updateStreamSettings();
  rig.model->settings().setStreamPort(70000);
  rig.model->settings().updateStreamSettings();
  EXPECT_EQ(rig.model->settings().streamPort(), 65535);
  rig.client->answer<cmd::UpdateStream>(true);
  EXPECT_EQ(rig.restarts, 0);
  rig.client->answer<cmd::UpdateStream>(true);
  EXPECT_EQ(rig.restarts, 1);
  rig.model->settings().updateStreamSettings();
  rig.client->answer<cmd::UpdateStream>(false);  // refused: no restart
  EXPECT_EQ(rig.restarts, 1);
  EXPECT_EQ(rig.client->sentOf<cmd::UpdateStream>().back().config.port(), 65535u);
}

// The overlay address follows the port the service holds, not a port typed
// into the model and never sent (or refused).
TEST(ServiceSettings, OverlayAddressUsesTheAcceptedStreamPort) {
  Rig rig;
  rig.model->settings().setStreamAccessToken("tok");
  EXPECT_EQ(rig.model->settings().streamOverlayURL().toStdString(), "http://127.0.0.1:8787/overlay?token=tok");
  rig.connect();
  rig.linkUp();
  // The service's configuration says which port it holds.
  pb::Config config;
  config.mutable_stream()->set_port(9200);
  FakeClient::pop(rig.client->configFetches, std::optional<pb::Config>(config));
  EXPECT_EQ(rig.model->settings().streamOverlayDisplayURL().toStdString(), "http://127.0.0.1:9200/overlay");

  rig.model->settings().setStreamPort(9100);  // typed, not sent
  EXPECT_EQ(rig.model->settings().streamOverlayDisplayURL().toStdString(), "http://127.0.0.1:9200/overlay");
  rig.model->settings().updateStreamSettings();
  EXPECT_EQ(rig.model->settings().acceptedStreamPort(), 9200);  // not answered yet
  rig.client->answer<cmd::UpdateStream>(false);
  EXPECT_EQ(rig.model->settings().acceptedStreamPort(), 9200);
  // Nothing was stored: the field shows the port in use again, and why.
  EXPECT_EQ(rig.model->settings().streamPort(), 9200);
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::streamPort), "Not saved: zr-daemon did not answer");
  rig.model->settings().setStreamPort(9100);
  rig.model->settings().updateStreamSettings();
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::streamPort), "") << "a new send clears it";
  rig.client->answer<cmd::UpdateStream>(true);
  EXPECT_EQ(rig.model->settings().streamOverlayURL().toStdString(), "http://127.0.0.1:9100/overlay?token=tok");
}

// The answer to every update is the mirror's: a test server the service did
// not take shows the one it keeps, and says so; a refused update puts back
// what is stored, with the service's reason.
TEST(ServiceSettings, SettingsAnswersUpdateTheMirror) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  pb::Config config;
  config.mutable_monitoring()->set_primary_target("9.9.9.9");
  config.mutable_custom_target()->set_port(443);
  FakeClient::pop(rig.client->configFetches, std::optional<pb::Config>(config));
  ASSERT_EQ(rig.model->settings().primaryTargetHost(), "9.9.9.9");

  int noteChanges = 0;
  QObject::connect(&rig.model->settings(), &ServiceSettings::settingNotesChanged, [&] { ++noteChanges; });
  rig.model->settings().setPrimaryTargetHost("not a host!!");
  rig.model->settings().updateMonitoring();
  EXPECT_EQ(rig.client->sentOf<cmd::UpdateMonitoring>().back().config.primary_target(), "not a host!!");
  rig.client->reply<cmd::UpdateMonitoring>({live::SettingsReply::Kind::stored, config, {}});
  EXPECT_EQ(rig.model->settings().primaryTargetHost(), "9.9.9.9");
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::primaryTarget),
            "did not resolve — still using 9.9.9.9");
  EXPECT_EQ(noteChanges, 1);

  // A refused custom port: the stored one comes back with the reason.
  rig.model->settings().setCustomTargetPort(8443);
  rig.model->settings().updateCustomTarget();
  rig.client->reply<cmd::UpdateCustomTarget>({live::SettingsReply::Kind::refused, {}, "port not allowed"});
  EXPECT_EQ(rig.model->settings().customTargetPort(), std::optional<qint64>(443));
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::customPort), "Not saved: port not allowed");
  // The other section's line stays.
  EXPECT_NE(rig.model->settings().settingNote(live::SettingField::primaryTarget), "");
}

// The service deletes sessions along with incidents: once it has cleared,
// the model asks for both lists again; a refused clear fetches nothing.

}  // namespace
}  // namespace app::qt
