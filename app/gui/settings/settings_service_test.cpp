// The settings panels against a real zr-daemon, offscreen, inside a network
// lab the test makes (it runs itself under "zr-lab session" as root and
// skips otherwise). The service starts on a week of history, as the
// application starts it (the supervisor, the access token); the model talks
// to it through the real socket client, wrapped to record every command it
// sends. Each control is driven as a user would and its effect is read back
// from the service's own answers: what the service holds, not what the
// model believes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/desktop/file_reveal.h"
#include "core/link/requests.h"
#include "core/live/direct_client.h"
#include "core/live/login_item.h"
#include "core/live/preferences.h"
#include "core/live/service_requests.h"
#include "core/testing/fake_service_client.h"
#include "gui/components/clamped_text.h"
#include "gui/components/zr_toggle.h"
#include "gui/navigation/route_stack.h"
#include "gui/settings/advanced_section.h"
#include "gui/settings/clear_history_confirm.h"
#include "gui/settings/picker.h"
#include "gui/settings/section_panel.h"
#include "gui/settings/settings_slider.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "lab.h"
#include "qt/link/daemon_process.h"
#include "qt/link/service_link.h"
#include "qt/live/engine_client.h"
#include "util/support_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pb = ::korvanelle::v1;
namespace cmd = app::link::command;
using namespace app;
using namespace app::gui;
using present::popover::Route;
using present::settings::Section;
namespace ui = app::gui::testing;

// The model's socket client: the real one, with every command it sends
// recorded on the way.
class RecordingClient final : public live::ServiceClient {
 public:
  // The model sets its callbacks on this wrapper, so they are handed to the link before it starts.
  // A callback assigned after start() would not reach link_.
  void start() override {
    link_.onStatus = onStatus;
    link_.onMeasurement = onMeasurement;
    link_.onIncidents = onIncidents;
    link_.onIncidentActivity = onIncidentActivity;
    link_.onNetmonEvent = onNetmonEvent;
    link_.onLinkChange = onLinkChange;
    link_.start();
  }
  // The request is read before it is moved on, and recorded before it is forwarded, so a step can
  // count commands as soon as the click that sent them returns. A request that commandOf() finds
  // no command in is passed on unrecorded.
  void request(pb::Request r, Reply done) override {
    if (auto c = app::testing::commandOf(r)) sent.push_back(*c);
    link_.request(std::move(r), std::move(done));
  }

  template <typename T>
  std::vector<T> sentOf() const {
    // The commands of one type, in the order they were sent, which is what makes back() the newest
    // one in the steps.
    return app::testing::commandsOf<T>(sent);
  }
  // Grows for the whole test and is not cleared between steps. A step therefore takes the count
  // first and compares against it, or relies on no earlier step having sent that type.
  std::vector<link::Command> sent;

 private:
  qt::ServiceLink link_;
};

// The XDG autostart entry, with its platform calls counted.
struct CountingLoginItem final : desktop::LoginItem {
  // An entry pointing at a program that is gone counts as off: it points at
  // this test, which exists.
  explicit CountingLoginItem(std::string path) : real(std::move(path), live::runningExecutable()) {}
  bool isEnabled() const override { return real.isEnabled(); }
  // The attempt is counted before its outcome is known, so a failed write counts too. The
  // launch-at-login step needs that to tell one refused call from a retry.
  bool setEnabled(bool wanted) override {
    ++calls;
    return real.setEnabled(wanted);
  }
  live::XdgLoginItem real;
  int calls = 0;
};

struct RecordingRevealer final : desktop::FileRevealer {
  // Nothing is opened on the screen; the path is kept for the export step to compare.
  void reveal(const std::string& path) override { paths.push_back(path); }
  std::vector<std::string> paths;
};

// Turns a callback call into a plain return value. get() blocks without running the event loop, so
// the callback must come from another thread or from inside the call itself. It must also come
// exactly once: a second set_value() throws, and p lives only until this function returns.
template <typename T>
T await(const std::function<void(std::function<void(T)>)>& call) {
  std::promise<T> p;
  call([&p](T v) { p.set_value(std::move(v)); });
  return p.get_future().get();
}

