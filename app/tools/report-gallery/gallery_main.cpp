// The report and readiness gallery: the Network Report and Session
// Preflight panels in their main states, each under its popover header at
// the popover's width, rendered offscreen at twice the pixel density.
// Usage: korvanelle-report-gallery [OUTPUT-DIR]
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "gui/components/panel_scroll.h"
#include "gui/navigation/panel_header.h"
#include "gui/readiness/preflight_panel.h"
#include "gui/report/report_panel.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/fixture/fixture_model.h"
#include "qt/format/qt_time_text.h"
#include "qt/live/engine_client.h"
#include "qt/readiness/readiness_check.h"
#include "qt/readiness/testing/fake_parts.h"
#include "tools/output_folder.h"

namespace {

using namespace app;
using namespace app::gui;
using namespace std::chrono_literals;
using present::Token;

// In logical pixels: a picture is 324 × 2 = 648 device pixels wide, while layout and height are
// worked out before that scaling.
constexpr int kPopoverWidth = 324;
// A pushed panel's height under a short Now panel (405 − 44 − 1).
constexpr int kPushedHeight = 360;
constexpr qreal kDpr = 2;
// Flooring 1,700,000,000,000 to a multiple of this drops a remainder of 800,000 and gives
// 1,699,999,200,000, so start times counted back from kNow in whole hours fall exactly on the
// hour.
constexpr uint64_t kHourMs = 3'600'000;
// Tue 2023-11-14 22:00 UTC.
constexpr uint64_t kNow = 1'700'000'000'000 - 1'700'000'000'000 % kHourMs;

// Rounds to the nearest float and widens back, so a literal such as 99.46 carries only the
// precision of a value that has been through a float.
double f32(double v) { return static_cast<float>(v); }

class Divider : public QWidget {
 public:
  Divider() { setFixedHeight(1); }
  // The painter is a temporary that ends with this statement, before the paint event returns, as
  // Qt requires.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color(Token::fill06)); }
};

// The popover's pushed view: header, divider, panel.
QWidget* framed(const QString& title, QWidget* panel, int maxHeight) {
  auto* frame = new QWidget;
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new PanelHeader;
  header->setTitle(title);
  layout->addWidget(header);
  layout->addWidget(new Divider);
  layout->addWidget(panel);
  PanelScroll::setPanelMaxHeight(frame, maxHeight);
  frame->setFixedWidth(kPopoverWidth);
  return frame;
}

// Settles the frame before asking for heights, because hints read before the layout has run can be
// stale. Only direct children are visited, so a nested widget is not counted again beside its
// parent. A child with a PanelScroll below it contributes that scroll's panelHeight() in place of
// its own size hint.
int frameHeight(QWidget* frame) {
  testing::settle(*frame);
  int height = 0;
  for (auto* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (auto* scroll = child->findChild<PanelScroll*>()) {
      height += scroll->panelHeight();
    } else {
      height += child->sizeHint().height();
    }
  }
  return height;
}

// ---- report fixtures ----

std::vector<NetworkReport::HourPoint> week(size_t count) {
  std::vector<NetworkReport::HourPoint> points;
  uint64_t x = 12345;
  for (size_t i = 0; i < count; ++i) {
    // Unsigned overflow wraps by definition, so this generator is well defined; the next line
    // takes its higher bits and reduces them to 0.000 to 0.999.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const double noise = static_cast<double>((x >> 33) % 1000) / 1000.0;
    const uint64_t start = kNow - (count - i) * kHourMs;
    // Whole hours since the epoch modulo 24 give the UTC hour, matching the UTC formatter in
    // Gallery. The curve below is 1 at 20:00 and about 0.53 at 22:00, which adds 22 and about 11.6
    // to the latency.
    const double hourOfDay = static_cast<double>((start / kHourMs) % 24);
    // Evenings are busier.
    const double evening = std::exp(-std::pow((hourOfDay - 20) / 2.5, 2));
    double latency = 18 + 6 * noise + 22 * evening;
    double loss = 0.1 * noise;
    // Counted from the end, so a week has its bad hours at 138, 137 and 67. For shorter series the
    // unsigned subtraction wraps to a huge number that i never reaches: 48 points keep only 18 and
    // 17, and 24 points have none.
    if (i == count - 30 || i == count - 31 || i == count - 101) {
      latency += 45;
      loss = 3.4 + noise;
    }
    points.push_back({start, f32(latency), f32(loss)});
  }
  return points;
}

NetworkReport weekReport() {
  NetworkReport r;
  r.toTs = kNow;
  r.fromTs = kNow - 168 * kHourMs;
  r.uptimePct = f32(99.46);
  r.incidentCount = 3;
  r.incidentMinutes = 54;
  r.avgLatencyMs = f32(24.8);
  // The same hour as point count - 30 in week(), so the named worst hour is one of the raised
  // points in the trend.
  r.worstHourStartTs = kNow - 30 * kHourMs;
  r.worstHourLossPct = f32(4.2);
  r.networks = {{"Home Fibre 5G", NetworkContextInfo::Kind::wifi, 540000, f32(26.3), 0.2, 3},
                {"enp3s0", NetworkContextInfo::Kind::ethernet, 120000, f32(11.9), 0, 0},
                {"", NetworkContextInfo::Kind::other, 4000, f32(61.2), 0, 0}};
  r.trend = week(168);
  return r;
}

// Only two hours of data, shown with the 168-hour window chosen, so the span covered is much
// shorter than the one asked for.
NetworkReport coveredReport() {
  NetworkReport r;
  r.toTs = kNow;
  r.fromTs = kNow - 2 * kHourMs;
  r.uptimePct = f32(96.1);
  r.incidentCount = 1;
  r.incidentMinutes = 4;
  r.avgLatencyMs = f32(19.4);
  r.worstHourStartTs = kNow - 1 * kHourMs;
  r.worstHourLossPct = f32(2.6);
  r.networks = {{"Lab bench", NetworkContextInfo::Kind::ethernet, 36000, f32(19.4), 1.1, 1}};
  r.trend = {{kNow - 2 * kHourMs, f32(18.2), 0}, {kNow - kHourMs, f32(20.9), f32(2.6)}};
  return r;
}

NetworkReport quietReport() {
  NetworkReport r;
  r.toTs = kNow;
  r.fromTs = kNow - 24 * kHourMs;
  r.uptimePct = 100;
  r.avgLatencyMs = f32(14.2);
  r.networks = {{"Home Fibre 5G", NetworkContextInfo::Kind::wifi, 400000, f32(14.2), 0, 0}};
  r.trend = week(24);
  // week() gives each point a little random loss; clearing it keeps the trend in line with 100 %
  // uptime.
  for (auto& p : r.trend) p.avgLossPct = 0;
  return r;
}

NetworkReport roughReport() {
  // Starts from the week and replaces what differs. The worst hour's start is kept, since 30 hours
  // back still lies inside the 48-hour window.
  NetworkReport r = weekReport();
  r.fromTs = kNow - 48 * kHourMs;
  r.uptimePct = f32(91.24);
  r.incidentCount = 14;
  r.incidentMinutes = 252;
  r.avgLatencyMs = f32(57.3);
  r.worstHourLossPct = f32(18.7);
  r.trend = week(48);
  // Raises points 0, 5, … 45, ten in all. The bad hours at 17 and 18 are not multiples of five and
  // keep their own loss.
  for (size_t i = 0; i < r.trend.size(); i += 5) r.trend[i].avgLossPct = f32(6.5);
  r.networks = {{"Cafe Guest <free>", NetworkContextInfo::Kind::wifi, 90000, f32(88.1), 4.2, 11},
                {"Phone hotspot with a rather long name that will not fit",
                 NetworkContextInfo::Kind::wifi, 20000, f32(71.0), 1.0, 3}};
  return r;
}

// Two hours in which nothing answered for the last one: no average
// latency for it, for a network seen only then, nor for the window.
NetworkReport silentReport() {
  NetworkReport r = coveredReport();
  r.incidentMinutes = 60;
  r.uptimePct = f32(50.0);
  r.worstHourLossPct = 100;
  r.trend = {{kNow - 2 * kHourMs, f32(24.6), 0}, {kNow - kHourMs, 0, 100}};
  r.networks.push_back({"Cafe Guest", NetworkContextInfo::Kind::wifi, 18000, 0, 100, 1});
  return r;
}

NetworkReport nothingAnsweredReport() {
  NetworkReport r = silentReport();
  r.avgLatencyMs = 0;
  r.trend = {{kNow - kHourMs, 0, 100}};
  r.networks = {{"Cafe Guest", NetworkContextInfo::Kind::wifi, 18000, 0, 100, 1}};
  return r;
}

// ---- readiness rig ----

struct CheckSetup {
  readiness::Sampling sampling = readiness::Sampling::echoes;
  double idle = 20, loaded = 70;
  uint64_t bytes = 24'000'000;
  bool holdDownloads = false;
  int64_t controlsUp = 2;
  // The short default lets a full check finish quickly; cases that must be caught in the middle of
  // a run set a longer one.
  std::chrono::milliseconds tick = 1ms;
};

// A live model over an empty fixture: no service, no network, a status
// that only the gallery changes (pause).
std::unique_ptr<qt::FixtureModel> quietModel() {
  auto fixture = std::make_unique<qt::FixtureModel>(fixture::Timeline{});
  fixture->advanceTo(0);
  return fixture;
}

// The check keeps a raw pointer to the engine, so the model must outlive it. The setup is copied
// into the factory, which may run after the caller's copy has gone.
std::unique_ptr<qt::ReadinessCheck> makeCheck(const CheckSetup& s, qt::EngineClient& engine) {
  qt::ReadinessParts parts;
  parts.tick = s.tick;
  parts.makeSampleSource = [s] {
    return std::make_unique<qt::testing::FakeSampleSource>(s.sampling, s.idle, s.loaded);
  };
  auto downloader = std::make_unique<qt::testing::FakeDownloader>();
  downloader->bytes = s.bytes;
  downloader->hold = s.holdDownloads;
  parts.downloader = std::move(downloader);
  // Reads the paused flag afresh on each call, which is how a pause made during a run reaches the
  // check.
  parts.live = [model = &engine, up = s.controlsUp] {
    return readiness::LiveFacts{model->live().status().monitoringPaused, up, 2};
  };
  return std::make_unique<qt::ReadinessCheck>(std::move(parts));
}

// Each case builds a panel, frames it, measures it and paints it to a PNG. A failure is counted
// and the remaining cases still run; main turns the count into the exit status.
struct Gallery {
  QDir dir;
  // A fixed locale and zone keep the printed times independent of the machine.
  qt::QtTimeText utc{QLocale(QStringLiteral("en_US")), QTimeZone::utc()};
  int written = 0;
  int failed = 0;

