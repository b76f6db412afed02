// The settings panels offscreen, on a model that has no service: what they
// show, what they write, and the rules no service is needed for (the
// slider's commits, the list's pushes, a panel starting afresh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/testing/fake_service_client.h"
#include "gui/components/clamped_text.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/route_stack.h"
#include "gui/settings/about_section.h"
#include "gui/settings/advanced_section.h"
#include "gui/settings/clear_history_confirm.h"
#include "gui/settings/picker.h"
#include "gui/settings/section_panel.h"
#include "gui/settings/settings_slider.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "qt/live/engine_client.h"
#include "qt/testing/engine_rig.h"

namespace app::gui {
namespace {

using present::Token;
using present::popover::Route;
using present::settings::Section;

// The live model on a fake socket client (not connected unless a test says
// so: then every send waits for the test's answer), the preferences in
// memory, and a route stack to push onto.
struct Model {
  qt::testing::EngineRig rig;
  qt::EngineClient* engine = rig.model.get();
  live::MemoryPreferenceStore* store = rig.store;
  RouteStack path;

  std::unique_ptr<QWidget> show(const Route& route) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    PanelContext context{*engine, path, AppServices{}};
    layout->addWidget(buildPanel(route, context, 800, window.get()));
    layout->addStretch(1);
    testing::settle(*window, QSize(324, 820));
    return window;
  }
};

void wheel(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

TEST(SettingsList, SixRowsInOrderAndAChoicePushesItsSection) {
  Model m;
  auto window = m.show(Route::settingsList());
  QStringList titles;
  for (NavRow* row : window->findChildren<NavRow*>()) titles << row->title();
  EXPECT_EQ(titles, (QStringList{"General", "Overlay", "Monitoring", "Logs", "Advanced", "About"}));
  QTest::mouseClick(window->findChildren<NavRow*>()[3], Qt::LeftButton);
  ASSERT_EQ(m.path.routes().size(), 1u);
  EXPECT_EQ(*m.path.top(), Route::settingsSection(Section::logs));
  EXPECT_EQ(present::popover::title(*m.path.top(), 2), "Logs");
}

// Held, a slider commits once, where it is let go; moved without being held
// (keys, a focused wheel) each change commits at once; the model's own
// values and an unfocused wheel commit nothing.
TEST(SettingsSliderRules, CommitsOnceWhenLetGoAndAtOnceWhenNotHeld) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* slider = new SettingsSlider(present::settings::kLossSlider, &window);
  layout->addWidget(slider);
  window.resize(292, 40);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  slider->showModelValue(2);
  QSignalSpy committed(slider, &SettingsSlider::committed);
  QSignalSpy moved(slider, &SettingsSlider::moved);

  slider->showModelValue(7);
  EXPECT_EQ(slider->value(), 7);
  EXPECT_EQ(moved.count(), 0);

  QTest::mousePress(slider, Qt::LeftButton, {}, slider->knobCentre());
  QTest::mouseMove(slider, slider->pointFor(8));
  QTest::mouseMove(slider, slider->pointFor(9));
  slider->showModelValue(3);  // a model update under the pointer waits
  EXPECT_EQ(slider->value(), 9);
  EXPECT_EQ(committed.count(), 0);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->pointFor(9));
  ASSERT_EQ(committed.count(), 1);
  EXPECT_EQ(committed.at(0).at(0).toDouble(), 9);
  EXPECT_EQ(moved.count(), 2);

  // Pressed and let go where it was: nothing new to commit.
  QTest::mouseClick(slider, Qt::LeftButton, {}, slider->knobCentre());
  EXPECT_EQ(committed.count(), 1);

  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  ASSERT_EQ(committed.count(), 2);
  EXPECT_EQ(committed.at(1).at(0).toDouble(), 10);

  slider->clearFocus();
  wheel(slider, 120);
  EXPECT_EQ(slider->value(), 10) << "an unfocused slider took the panel's scrolling";
  slider->setFocus();
  wheel(slider, 120);
  EXPECT_GT(slider->value(), 10);
  EXPECT_EQ(committed.count(), 3);
}

TEST(SettingsSliderRules, IntervalShowsItsRealValueBeyondTheSlidersEnds) {
  Model m;
  m.engine->settings().setPingIntervalMs(5000);
  auto window = m.show(Route::settingsSection(Section::monitoring));
  EXPECT_EQ(window->findChild<QLabel*>("intervalValue")->text(), QStringLiteral("5s"));
  auto* slider = window->findChild<SettingsSlider*>("intervalSlider");
  EXPECT_EQ(slider->value(), slider->maximum());
  EXPECT_EQ(m.engine->settings().pingIntervalMs(), 5000) << "showing the value changed it";
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_NEAR(m.engine->settings().pingIntervalMs(), 1900, 1e-9);
  EXPECT_EQ(window->findChild<QLabel*>("intervalValue")->text(), QStringLiteral("1.9s"));
}