// One GET over loopback; the whole answer, or nothing when nothing answers.
std::optional<std::string> httpGet(int port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // Two seconds for sending and for each receive. The caller asks again and again while the
  // service restarts, and one silent connection must not use up its whole wait.
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays empty when connecting or sending fails, which the caller reads as "not up yet" and tries
  // again.
  std::optional<std::string> out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // would end the whole test program. A partial send counts as a failure.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::string answer;
      char buf[4096];
      // "Connection: close" in the request makes the end of the stream the end of the answer, so
      // no length has to be parsed. The loop also ends on an error or when the receive limit runs
      // out.
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
      out = answer;
    }
  }
  ::close(fd);
  return out;
}

// Gives the command's standard output. The exit status is dropped and a failed popen() gives an
// empty string, so callers judge by the text they find in it.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Single quotes keep spaces and dollar signs away from the shell. The path itself must not contain
// a single quote.
std::string shellQuoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Holds one running service and one model for all the steps. There are two ways to look at them:
// probe_ asks the service over its own connection, past the model, while client_ shows what the
// model sent. A step usually checks both, since a right value at the service does not show that it
// was sent only once.
class SettingsAgainstTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp() here with daemon_ still null, which is how TearDown() knows there is
    // nothing to stop.
    if (!lab::inside()) GTEST_SKIP() << "runs the service: needs root, and then runs inside a lab";
    home_ = std::getenv("HOME");
    // The desktop folder the user-dirs file names: the service writes the
    // diagnostics archive there, reading the environment it inherits.
    const fs::path configDir = home_ / "config";
    ::setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
    desktop_ = home_ / "Schreibtisch";
    fs::create_directories(configDir);
    fs::create_directories(desktop_);
    // $HOME is written literally, for the reader of the file to expand. The folder has a name
    // other than the usual "Desktop", so an archive found there proves that this file was read and
    // no default was used.
    std::ofstream(configDir / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    autostart_ = configDir / "autostart";
    // Only the path is set. Neither the entry nor its folder is created here, so the switch starts
    // off and the first click has to make both.
    loginItem_ = std::make_unique<CountingLoginItem>((autostart_ / "Korvanelle.desktop").string());
    if (const char* target = std::getenv("ZR_CONTROL_A")) ::setenv("ZR_TARGET", target, 1);

    const fs::path support = zr::util::support_dir();
    fs::create_directories(support);
    // The history has to be in place before the service starts, since the model is later expected
    // to find sessions in it.
    ASSERT_EQ(lab::sh(std::string(ZR_HISTORY_DB_PATH) + " " + shellQuoted(support / "zr.sqlite") + " >/dev/null"), 0);
    probe_ = std::make_unique<live::DirectClient>(zr::util::socket_path().string());

    daemon_ = std::make_unique<qt::DaemonProcess>(QStringLiteral(ZR_DAEMON_PATH), support / "stream-token");
    daemon_->onLogLine = [this](const std::string& line) { serviceLines_.push_back(line); };
    qt::EngineClientParts parts;
    // The engine owns the client it gets from here; client_ only borrows it and is valid as long
    // as engine_ lives. It is null until the engine calls this factory.
    parts.makeClient = [this] {
      auto c = std::make_unique<RecordingClient>();
      client_ = c.get();
      return c;
    };
    parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
    // Reads the same object that show() gives to the panels, so the model and the switch cannot
    // disagree about the entry.
    parts.loginItemEnabled = [this] { return loginItem_->isEnabled(); };
    engine_ = std::make_unique<qt::EngineClient>(std::move(parts));
    // Closes the loop for the stream switch: the model asks for a restart and the process object
    // carries it out. This and the token handler use the other object, so both objects exist and
    // both handlers are set before the service is started.
    engine_->restartDaemon = [this] { daemon_->restart(); };
    daemon_->onStreamToken = [this](const std::string& token) { engine_->settings().setStreamAccessToken(token); };
    daemon_->start();
    // The service counts as up once it answers a settings request. The log goes into the message
    // because a failed start would otherwise leave no trace.
    ASSERT_TRUE(ui::waitFor([this] { return config().has_value(); }, 30000)) << serviceLog();

    // A notification section that is not the default, before the model
    // learns the service's settings.
    pb::NotificationConfig notifications;
    // Recovery off also serves as a marker: the model shows it only after it has taken over the
    // service's section. A model that sent its own defaults back would turn it on again, which the
    // first step checks.
    notifications.set_on_incident(true);
    notifications.set_on_recovery(false);
    ASSERT_TRUE(await<bool>([this, &notifications](auto done) {
      live::send(*probe_, cmd::UpdateNotifications{notifications}, std::move(done));
    }));
    engine_->connect();
    // Waits for everything the steps build on: the notification section from above, the retention
    // of 168 hours (7 days), sessions from the history and the access token. Starting earlier
    // would let a late answer overwrite what a step has just changed.
    ASSERT_TRUE(ui::waitFor([this] {
      return !engine_->settings().notifyOnRecovery() && engine_->settings().retentionHours() == 168 &&
             !engine_->live().sessions().empty() && !engine_->settings().streamAccessToken().isEmpty();
    }, 30000)) << serviceLog();
  }

  void TearDown() override {
    if (!daemon_) return;
    // Read before stop(), while the process object still knows its child.
    const qint64 pid = daemon_->childPid();
    // The model goes first, so that it does not see its service disappear. client_ dangles from
    // here on.
    engine_.reset();
    daemon_->stop();
    // Signal 0 sends nothing and only asks whether the process exists. main() deletes the home
    // folder afterwards, so the service should have let go of its files by then. Running out of
    // time here does not fail the test.
    ui::waitFor([pid] { return pid == 0 || ::kill(static_cast<pid_t>(pid), 0) != 0; }, 10000);
  }

  // Fetched anew on each call, never cached; empty when the fetch fails.
  std::optional<pb::Config> config() {
    return await<std::optional<pb::Config>>(
        [this](auto done) { live::fetchConfig(*probe_, std::move(done)); });
  }
  // Waits until the service's settings answer satisfies `check`.
  bool serviceHolds(const std::function<bool(const pb::Config&)>& check, int timeoutMs = 10000) {
    // A failed fetch counts as "not yet", so this also works while the service is busy or coming
    // back from a restart.
    return ui::waitFor([&] {
      auto c = config();
      return c && check(*c);
    }, timeoutMs);
  }
  std::string serviceLog() const {
    std::string out;
    for (const auto& l : serviceLines_) out += l + "\n";
    return out;
  }

  // The panel of `route` in a window of the popover's width, shown and active.
  std::unique_ptr<QWidget> show(const Route& route) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    AppServices services;
    services.loginItem = loginItem_.get();
    services.revealer = &revealer_;
    PanelContext context{*engine_, path_, services};
    layout->addWidget(buildPanel(route, context, 800, window.get()));
    // The stretch takes up the spare height, so the panel keeps its own height at the top and is
    // not pulled to the full 820.
    layout->addStretch(1);
    window->resize(324, 820);
    window->show();
    QApplication::setActiveWindow(window.get());
    // Qt gives keyboard focus only in an active window, and the typing steps check hasFocus().
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  // A look at the panel as it stands, kept under build/artifacts.
  void keepScreenshot(QWidget& window, const char* name) {
    auto* panel = window.findChild<SettingsSectionPanel*>();
    // A switch caught halfway would make the picture differ from run to run. If the wait runs out,
    // the picture is taken all the same.
    ui::waitFor([&] {
      for (ZRToggle* t : window.findChildren<ZRToggle*>())
        if (t->isAnimating()) return false;
      return true;
    });
    fs::create_directories(ZR_ARTIFACT_DIR);
    ui::render(*panel, panel->size(), 2).save(QString::fromStdString(std::string(ZR_ARTIFACT_DIR) + "/" + name + ".png"));
  }

  // Replaces the whole content: selectAll() makes the first key overwrite the old text, so "443"
  // typed after "70000" gives 443. An ASSERT that fails in here ends only this helper, not the
  // step that called it.
  void typeAndReturn(QLineEdit* field, const QString& text) {
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }

  fs::path home_, desktop_, autostart_;
  // Members are destroyed in reverse order, so the login item and the revealer outlive the engine,
  // whose callback reads the login item.
  std::unique_ptr<CountingLoginItem> loginItem_;
  RecordingRevealer revealer_;
  RouteStack path_;
  std::unique_ptr<live::DirectClient> probe_;
  std::unique_ptr<qt::DaemonProcess> daemon_;
  std::unique_ptr<qt::EngineClient> engine_;
  RecordingClient* client_ = nullptr;
  std::vector<std::string> serviceLines_;

 public:
  // The steps, one effect each.
  void notificationSoundSendsItsSectionOnce();
  void lossSliderSendsOnceWhenLetGoAndOnAGrooveClick();
  void testServerIsSentTrimmedOnReturn();
  void customPortOutsideTheRangeIsRefused();
  void retentionChoiceIsSentAtOnce();
  void streamSwitchRestartsTheServiceAndTheCopiedAddressAnswers();
  void exportShowsWhereTheArchiveWent();
  void clearHistoryEmptiesServiceAndModel();
  void launchAtLoginWritesTheAutostartEntryAndSpringsBack();
  void everyGeneralSwitchByTabAndSpace();
};

