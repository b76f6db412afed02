// korvanelle-panel-shots: a test tool that shows one popover route under its
// header, at the popover's width, against the running service (the socket
// in the support folder of $HOME), for the labs and for looking at by hand.
// It never starts the service: run it where a lab's service already runs.
//
//   korvanelle-panel-shots ROUTE [options]
//
//   ROUTE                 "report", "preflight", ... (as --open-route takes)
//   --window HOURS        report: choose this window once the first report is in
//   --run                 preflight: start the check once the status has a latency
//   --shot-at P FILE      preflight: a screenshot when the check's progress reaches P
//   --shot FILE           a screenshot when the panel is settled: the report of
//                         the chosen window has arrived, or the check has ended
//   --timeout S           give up after S seconds (default 60); exit status 3
//
// With a --shot it exits after the last screenshot and prints what the
// panel shows, one "key: value" line each, for a lab to check; without one
// it stays open until closed. Screenshots are the window drawn by itself,
// at twice the pixel density, so they work on the offscreen platform.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/present/popover/route.h"
#include "gui/components/clamped_text.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/stat_tile.h"
#include "gui/navigation/panel_header.h"
#include "gui/navigation/route_stack.h"
#include "gui/readiness/preflight_panel.h"
#include "gui/report/network_row.h"
#include "gui/report/report_panel.h"
#include "gui/report/trend_bars.h"
#include "gui/shell/panel_factory.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "main/wiring/system_parts.h"
#include "qt/live/engine_client.h"
#include "qt/readiness/engine_parts.h"
#include "qt/readiness/readiness_check.h"
#include "tool_usage.h"

namespace {

using namespace app;
using namespace app::gui;

constexpr int kWidth = 324;
constexpr int kPanelHeight = 575;

struct Options {
  std::string route;
  std::optional<uint32_t> window;
  bool run = false;
  std::optional<double> shotAt;
  QString shotAtFile;
  QString shotFile;
  int timeoutS = 60;
};

constexpr const char kUsage[] =
    "usage: korvanelle-panel-shots ROUTE [options]\n"
    "One popover route under its header against the running service (never started\n"
    "here: run it where a lab's service runs).\n"
    "  ROUTE             \"report\", \"preflight\", ... (as --open-route takes)\n"
    "  --window HOURS    report: choose this window once the first report is in\n"
    "  --run             preflight: start the check once the status has a latency\n"
    "  --shot-at P FILE  preflight: a screenshot when the check's progress reaches P\n"
    "  --shot FILE       a screenshot when the panel is settled\n"
    "  --timeout S       give up after S seconds (default 60); exit status 3\n";

[[noreturn]] void usage(const std::string& why) {
  tool::refuse("korvanelle-panel-shots", kUsage, why);
}

// A number, or the usage and exit 2.
template <typename T>
T number(const std::string& text, T (*convert)(const std::string&, size_t*, int)) {
  try {
    size_t used = 0;
    const T v = convert(text, &used, 10);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  usage("not a number: " + text);
}

double decimal(const std::string& text) {
  try {
    size_t used = 0;
    const double v = std::stod(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  usage("not a number: " + text);
}

Options parse(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--window") {
      o.window = static_cast<uint32_t>(number<unsigned long>(next(), std::stoul));
    } else if (a == "--run") {
      o.run = true;
    } else if (a == "--shot-at") {
      o.shotAt = decimal(next());
      o.shotAtFile = QString::fromStdString(next());
    } else if (a == "--shot") {
      o.shotFile = QString::fromStdString(next());
    } else if (a == "--timeout") {
      o.timeoutS = number<int>(next(), std::stoi);
    } else if (!a.empty() && a[0] != '-' && o.route.empty()) {
      o.route = a;
    } else {
      usage("unknown argument " + a);
    }
  }
  if (o.route.empty()) usage("no route");
  if (!present::popover::parseRoute(o.route)) usage("not a route: " + o.route);
  return o;
}

class Divider : public QWidget {
 public:
  Divider() { setFixedHeight(1); }
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), color(present::Token::fill06));
  }
};

bool shoot(QWidget& window, const QString& file) {
  // The panel measures itself in posted events; then the window follows.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  window.adjustSize();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(QColor(28, 28, 32));
  window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const bool ok = image.save(file);
  std::printf("screenshot: %s%s\n", qPrintable(file), ok ? "" : " (could not write)");
  std::fflush(stdout);
  return ok;
}