TEST(OverlaySettings, OpacityIsWrittenOnEveryStepAndSizeAsItsRawText) {
  Model m;
  m.engine->prefs().setOverlayOpacity(0.625);
  auto window = m.show(Route::settingsSection(Section::overlay));
  EXPECT_EQ(window->findChild<QLabel*>("opacityValue")->text(), QStringLiteral("63%"));
  auto* slider = window->findChild<SettingsSlider*>("opacitySlider");
  QTest::mousePress(slider, Qt::LeftButton, {}, slider->knobCentre());
  QTest::mouseMove(slider, slider->pointFor(400));
  // Still held: the preference (and the overlay) already follow.
  EXPECT_NEAR(m.engine->prefs().overlayOpacity(), 0.4, 0.002);
  EXPECT_EQ(m.store->values.at("overlay.opacity").substr(0, 3), "0.4");
  EXPECT_EQ(window->findChild<QLabel*>("opacityValue")->text(), QStringLiteral("40%"));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->pointFor(400));
  // From the keyboard a press moves it 5 %, not a thousandth.
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_NEAR(m.engine->prefs().overlayOpacity(), 0.45, 0.002);
  EXPECT_EQ(window->findChild<QLabel*>("opacityValue")->text(), QStringLiteral("45%"));

  auto* size = window->findChild<Picker*>("overlaySize");
  EXPECT_EQ(size->currentText(), QStringLiteral("Compact"));
  size->setFocus();
  QTest::keyClick(size, Qt::Key_Down);
  EXPECT_EQ(m.engine->prefs().overlaySize(), OverlaySize::expanded);
  EXPECT_EQ(m.store->values.at("overlay.size"), "expanded");
}

TEST(LogsSettings, RetentionWithoutAnOptionSelectsNone) {
  Model m;
  m.engine->settings().setRetentionHours(36);
  auto window = m.show(Route::settingsSection(Section::logs));
  auto* retention = window->findChild<Picker*>("retention");
  EXPECT_EQ(retention->currentIndex(), -1);
  EXPECT_TRUE(retention->currentText().isEmpty());
  m.engine->settings().setRetentionHours(24);
  EXPECT_EQ(retention->currentText(), QStringLiteral("24 hours"));
}

// Without a service the export says so at once; the line belongs to the
// pushed panel, so a new visit starts without it.
TEST(LogsSettings, ExportWithoutAServiceFailsAndANewVisitStartsAfresh) {
  Model m;
  auto window = m.show(Route::settingsSection(Section::logs));
  auto* result = window->findChild<ClampedText*>("exportResult");
  QTest::mouseClick(window->findChild<QPushButton*>("exportDiagnostics"), Qt::LeftButton);
  ASSERT_TRUE(testing::waitFor([&] { return result->isVisible(); }));
  EXPECT_EQ(result->text(), QStringLiteral("Export failed — is monitoring running?"));
  EXPECT_TRUE(window->findChild<QPushButton*>("exportDiagnostics")->isEnabled());

  auto again = m.show(Route::settingsSection(Section::logs));
  EXPECT_FALSE(again->findChild<ClampedText*>("exportResult")->isVisible());
}

// The card dims the whole panel and sits centred, 260 wide; the button
// behind it does not take the click.
// The backdrop lies over the whole window the panel sits in (in the
// popover: the header too), not over the panel alone.
TEST(LogsSettings, ConfirmationCardDimsTheWindowAndTakesEveryClick) {
  Model m;
  auto window = m.show(Route::settingsSection(Section::logs));
  auto* panel = window->findChild<SettingsSectionPanel*>();
  ASSERT_LT(panel->height(), window->height() - 20) << "the window must reach past the panel";
  QImage before = testing::render(*window, window->size());
  QTest::mouseClick(window->findChild<QPushButton*>("clearHistory"), Qt::LeftButton);
  settings::ClearHistoryConfirm* card = panel->clearConfirm();
  ASSERT_TRUE(testing::waitFor([&] { return card->opacity() >= 1.0; }));
  EXPECT_EQ(card->parentWidget(), window.get());
  EXPECT_EQ(card->geometry(), window->rect());
  EXPECT_NEAR(card->cardRect().center().x(), window->width() / 2, 1);
  QImage after = testing::render(*window, window->size());
  for (const QPoint corner : {QPoint(3, 3), QPoint(3, window->height() - 4)}) {
    EXPECT_LT(after.pixelColor(corner).lightness(), before.pixelColor(corner).lightness())
        << corner.y();
  }
  // A click beside the panel, on the dimmed window, cancels too.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, window->height() - 5));
  EXPECT_FALSE(panel->clearConfirmShown());
  QTest::mouseClick(window->findChild<QPushButton*>("clearHistory"), Qt::LeftButton);
  ASSERT_TRUE(testing::waitFor([&] { return card->opacity() >= 1.0; }));
  // Inside the card: the popover's own colour, not dimmed.
  const QPoint inside = card->cardRect().topLeft() + QPoint(8, 20);
  EXPECT_TRUE(testing::near(after.pixelColor(inside), testing::popoverBackground(), 4))
      << after.pixelColor(inside).name().toStdString();

  QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(panel->clearConfirmShown());
  EXPECT_TRUE(testing::waitFor([&] { return !card->isVisible(); }));
}