// Only the sound changes, but the command carries the whole notification section. The recovery
// switch that SetUp() turned off must therefore come through unchanged, in the command as well as
// at the service.
void SettingsAgainstTheService::notificationSoundSendsItsSectionOnce() {
  auto window = show(Route::settingsSection(Section::general));
  auto* sound = window->findChild<ZRToggle*>("notificationSound");
  ASSERT_TRUE(sound);
  ASSERT_FALSE(sound->isOn());
  const size_t before = client_->sentOf<cmd::UpdateNotifications>().size();
  QTest::mouseClick(sound, Qt::LeftButton);
  // The model changes at once, with no wait; only the service's answer needs polling.
  EXPECT_TRUE(engine_->settings().notificationSound());
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.notifications().sound(); }));
  auto n = config()->notifications();
  EXPECT_TRUE(n.on_incident());
  EXPECT_FALSE(n.on_recovery());
  auto sent = client_->sentOf<cmd::UpdateNotifications>();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_FALSE(sent.back().config.on_recovery());
}

// The model follows the knob while it is dragged, but the service hears only the final value.
// Sending on each move would give three commands here where one is wanted.
void SettingsAgainstTheService::lossSliderSendsOnceWhenLetGoAndOnAGrooveClick() {
  auto window = show(Route::settingsSection(Section::monitoring));
  auto* slider = window->findChild<SettingsSlider*>("lossSlider");
  ASSERT_TRUE(slider);
  ASSERT_EQ(slider->value(), 2);
  std::vector<double> written;
  // The slider is the context object, so the connection ends with the panel and does not reach
  // into later steps.
  QObject::connect(&engine_->settings(), &qt::ServiceSettings::lossThresholdPctChanged, slider,
                   [&] { written.push_back(engine_->settings().lossThresholdPct()); });
  const size_t before = client_->sentOf<cmd::UpdateMonitoring>().size();

  QTest::mousePress(slider, Qt::LeftButton, {}, slider->knobCentre());
  for (int p : {3, 4, 5}) QTest::mouseMove(slider, slider->pointFor(p));
  EXPECT_EQ(client_->sentOf<cmd::UpdateMonitoring>().size(), before) << "sent while held";
  // Released where the last move ended, so no fourth value is written: the drag from 2 gives 3, 4,
  // 5 and then one command with 5.
  QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->pointFor(5));
  EXPECT_EQ(written, (std::vector<double>{3, 4, 5}));
  auto sent = client_->sentOf<cmd::UpdateMonitoring>();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().config.loss_threshold_pct(), 5.0f);
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.monitoring().loss_threshold_pct() == 5.0f; }));

  // A click on the track, away from the knob: no drag to end, still sent.
  QTest::mouseClick(slider, Qt::LeftButton, {}, slider->pointFor(12));
  sent = client_->sentOf<cmd::UpdateMonitoring>();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent.back().config.loss_threshold_pct(), 12.0f);
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.monitoring().loss_threshold_pct() == 12.0f; }));
}