void describe(const ReportPanel& panel) {
  const auto& p = panel.parts();
  std::printf("window: %u\n", panel.windowHours());
  std::printf("body: %s\n", panel.body() == present::report::Body::report    ? "report"
                            : panel.body() == present::report::Body::loading ? "loading"
                                                                             : "unavailable");
  if (panel.body() != present::report::Body::report) return;
  std::printf("uptime: %s\n", qPrintable(p.uptime->text()));
  std::printf("sentence: %s\n", qPrintable(p.sentence->text()));
  std::printf("incidents: %s\n", qPrintable(p.tiles[0]->value()));
  std::printf("covered: %s\n", p.coveredBox->isVisible() ? qPrintable(p.covered->text()) : "");
  std::printf("bars: %zu\n", p.trendSection->isVisible() ? p.trend->bars().size() : size_t{0});
  for (NetworkRow* row : panel.networkRows())
    std::printf("network: %s\n", qPrintable(row->name()->text()));
}

void describe(const PreflightPanel& panel) {
  const auto& p = panel.parts();
  std::printf("title: %s\n", qPrintable(p.title->text()));
  if (p.tilesRow->isVisible()) {
    for (auto* tile : p.tiles)
      std::printf("tile %s: %s\n", qPrintable(tile->label()), qPrintable(tile->value()));
    std::printf("recommendation: %s\n", qPrintable(p.recommendation->text()));
    std::printf("sampling note: %s\n", p.samplingNoteBox->isVisible() ? "shown" : "none");
  }
  if (p.errorBox->isVisible()) std::printf("error: %s\n", qPrintable(p.error->text()));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const auto route = present::popover::parseRoute(options.route);
  QApplication app(argc, argv);
  applyApplicationFont(app);
  app.setQuitOnLastWindowClosed(true);

  qt::EngineClient engine(wiring::systemEngineParts());
  qt::ReadinessCheck check(qt::readinessPartsFor(&engine));
  RouteStack path;
  path.push(*route);
  PanelContext context{engine, path, AppServices{}};
  context.services.readiness = &check;
  engine.connect();

  QWidget window;
  window.setWindowTitle(QStringLiteral("Korvanelle — ") + options.route.c_str());
  window.setFixedWidth(kWidth);
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(28, 28, 32));
  window.setPalette(palette);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new PanelHeader(&window);
  header->setTitle(
      QString::fromStdString(present::popover::title(*route, engine.settings().retentionHours())));
  layout->addWidget(header);
  layout->addWidget(new Divider);

  QWidget* panel = nullptr;
  auto build = [&] {
    panel = buildPanel(*route, context, kPanelHeight, &window);
    layout->addWidget(panel);
  };
  QObject::connect(header, &PanelHeader::backClicked, &app, &QApplication::quit);

  const bool shooting = !options.shotFile.isEmpty() || options.shotAt.has_value();
  if (shooting) window.setAttribute(Qt::WA_DontShowOnScreen);

  int exitCode = 0;
  QTimer::singleShot(options.timeoutS * 1000, &app, [&] {
    std::fprintf(stderr, "korvanelle-panel-shots: timed out\n");
    exitCode = 3;
    app.quit();
  });

  // The panel is built once the link is up, as the popover would be opened.
  bool chose = false, started = false, shotAtTaken = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    if (!panel) {
      if (engine.live().link() != link::ConnectionLink::connected) return;
      build();
      window.show();
      return;
    }
    if (auto* report = qobject_cast<ReportPanel*>(panel)) {
      if (report->loader().loading()) return;
      if (options.window && !chose) {
        chose = true;
        report->chooseWindow(*options.window);
        return;
      }
      if (!shooting) return;
      describe(*report);
      if (!options.shotFile.isEmpty() && !shoot(window, options.shotFile)) exitCode = 1;
      app.quit();
    } else if (auto* preflight = qobject_cast<PreflightPanel*>(panel)) {
      if (options.run && !started) {
        if (!engine.live().status().metrics.latencyMs) return;  // the service measures
        started = check.run();
        if (!started) {
          std::fprintf(stderr, "korvanelle-panel-shots: the check did not start\n");
          exitCode = 1;
          app.quit();
        }
        return;
      }
      if (options.shotAt && !shotAtTaken && check.running() &&
          check.progress() >= *options.shotAt) {
        shotAtTaken = true;
        if (!shoot(window, options.shotAtFile)) exitCode = 1;
      }
      if (!shooting || check.running()) return;
      if (options.shotAt && !shotAtTaken) return;
      describe(*preflight);
      if (!options.shotFile.isEmpty() && !shoot(window, options.shotFile)) exitCode = 1;
      app.quit();
    } else if (shooting) {
      if (!options.shotFile.isEmpty() && !shoot(window, options.shotFile)) exitCode = 1;
      app.quit();
    }
  });
  poll.start();
  app.exec();
  std::fflush(stdout);
  return exitCode;
}
