// Renders the settings list and its six sections as the popover shows them
// (header, divider, panel; 324 px wide, twice the pixel density), plus the
// states worth a look: the custom server with a refused port, the stream
// overlay on with its address copied, an export's result line and the
// clear-history confirmation. Offscreen, from a model that talks to no
// service. Usage: korvanelle-settings-render [OUTPUT-DIR]
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

#include <QAbstractItemView>
#include "core/desktop/login_item.h"
#include "core/present/popover/route.h"
#include "gui/components/zr_toggle.h"
#include "gui/navigation/panel_header.h"
#include "gui/navigation/route_stack.h"
#include "gui/settings/advanced_section.h"
#include "gui/settings/clear_history_confirm.h"
#include "gui/settings/picker.h"
#include "gui/settings/section_panel.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/engine_client.h"
#include "tools/output_folder.h"

namespace {

using namespace app;
using namespace app::gui;
using present::popover::Route;
using present::settings::Section;

constexpr int kWidth = 324;
constexpr int kMaxHeight = 560;

struct StaticLoginItem final : desktop::LoginItem {
  bool on = true;
  bool isEnabled() const override { return on; }
  bool setEnabled(bool wanted) override { return on = wanted; }
};

class Divider : public QWidget {
 public:
  Divider() { setFixedHeight(1); }
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), color(present::Token::fill06));
  }
};

// Header, divider and the route's panel, as the popover stacks them.
QWidget* pushed(const Route& route, PanelContext& context, qt::EngineClient& engine,
                int maxHeight = kMaxHeight) {
  auto* host = new QWidget;
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new PanelHeader(host);
  header->setTitle(
      QString::fromStdString(present::popover::title(route, engine.settings().retentionHours())));
  column->addWidget(header);
  column->addWidget(new Divider);
  column->addWidget(buildPanel(route, context, maxHeight, host));
  column->addStretch(1);
  return host;
}

class Renderer {
 public:
  explicit Renderer(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }
  bool failed = false;

  void save(const QString& name, QWidget* host, const std::function<void(QWidget*)>& prepare = {}) {
    testing::settle(*host, QSize(kWidth, 1100));
    if (prepare) prepare(host);
    testing::settle(*host, QSize(kWidth, 1100));
    const int height = host->layout()->sizeHint().height();
    QImage image = testing::render(*host, QSize(kWidth, height), 2);
    const QString path = dir_ + "/" + name + ".png";
    if (image.save(path)) {
      std::printf("%s\n", qPrintable(path));
    } else {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      failed = true;
    }
    delete host;
  }

 private:
  QString dir_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: korvanelle-settings-render [OUTPUT-DIR]\n"
      "Renders the settings list and its sections as the popover shows them to PNGs,\n"
      "offscreen, in OUTPUT-DIR (default: the build tree's settings-render folder).\n";
  const QString outDir = QString::fromStdString(app::tools::outputFolder(
      argc, argv, "korvanelle-settings-render", kUsage, SETTINGS_RENDER_DIR));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  applyApplicationFont(app);
  // The application's icon, as the application sets it (About shows it).
  QApplication::setWindowIcon(QIcon(QStringLiteral(APP_ICON_PATH)));
  Renderer out(outDir);

  qt::EngineClientParts parts;
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.loginItemEnabled = [] { return true; };
  qt::EngineClient engine(std::move(parts));
  engine.settings().setStreamAccessToken("3f9c2a7b1e5d4c8a9b0e1f2a3b4c5d6e7f8091a2b3c4d5e6");
  StaticLoginItem loginItem;
  RouteStack path;
  AppServices services;
  services.loginItem = &loginItem;
  PanelContext context{engine, path, services};

  out.save("settings-list", pushed(Route::settingsList(), context, engine));
  for (Section s : present::settings::kAllSections) {
    out.save("settings-" + QString::fromUtf8(present::settings::title(s).data()).toLower(),
             pushed(Route::settingsSection(s), context, engine));
  }

  // Monitoring with the custom server on and a refused port.
  engine.settings().setCustomTargetEnabled(true);
  engine.settings().setCustomTargetLabel("Work VPN");
  engine.settings().setCustomTargetHost("10.8.0.1");
  // Taller than the popover allows, to show the whole section.
  out.save("settings-monitoring-custom",
           pushed(Route::settingsSection(Section::monitoring), context, engine, 1000),
           [](QWidget* host) {
             auto* port = host->findChild<QLineEdit*>("customPort");
             port->setText("70000");
             emit port->editingFinished();
           });

  // Advanced with the stream overlay on, just copied.
  engine.settings().setStreamEnabled(true);
  out.save("settings-advanced-stream",
           pushed(Route::settingsSection(Section::advanced), context, engine), [](QWidget* host) {
             host->findChild<settings::AdvancedSection*>()->copyStreamOverlayURL();
           });

  // Logs: the export's result line (no service here: the failure), then the
  // confirmation card.
  out.save(
      "settings-logs-result", pushed(Route::settingsSection(Section::logs), context, engine),
      [](QWidget* host) {
        QTest::mouseClick(host->findChild<QWidget*>("exportDiagnostics"), Qt::LeftButton);
        testing::waitFor([host] { return host->findChild<QWidget*>("exportResult")->isVisible(); });
      });
  out.save("settings-logs-confirm", pushed(Route::settingsSection(Section::logs), context, engine),
           [](QWidget* host) {
             auto* panel = host->findChild<SettingsSectionPanel*>();
             QTest::mouseClick(panel->findChild<QWidget*>("clearHistory"), Qt::LeftButton);
             testing::waitFor([panel] { return panel->clearConfirm()->opacity() >= 1.0; });
           });
  // The retention picker's list, open.
  {
    std::unique_ptr<QWidget> host(pushed(Route::settingsSection(Section::logs), context, engine));
    testing::settle(*host, QSize(kWidth, 800));
    auto* picker = host->findChild<Picker*>("retention");
    picker->showPopup();
    QApplication::processEvents();
    QWidget* list = picker->view()->window();
    QImage image = list->grab().toImage();
    const QString path = outDir + "/settings-picker-open.png";
    if (image.save(path)) std::printf("%s\n", qPrintable(path));
    picker->hidePopup();
  }
  return out.failed ? 1 : 0;
}