void SettingsAgainstTheService::testServerIsSentTrimmedOnReturn() {
  auto window = show(Route::settingsSection(Section::monitoring));
  auto* field = window->findChild<QLineEdit*>("testServer");
  ASSERT_TRUE(field);
  const size_t before = client_->sentOf<cmd::UpdateMonitoring>().size();
  field->setFocus();
  QTest::keyClicks(field, "  10.0.0.9 ");
  EXPECT_EQ(engine_->settings().primaryTargetHost(), QString()) << "applied while typing";
  EXPECT_EQ(client_->sentOf<cmd::UpdateMonitoring>().size(), before) << "sent while typing";
  QTest::keyClick(field, Qt::Key_Return);
  // Giving up the focus is the sign that the value was accepted; the port step relies on the
  // opposite for a refused one.
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(field->text(), QStringLiteral("  10.0.0.9 "));
  EXPECT_EQ(client_->sentOf<cmd::UpdateMonitoring>().size(), before + 1);
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.monitoring().primary_target() == "10.0.0.9"; }));
}

void SettingsAgainstTheService::customPortOutsideTheRangeIsRefused() {
  auto window = show(Route::settingsSection(Section::monitoring));
  auto* custom = window->findChild<ZRToggle*>("customServer");
  auto* group = window->findChild<QWidget*>("customServerGroup");
  ASSERT_TRUE(custom && group);
  EXPECT_FALSE(group->isVisible());
  QTest::mouseClick(custom, Qt::LeftButton);
  EXPECT_TRUE(group->isVisible());
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.custom_target().enabled(); }));
  typeAndReturn(window->findChild<QLineEdit*>("customName"), "Lab server");
  typeAndReturn(window->findChild<QLineEdit*>("customHost"), "203.0.113.3");
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.custom_target().host() == "203.0.113.3"; }));

  auto* port = window->findChild<QLineEdit*>("customPort");
  auto* hint = window->findChild<ClampedText*>("customPortHint");
  ASSERT_TRUE(port && hint);
  // Counted after the switch, name and host have sent their own commands, so the difference below
  // belongs to the port alone.
  const size_t before = client_->sentOf<cmd::UpdateCustomTarget>().size();
  // The highest port is 65535, so 70000 is refused: the hint appears, the model has no port, and
  // nothing is sent.
  typeAndReturn(port, "70000");
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(port->hasFocus()) << "a refused port keeps the field";
  EXPECT_EQ(engine_->settings().customTargetPort(), std::nullopt);
  EXPECT_EQ(client_->sentOf<cmd::UpdateCustomTarget>().size(), before) << "a refused port was sent";
  // 0 is what the message gives for a port that was never set.
  EXPECT_EQ(config()->custom_target().port(), 0u);

  typeAndReturn(port, "443");
  EXPECT_FALSE(hint->isVisible());
  EXPECT_FALSE(port->hasFocus());
  EXPECT_EQ(client_->sentOf<cmd::UpdateCustomTarget>().size(), before + 1);
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) {
    // The name is checked along with the port: the command carries the whole custom server, and
    // sending the port must not wipe what was entered before it.
    return c.custom_target().port() == 443u && c.custom_target().label() == "Lab server";
  }));
}