// The address is the accepted port's; a port typed and left is the
// model's, not yet the address's. Without a token nothing is copied.
TEST(AdvancedSettings, AddressPortFieldAndCopyWithoutAToken) {
  Model m;
  auto window = m.show(Route::settingsSection(Section::advanced));
  auto* group = window->findChild<QWidget*>("streamGroup");
  EXPECT_FALSE(group->isVisible());
  const int closed = window->findChild<SettingsSectionPanel*>()->content()->height();
  m.engine->settings().setStreamEnabled(true);
  testing::settle(*window);
  EXPECT_TRUE(group->isVisible());
  EXPECT_GT(window->findChild<SettingsSectionPanel*>()->content()->height(), closed + 60);

  auto* port = window->findChild<QLineEdit*>("streamPort");
  EXPECT_EQ(port->text(), QStringLiteral("8787"));
  port->setText(QStringLiteral("9100"));
  emit port->editingFinished();
  EXPECT_EQ(m.engine->settings().streamPort(), 9100);
  port->setText(QStringLiteral("90,00"));
  emit port->editingFinished();
  EXPECT_EQ(m.engine->settings().streamPort(), 9100);
  EXPECT_EQ(port->text(), QStringLiteral("9100"));
  EXPECT_EQ(m.engine->settings().streamOverlayDisplayURL(), QStringLiteral("http://127.0.0.1:8787/overlay"));

  QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
  auto* section = window->findChild<settings::AdvancedSection*>();
  auto* copy = window->findChild<QWidget*>("copyStreamAddress");
  EXPECT_FALSE(copy->isEnabled());
  section->copyStreamOverlayURL();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
  EXPECT_FALSE(section->copied());
}

// The link's state follows the model while the panel stays; the stream
// port is corrected by the send and the field shows what was sent.
TEST(AdvancedSettings, LinkStateFollowsAndReturnSendsTheCorrectedPort) {
  Model m;
  m.rig.connect();
  m.engine->settings().setStreamEnabled(true);
  auto window = m.show(Route::settingsSection(Section::advanced));
  auto* link = window->findChild<QLabel*>("linkState");
  m.rig.client->onLinkChange(link::ConnectionLink::reconnecting);
  EXPECT_EQ(link->text(), QStringLiteral("Reconnecting…"));
  m.rig.client->onLinkChange(link::ConnectionLink::connected);
  EXPECT_EQ(link->text(), QStringLiteral("Connected"));

  auto* port = window->findChild<QLineEdit*>("streamPort");
  for (auto [typed, shown] : {std::pair{"70000", "65535"}, {"1023", "8787"}, {"1024", "1024"}}) {
    port->setText(QString::fromLatin1(typed));
    emit port->returnPressed();
    EXPECT_EQ(port->text(), QString::fromLatin1(shown)) << typed;
    EXPECT_EQ(m.rig.client->sentOf<link::command::UpdateStream>().back().config.port(),
              QString::fromLatin1(shown).toUInt());
  }
}