  QImage paint(QWidget& frame, int height) {
    QImage image(QSize(kPopoverWidth, height) * kDpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kDpr);
    image.fill(testing::popoverBackground());
    // Leaving out DrawWindowBackground keeps the frame from painting its own background over the
    // popover colour filled in above.
    frame.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }

  void write(const QString& name, const QImage& image) {
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (image.save(path)) {
      ++written;
      std::printf("%s\n", qPrintable(path));
    } else {
      ++failed;
      std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
  }

  // The frame at its natural height (or the pushed height, when scrolling).
  void save(const QString& name, QWidget* frame) {
    // Takes ownership, so the frame and its panel are deleted on return, while the check and model
    // held by preflight() still exist.
    std::unique_ptr<QWidget> owner(frame);
    const int height = frameHeight(frame);
    frame->resize(kPopoverWidth, height);
    testing::settle(*frame);
    write(name, paint(*frame, height));
  }

  // The outer optional says whether the fetch answers at all, the inner one whether it has a
  // report. Empty outside never calls done and leaves the panel loading; an empty inner value
  // answers without a report. The answer comes synchronously and is the same whatever window is
  // asked for.
  void report(const QString& name, std::optional<std::optional<NetworkReport>> answer,
              uint32_t window = 24, int maxHeight = 2000) {
    auto fetch = [answer](uint32_t, QObject*,
                          std::function<void(std::optional<NetworkReport>)> done) {
      if (answer) done(*answer);
    };
    auto* panel = new ReportPanel(fetch);
    panel->setTimeText(&utc);
    if (window != 24) panel->chooseWindow(window);
    save(name, framed(QStringLiteral("Network Report"), panel, maxHeight));
  }

  void reports() {
    report("report-loading", std::nullopt);
    report("report-unavailable", std::optional<NetworkReport>{});
    report("report-week", weekReport(), 168);
    report("report-week-scrolls", weekReport(), 168, kPushedHeight);
    report("report-covered-span", coveredReport(), 168);
    report("report-quiet-day", quietReport(), 24);
    report("report-rough-48h", roughReport(), 48);
    report("report-silent-hour", silentReport(), 168);
    report("report-nothing-answered", nothingAnsweredReport(), 168);
  }

  // The order of locals matters: the check refers to the model and the panel to both, so the model
  // is made first and destroyed last. midRun is called once the check has started and before the
  // wait that lets events through.
  void preflight(const QString& name, const CheckSetup& setup, bool run = true, bool paused = false,
                 std::function<void(qt::EngineClient&)> midRun = {}) {
    auto fixture = quietModel();
    qt::EngineClient& engine = fixture->model();
    auto check = makeCheck(setup, engine);
    if (paused) engine.live().pauseMonitoring();
    auto* panel = new PreflightPanel(*check, engine.live());
    QWidget* frame = framed(QStringLiteral("Session Preflight"), panel, 2000);
    if (run) {
      check->run();
      if (midRun) midRun(engine);
      testing::waitFor([&] { return !check->running(); }, 30'000);
    }
    save(name, frame);
  }

  // A frame of a running check, captured in the signal that reports
  // `progress` so the picture holds exactly that moment.
  void running(const QString& name, double progress) {
    auto fixture = quietModel();
    CheckSetup setup;
    setup.tick = 40ms;
    setup.holdDownloads = true;
    auto check = makeCheck(setup, fixture->model());
    auto* panel = new PreflightPanel(*check, fixture->model().live());
    std::unique_ptr<QWidget> frame(framed(QStringLiteral("Session Preflight"), panel, 2000));
    testing::settle(*frame);
    bool taken = false;
    // Connected before run() so that no progress signal is missed. The small tolerance accepts a
    // progress that rounding leaves just under the target.
    QObject::connect(check.get(), &qt::ReadinessCheck::progressChanged, frame.get(), [&] {
      if (taken || check->progress() + 1e-9 < progress) return;
      // Set before measuring, because settling the frame may let another progress signal in, and
      // that must not take a second picture.
      taken = true;
      const int height = frameHeight(frame.get());
      frame->resize(kPopoverWidth, height);
      write(name, paint(*frame, height));
    });
    check->run();
    // Let the layout follow the first phase change before the moment comes.
    testing::waitFor([&] { return taken; }, 30'000);
    // The wait can give up without the moment having come; that counts as a failure, so the
    // program exits with 1.
    if (!taken) {
      ++failed;
      std::fprintf(stderr, "no progress %.2f for %s\n", progress, qPrintable(name));
    }
  }

  void preflights() {
    preflight("preflight-ready", {}, /*run*/ false);
    preflight("preflight-ready-paused", {}, /*run*/ false, /*paused*/ true);
    running("preflight-running-idle", 0.2);
    running("preflight-running-load", 0.7);
    // The defaults: 20 idle and 70 loaded, a rise of 50. The green case rises by 6 (18 to 24) and
    // the red one by 212 (21 to 233).
    CheckSetup amber;
    preflight("preflight-complete-amber", amber);
    CheckSetup green;
    green.idle = 18;
    green.loaded = 24;
    green.sampling = readiness::Sampling::status;
    preflight("preflight-complete-green-status-sampled", green);
    CheckSetup red;
    red.idle = 21;
    red.loaded = 233;
    preflight("preflight-complete-red", red);
    CheckSetup noDownload;
    noDownload.bytes = 0;
    preflight("preflight-download-error", noDownload);
    CheckSetup stopped;
    // With a 20 ms tick, the pause at 120 ms comes about six ticks into the run; at the default 1
    // ms the check could be over before it.
    stopped.tick = 20ms;
    preflight("preflight-stopped-paused", stopped, true, false, [](qt::EngineClient& engine) {
      QTimer::singleShot(120, &engine, [&engine] { engine.live().pauseMonitoring(); });
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: korvanelle-report-gallery [OUTPUT-DIR]\n"
      "Renders the Network Report and Session Preflight panels in their main states to\n"
      "PNGs, offscreen, in OUTPUT-DIR (default: the build tree's gallery/report folder).\n";
  const QString out = QString::fromStdString(app::tools::outputFolder(
      argc, argv, "korvanelle-report-gallery", kUsage, GALLERY_DEFAULT_DIR));
  // Must come before QApplication is constructed, since that is when Qt picks its platform plugin.
  // A value already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  applyApplicationFont(app);
  // mkpath also succeeds when the folder already exists, so a repeated run writes into the same
  // place.
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
    return 1;
  }
  Gallery gallery{QDir(out)};
  gallery.reports();
  gallery.preflights();
  std::printf("%d pictures\n", gallery.written);
  return gallery.failed == 0 ? 0 : 1;
}