void SettingsAgainstTheService::retentionChoiceIsSentAtOnce() {
  auto window = show(Route::settingsSection(Section::logs));
  auto* retention = window->findChild<Picker*>("retention");
  ASSERT_TRUE(retention);
  EXPECT_EQ(retention->currentText(), QStringLiteral("7 days"));
  retention->setFocus();
  // One key press is already the choice, without Return. "48 hours" stands directly above "7 days"
  // in the list.
  QTest::keyClick(retention, Qt::Key_Up);
  EXPECT_EQ(retention->currentText(), QStringLiteral("48 hours"));
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.logs().retention_hours() == 48u; }));
  // Pressed only after the service has shown 48, so the first choice is known to have arrived by
  // itself. It also puts the retention back to 168.
  QTest::keyClick(retention, Qt::Key_Down);
  EXPECT_TRUE(serviceHolds([](const pb::Config& c) { return c.logs().retention_hours() == 168u; }));
  auto sent = client_->sentOf<cmd::UpdateLogs>();
  ASSERT_GE(sent.size(), 2u);
  // The last two commands are 48 and then 168. If a key press had sent its value twice, the one
  // before last would not be 48.
  EXPECT_EQ(sent[sent.size() - 2].config.retention_hours(), 48u);
  EXPECT_EQ(sent.back().config.retention_hours(), 168u);
  EXPECT_EQ(engine_->settings().retentionHours(), 168);
}