// What the service answers is what the controls show: a test server it did
// not take shows the one it keeps, a custom port it refused the stored one,
// each with one line under it; the next send takes the line away.
TEST(MonitoringSettings, AnswersShowTheStoredValueAndWhy) {
  Model m;
  m.rig.connect();
  m.rig.linkUp();
  ::korvanelle::v1::Config stored;
  stored.mutable_monitoring()->set_primary_target("9.9.9.9");
  stored.mutable_custom_target()->set_enabled(true);
  stored.mutable_custom_target()->set_host("10.8.0.1");
  stored.mutable_custom_target()->set_port(443);
  app::testing::FakeServiceClient::pop(m.rig.client->configFetches,
                                       std::optional<::korvanelle::v1::Config>(stored));
  auto window = m.show(Route::settingsSection(Section::monitoring));
  auto notes = [&] {
    QStringList shown;
    for (auto* note : window->findChildren<ClampedText*>("settingNote")) {
      if (note->isVisible()) shown << note->text();
    }
    return shown;
  };
  EXPECT_TRUE(notes().isEmpty());

  auto* server = window->findChild<QLineEdit*>("testServer");
  server->setFocus();
  QTest::keyClicks(server, QStringLiteral("not a host!!"));
  QTest::keyClick(server, Qt::Key_Return);
  EXPECT_EQ(m.rig.client->sentOf<link::command::UpdateMonitoring>().back().config.primary_target(),
            "9.9.9.9not a host!!");
  m.rig.client->reply<link::command::UpdateMonitoring>({live::SettingsReply::Kind::stored, stored, {}});
  testing::settle(*window);
  EXPECT_EQ(server->text(), QStringLiteral("9.9.9.9"));
  EXPECT_EQ(notes(), QStringList{QStringLiteral("did not resolve — still using 9.9.9.9")});

  auto* port = window->findChild<QLineEdit*>("customPort");
  port->setFocus();
  port->setText(QStringLiteral("8443"));
  emit port->returnPressed();
  m.rig.client->reply<link::command::UpdateCustomTarget>(
      {live::SettingsReply::Kind::refused, {}, "port not allowed"});
  testing::settle(*window);
  EXPECT_EQ(port->text(), QStringLiteral("443"));
  EXPECT_EQ(notes(), (QStringList{QStringLiteral("did not resolve — still using 9.9.9.9"),
                                  QStringLiteral("Not saved: port not allowed")}));
  testing::keepShot(testing::render(*window, window->size(), 2), "settings-refused");

  // Sending the monitoring section again clears its line.
  server->setFocus();
  QTest::keyClick(server, Qt::Key_Return);
  EXPECT_EQ(notes(), QStringList{QStringLiteral("Not saved: port not allowed")});
}