void SettingsAgainstTheService::streamSwitchRestartsTheServiceAndTheCopiedAddressAnswers() {
  // Set while the stream is off. The click below is then expected to put 8787 in its place, both
  // in the field and in the command.
  engine_->settings().setStreamPort(80);
  auto window = show(Route::settingsSection(Section::advanced));
  auto* stream = window->findChild<ZRToggle*>("streamEnabled");
  auto* port = window->findChild<QLineEdit*>("streamPort");
  auto* group = window->findChild<QWidget*>("streamGroup");
  ASSERT_TRUE(stream && port && group);
  EXPECT_FALSE(group->isVisible());
  const qint64 before = daemon_->childPid();

  QTest::mouseClick(stream, Qt::LeftButton);
  EXPECT_TRUE(group->isVisible());
  EXPECT_EQ(port->text(), QStringLiteral("8787"));
  auto sent = client_->sentOf<cmd::UpdateStream>();
  // Exactly one for the whole test so far: setting the port above sent nothing, and the click
  // sends the switch and the port together.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].config.enabled());
  EXPECT_EQ(sent[0].config.port(), 8787u);
  // The process id is 0 while no child runs, so only a new id that is not 0 means that the service
  // is back.
  EXPECT_TRUE(ui::waitFor([&] { return daemon_->childPid() != 0 && daemon_->childPid() != before; }, 30000))
      << "the service was not restarted\n" << serviceLog();
  const std::string token = engine_->settings().streamAccessToken().toStdString();
  std::optional<std::string> answer;
  EXPECT_TRUE(ui::waitFor([&] {
    answer = httpGet(8787, "/status.json?token=" + token);
    // rfind() with position 0 asks only whether the answer begins with this text. The new process
    // needs a while before it listens, and until then there is no answer at all.
    return answer && answer->rfind("HTTP/1.1 200", 0) == 0;
  }, 30000)) << (answer ? *answer : "no answer") << "\n" << serviceLog();
  EXPECT_NE(answer->find("\"verdict\""), std::string::npos);

  // The copy: exactly the shown address with the token; a check mark for 1.5 s.
  auto* section = window->findChild<settings::AdvancedSection*>();
  auto* copy = window->findChild<QWidget*>("copyStreamAddress");
  ASSERT_TRUE(section && copy);
  QElapsedTimer clock;
  // Started before the click, so the time measured cannot come out shorter than the time the check
  // mark was shown.
  clock.start();
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "http://127.0.0.1:8787/overlay?token=" + token);
  EXPECT_TRUE(section->copied());
  keepScreenshot(*window, "settings-advanced-live");
  // This picture and the screenshot above have to be taken while the mark is still up, so nothing
  // slow belongs between the click and here.
  QImage mark = ui::render(*copy, copy->size(), 2);
  EXPECT_GT(ui::countNear(mark, copy->rect(), color(present::Token::green), 40), 4);
  EXPECT_TRUE(ui::waitFor([&] { return !section->copied(); }, 10000));
  EXPECT_GE(clock.elapsed(), 1500);
}

void SettingsAgainstTheService::exportShowsWhereTheArchiveWent() {
  auto window = show(Route::settingsSection(Section::logs));
  auto* button = window->findChild<QPushButton*>("exportDiagnostics");
  auto* result = window->findChild<ClampedText*>("exportResult");
  ASSERT_TRUE(button && result);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), QStringLiteral("Exporting…"));
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);  // lands on a disabled button
  // Packing the archive can take a while, hence the long wait. ASSERT, because the path below is
  // read from this text.
  ASSERT_TRUE(ui::waitFor([&] { return result->isVisible(); }, 90000));
  const std::string line = result->text().toStdString();
  // The path, outside text inside our sentence, is isolated.
  const std::string prefix = "Saved to \u2068" + (desktop_ / "Korvanelle-diagnostics-").string();
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  ASSERT_TRUE(line.ends_with(".tar.gz\u2069")) << line;
  // Cuts the bare path out by bytes. Each isolate character takes three bytes in UTF-8, so the
  // path begins at byte 9 + 3 = 12 and is 15 bytes shorter than the line.
  const std::string archive = line.substr(std::string("Saved to \u2068").size(),
                                          line.size() - std::string("Saved to \u2068\u2069").size());
  // Exactly one entry: the archive was shown once, and the second click started no other export.
  EXPECT_EQ(revealer_.paths, std::vector<std::string>{archive});
  EXPECT_TRUE(button->isEnabled());
  keepScreenshot(*window, "settings-logs-saved");
  const std::string members = run("tar -tzf " + shellQuoted(archive));
  EXPECT_NE(members.find("diag-snapshot-"), std::string::npos) << members;
  EXPECT_NE(members.find(".sqlite"), std::string::npos) << members;
}

void SettingsAgainstTheService::clearHistoryEmptiesServiceAndModel() {
  // Both helpers ask the service directly, so an emptied model cannot hide a history that is still
  // stored.
  auto incidents = [this] {
    return await<std::optional<std::vector<Incident>>>(
        [this](auto done) { live::fetchIncidents(*probe_, 0, std::move(done)); });
  };
  auto sessions = [this] {
    return await<std::optional<std::vector<SessionSummary>>>(
        [this](auto done) { live::fetchSessions(*probe_, 0, std::move(done)); });
  };
  // There must be something to delete, or the empty lists at the end would prove nothing.
  // value_or() makes a failed fetch fail here too.
  ASSERT_FALSE(incidents().value_or(std::vector<Incident>{}).empty());
  ASSERT_FALSE(sessions().value_or(std::vector<SessionSummary>{}).empty());
  ASSERT_FALSE(engine_->live().sessions().empty());

  auto window = show(Route::settingsSection(Section::logs));
  auto* panel = window->findChild<SettingsSectionPanel*>();
  auto* clear = window->findChild<QPushButton*>("clearHistory");
  ASSERT_TRUE(panel && clear);
  settings::ClearHistoryConfirm* card = panel->clearConfirm();
  ASSERT_TRUE(card);

  // A click on the dimmed backdrop cancels and sends nothing.
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_TRUE(panel->clearConfirmShown());
  // The click waits until the card has faded in fully.
  ASSERT_TRUE(ui::waitFor([&] { return card->opacity() >= 1.0; }));
  // The card widget covers the backdrop as well, so a point near its corner lies outside the
  // dialog itself.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
  // The panel counts the card as closed at once, while the widget stays visible until it has faded
  // out; that is why the next line waits.
  EXPECT_FALSE(panel->clearConfirmShown());
  EXPECT_TRUE(ui::waitFor([&] { return !card->isVisible(); }));
  EXPECT_TRUE(client_->sentOf<cmd::ClearHistory>().empty());

  QTest::mouseClick(clear, Qt::LeftButton);
  ASSERT_TRUE(ui::waitFor([&] { return card->opacity() >= 1.0; }));
  QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(client_->sentOf<cmd::ClearHistory>().size(), 1u);
  // The model drops its incidents with the click itself, before the service can have answered. The
  // wait that follows covers the sessions and checks that the incidents do not come back.
  EXPECT_TRUE(engine_->live().incidents().empty());
  EXPECT_TRUE(ui::waitFor([&] { return engine_->live().sessions().empty() && engine_->live().incidents().empty(); }))
      << engine_->live().sessions().size() << " sessions in the model";
  auto left = incidents();
  auto kept = sessions();
  // A failed fetch is told apart from an empty list and does not pass as a cleared history.
  EXPECT_TRUE(left && left->empty()) << (left ? left->size() : 0) << " incidents at the service";
  EXPECT_TRUE(kept && kept->empty()) << (kept ? kept->size() : 0) << " sessions at the service";
}

void SettingsAgainstTheService::launchAtLoginWritesTheAutostartEntryAndSpringsBack() {
  const fs::path entry = autostart_ / "Korvanelle.desktop";
  auto window = show(Route::settingsSection(Section::general));
  auto* toggle = window->findChild<ZRToggle*>("launchAtLogin");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isOn());
  const size_t generalBefore = client_->sentOf<cmd::UpdateGeneral>().size();

  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(toggle->isOn());
  EXPECT_TRUE(fs::exists(entry));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(loginItem_->calls, 2);

  // A folder the entry cannot be written to (root ignores file modes, so a
  // read-only mount, private to the lab's mount namespace).
  const std::string dir = shellQuoted(autostart_);
  // Binding the folder onto itself makes it a mount of its own, which can be made read-only
  // without touching the rest of the file system. The folder must exist, and the first click above
  // has created it.
  ASSERT_EQ(lab::sh("mount --bind " + dir + " " + dir + " && mount -o remount,bind,ro " + dir), 0);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(toggle->isOn()) << "the switch did not spring back";
  EXPECT_EQ(loginItem_->calls, 3) << "one click, one platform call";
  EXPECT_FALSE(fs::exists(entry));
  // Needed before the next step, which flips the same switch and expects the entry to appear.
  lab::sh("umount " + dir);
  EXPECT_EQ(client_->sentOf<cmd::UpdateGeneral>().size(), generalBefore) << "the login item went to the service";
}