// What is typed is a draft until it is applied, by Return or by leaving the
// field; so the field never shows a test server the service does not have,
// and a slider let go later sends only what was applied. The service's
// limits hold while typing: a 300-byte name is cut to 256, and says so.
TEST(MonitoringSettings, FieldsApplyOnLeavingAndTakeNoMoreThanTheServiceDoes) {
  Model m;
  m.rig.connect();
  m.rig.linkUp();
  auto window = m.show(Route::settingsSection(Section::monitoring));
  auto* server = window->findChild<QLineEdit*>("testServer");
  auto* slider = window->findChild<SettingsSlider*>("lossSlider");
  auto monitoring = [&] { return m.rig.client->sentOf<link::command::UpdateMonitoring>(); };
  auto leave = [&](QLineEdit* field) {
    field->clearFocus();
    if (!field->hasFocus()) emit field->editingFinished();  // offscreen focus may never have come
  };

  server->setFocus();
  server->setText(QString());
  QTest::keyClicks(server, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(m.engine->settings().primaryTargetHost(), QString()) << "a draft is not the model's";
  slider->setFocus();
  QTest::keyClick(slider,
                  Qt::Key_Right);  // a threshold sent while the field is still a draft elsewhere
  leave(server);
  ASSERT_FALSE(monitoring().empty());
  EXPECT_EQ(monitoring().back().config.primary_target(), "10.0.0.9");
  EXPECT_EQ(m.engine->settings().primaryTargetHost(), QStringLiteral("10.0.0.9"));
  const size_t sent = monitoring().size();
  leave(server);  // left again unchanged: nothing more
  EXPECT_EQ(monitoring().size(), sent);

  QTest::mouseClick(window->findChild<QWidget*>("customServer"), Qt::LeftButton);
  auto* name = window->findChild<QLineEdit*>("customName");
  auto* cut = window->findChild<ClampedText*>("customNameCut");
  ASSERT_NE(cut, nullptr);
  name->setFocus();
  name->setText(QString());
  QTest::keyClicks(name, QString(300, QChar('x')));
  EXPECT_EQ(name->text().toUtf8().size(), 256);
  EXPECT_TRUE(cut->isVisible());
  EXPECT_EQ(cut->text(), QString::fromUtf8(
                             "At most 256 bytes fit here (a letter beyond plain A–Z takes 2 to 4); "
                             "the rest was left out."));
  QTest::keyClick(name, Qt::Key_Return);
  auto custom = m.rig.client->sentOf<link::command::UpdateCustomTarget>();
  ASSERT_FALSE(custom.empty());
  EXPECT_EQ(custom.back().config.label(), std::string(256, 'x'));

  auto* port = window->findChild<QLineEdit*>("customPort");
  port->setFocus();
  port->setText(QStringLiteral("8443"));
  const size_t before = m.rig.client->sentOf<link::command::UpdateCustomTarget>().size();
  leave(port);
  custom = m.rig.client->sentOf<link::command::UpdateCustomTarget>();
  ASSERT_EQ(custom.size(), before + 1);
  EXPECT_EQ(custom.back().config.port(), 8443u);
  testing::keepShot(testing::render(*window, window->size(), 2), "settings-monitoring-fields");
}

// The tray caption stands under the picker it is about.
TEST(GeneralSettings, TheTrayCaptionsFollowTheTrayPicker) {
  Model m;
  auto window = m.show(Route::settingsSection(Section::general));
  QWidget* column = window->findChild<QWidget*>("menuBarMetric")->parentWidget()->parentWidget();
  QStringList order;
  for (QWidget* w : column->findChildren<QWidget*>()) {
    if (auto* text = qobject_cast<ClampedText*>(w)) order << text->text();
    if (w->objectName() == "overlayHotkey") order << "[hot-key switch]";
  }
  const int loss = order.indexOf(QStringLiteral("Loss % always appears during an incident."));
  const int icon = order.indexOf(QStringLiteral("Icon only shows the dot alone."));
  const int hotkey = order.indexOf(QStringLiteral("[hot-key switch]"));
  ASSERT_GE(loss, 0);
  EXPECT_EQ(icon, loss + 1) << order.join(" | ").toStdString();
  EXPECT_LT(icon, hotkey);
}

// "Start monitoring automatically" sends the general section with the login
// item's state as it reads then; nothing else here goes to the service.
TEST(GeneralSettings, StartMonitoringSendsItsSectionAndPreferencesSendNothing) {
  Model m;
  m.rig.connect();
  m.rig.loginItem = true;
  auto window = m.show(Route::settingsSection(Section::general));
  const size_t before = m.rig.client->sent.size();
  QTest::mouseClick(window->findChild<QWidget*>("overlayHotkey"), Qt::LeftButton);
  EXPECT_FALSE(m.engine->prefs().overlayHotkeyEnabled());
  EXPECT_EQ(m.store->values.at("overlay.hotkeyEnabled"), "false");
  auto* metric = window->findChild<Picker*>("menuBarMetric");
  metric->setFocus();
  QTest::keyClick(metric, Qt::Key_Down);
  EXPECT_EQ(m.engine->prefs().menuBarMetric(), MenuBarMetric::loss);
  EXPECT_EQ(m.rig.client->sent.size(), before);

  QTest::mouseClick(window->findChild<QWidget*>("startMonitoring"), Qt::LeftButton);
  auto general = m.rig.client->sentOf<link::command::UpdateGeneral>();
  ASSERT_EQ(general.size(), 1u);
  EXPECT_FALSE(general[0].config.start_monitoring_on_launch());
  EXPECT_TRUE(general[0].config.launch_at_login());
  EXPECT_EQ(m.rig.client->sent.size(), before + 1);
}

TEST(AboutSettings, VersionFromTheBuildAndTheUpdateActionSaysWhereUpdatesComeFrom) {
  Model m;
  int checks = 0;
  m.engine->checkForUpdates = [&] { ++checks; };
  auto window = m.show(Route::settingsSection(Section::about));
  const QString version = window->findChild<QLabel*>("versionLine")->text();
  EXPECT_TRUE(version.startsWith(QStringLiteral("Version ") + settings::appVersion() + " ("))
      << version.toStdString();
  EXPECT_FALSE(settings::appVersion().isEmpty());
  auto* note = window->findChild<QLabel*>("updateNote");
  EXPECT_FALSE(note->isVisible());
  QTest::mouseClick(window->findChild<QPushButton*>("checkForUpdates"), Qt::LeftButton);
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(note->isVisible());
  // A build of this source, not a distribution's package.
  EXPECT_EQ(note->text(),
            QStringLiteral("This copy was built from its source code: to update it, get the new "
                           "source (git pull) and run ./scripts/run again."));
  // The product link takes the keyboard's focus after the button.
  auto* link = window->findChild<QLabel*>("productLink");
  EXPECT_EQ(link->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  EXPECT_EQ(window->findChild<QWidget*>("appIcon"), nullptr) << "no application icon here";
}

}  // namespace
}  // namespace app::gui