// A keyboard alone: Tab reaches every switch of General, Space flips it,
// and each lands where it lives (the service, the preferences, the
// autostart entry).
void SettingsAgainstTheService::everyGeneralSwitchByTabAndSpace() {
  const fs::path entry = autostart_ / "Korvanelle.desktop";
  auto window = show(Route::settingsSection(Section::general));
  // The earlier steps have changed some of these values, the sound for one, so each switch is
  // compared with its state now and not with a fixed value.
  const auto before = config();
  ASSERT_TRUE(before);
  const bool hotkey = engine_->prefs().overlayHotkeyEnabled();
  const bool login = fs::exists(entry);
  // From wherever the window put the focus, once round.
  std::vector<std::string> flipped;
  // The limit only keeps the loop finite if the focus never comes round to a switch seen before.
  for (int i = 0; i < 40; ++i) {
    if (auto* toggle = qobject_cast<ZRToggle*>(QApplication::focusWidget())) {
      const std::string name = toggle->objectName().toStdString();
      // Meeting a switch again means the round is complete. This is checked before Space is
      // pressed, as a second flip would undo the first.
      if (std::find(flipped.begin(), flipped.end(), name) != flipped.end()) break;
      const bool was = toggle->isOn();
      QTest::keyClick(toggle, Qt::Key_Space);
      EXPECT_NE(toggle->isOn(), was) << name;
      flipped.push_back(name);
    }
    // With nothing focused there is no widget to take the key, so the window gets it.
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(from, Qt::Key_Tab);
  }
  // Sorted so that the comparison says which switches were reached, each once, and not in what
  // order.
  std::sort(flipped.begin(), flipped.end());
  EXPECT_EQ(flipped, (std::vector<std::string>{"launchAtLogin", "notificationSound",
                                               "notifyOnIncident", "notifyOnRecovery",
                                               "overlayHotkey", "startMonitoring"}));
  EXPECT_NE(fs::exists(entry), login);
  EXPECT_NE(engine_->prefs().overlayHotkeyEnabled(), hotkey);
  // Four of the six switches live at the service; the entry and the hotkey preference were checked
  // above.
  EXPECT_TRUE(serviceHolds([&](const pb::Config& c) {
    return c.general().start_monitoring_on_launch() != before->general().start_monitoring_on_launch() &&
           c.notifications().on_incident() != before->notifications().on_incident() &&
           c.notifications().on_recovery() != before->notifications().on_recovery() &&
           c.notifications().sound() != before->notifications().sound();
  })) << serviceLog();
}

// One test for all the steps, since they share one service and one model and their order counts.
// The sound step needs recovery still off, the export needs the history that the next step
// deletes, and the keyboard step comes last because it flips every switch of General.
TEST_F(SettingsAgainstTheService, EveryControlReachesTheServiceOnceWithItsValue) {
  struct Step {
    const char* name;
    // The steps are public because the class made by TEST_F derives from the fixture and may not
    // take the address of a protected member through the base class name.
    void (SettingsAgainstTheService::*run)();
  };
  const Step steps[] = {
      {"notification sound", &SettingsAgainstTheService::notificationSoundSendsItsSectionOnce},
      {"loss slider", &SettingsAgainstTheService::lossSliderSendsOnceWhenLetGoAndOnAGrooveClick},
      {"test server", &SettingsAgainstTheService::testServerIsSentTrimmedOnReturn},
      {"custom port", &SettingsAgainstTheService::customPortOutsideTheRangeIsRefused},
      {"retention", &SettingsAgainstTheService::retentionChoiceIsSentAtOnce},
      {"stream and copy", &SettingsAgainstTheService::streamSwitchRestartsTheServiceAndTheCopiedAddressAnswers},
      {"export", &SettingsAgainstTheService::exportShowsWhereTheArchiveWent},
      {"clear history", &SettingsAgainstTheService::clearHistoryEmptiesServiceAndModel},
      {"launch at login", &SettingsAgainstTheService::launchAtLoginWritesTheAutostartEntryAndSpringsBack},
      {"every switch by keyboard", &SettingsAgainstTheService::everyGeneralSwitchByTabAndSpace},
  };
  for (const Step& step : steps) {
    // Puts the step's name into each failure message. A failed ASSERT leaves only its own step;
    // the loop goes on with the next one.
    SCOPED_TRACE(step.name);
    (this->*step.run)();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Copied before InitGoogleTest(), which takes its own flags out of argv. The run inside the lab
  // needs them too, for example a test filter.
  std::vector<std::string> original(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (!lab::enterLab(original)) return 1;
  const std::string home = lab::privateHome();
  // An already chosen platform is kept, so the test can also be watched on a real screen. It has
  // to be set before QApplication is made, which reads it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int rc = 0;
  {
    QApplication app(argc, argv);
    app::gui::applyApplicationFont(app);
    // The inner block destroys the application before the home folder is deleted, so nothing of Qt
    // still uses files in it.
    rc = RUN_ALL_TESTS();
  }
  // An empty name means there is no private home, and nothing is deleted.
  if (!home.empty()) fs::remove_all(home);
  return rc;
}
