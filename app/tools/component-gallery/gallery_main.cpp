// The component gallery: every shared component in every state, rendered
// offscreen over the popover background at twice the pixel density, one PNG
// per state. Usage: korvanelle-component-gallery [OUTPUT-DIR]
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/present/settings/section.h"
#include "core/present/shell/breathing.h"
#include "gui/components/breathing_glow.h"
#include "gui/components/clamped_text.h"
#include "gui/components/internet_controls_chip.h"
#include "gui/components/metric_tiles.h"
#include "gui/components/network_chip.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/sparkline.h"
#include "gui/components/status_header.h"
#include "gui/components/zr_toggle.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/panel_header.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"
#include "tools/output_folder.h"

namespace {

using namespace app;
using namespace app::gui;
using present::Token;

// Builds widgets filled with canned data and writes them out as PNG files. main settles the output
// folder and the Qt platform, then runs the methods of one Gallery in turn. Those methods make
// parentless widgets on the heap, work out a size and hand both to save, which takes ownership,
// renders, writes and counts the result. Glow clocks, random seeds and timestamps are fixed, so
// the widgets get the same input from run to run. A file that can't be written doesn't stop the
// rest; the failure count turns into the exit status at the end.
constexpr int kPopoverWidth = 324;
constexpr int kInset = 16;
constexpr qreal kDpr = 2;

// A fixed instant for every glow: phase 0, the tight bright halo.
int64_t glowAt(double phase) {
  // phase = 0.5 − 0.5 cos(π t / 2.6) → t = 2.6 × acos(1 − 2 phase) / π
  double t = 2.6 * std::acos(1 - 2 * phase) / M_PI;
  // Puts the solved time in milliseconds past the reference date. Phase 0 gives acos(1) = 0, so 0
  // ms; phase 0.5 gives acos(0) = π/2, so 1300 ms; phase 1 gives acos(-1) = π, so 2600 ms. The
  // phase must stay within 0 to 1, since acos has no real result beyond that.
  return present::shell::kReferenceDateEpochMs + static_cast<int64_t>(std::lround(t * 1000));
}

// The metrics are the same for whatever state is asked for, so callers that need numbers to match
// the verdict overwrite them, as nowPanelMock does.
Status status(ConnectionState state, const char* verdict,
              Verdict::CulpritTag culprit = Verdict::CulpritTag::inconclusive) {
  Status s;
  s.state = state;
  s.verdict = Verdict{verdict, culprit};
  s.metrics = Metrics{23.7, 3.2, 0};
  return s;
}

// Makes a repeatable series: the same count, seed and trouble flag give the same samples. With
// trouble set, the last 11 of every 40 samples turn bad: positions 29 to 34 are degraded and 35 to
// 39 are incidents. A run of 300 stops at position 19 of its last group, so it ends healthy.
std::deque<Sample> samples(std::size_t count, uint64_t seed, bool trouble) {
  std::deque<Sample> out;
  uint64_t x = seed;
  for (std::size_t i = 0; i < count; ++i) {
    // A linear congruential step; the unsigned overflow is intended and well defined, as it is the
    // modulus of 2^64.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits because the low bits of such a generator repeat after short periods. The
    // result runs from 0.000 to 0.999, so healthy values lie between 18 and 32 and troubled ones
    // between 70 and 230.
    double noise = static_cast<double>((x >> 33) % 1000) / 1000.0;
    double value = 18 + 14 * noise;
    ConnectionState state = ConnectionState::healthy;
    if (trouble && i % 40 > 28) {
      value = 70 + 160 * noise;
      state = i % 40 > 34 ? ConnectionState::incident : ConnectionState::degraded;
    }
    // Timestamps step by 200 from a constant start rather than the current time, which keeps the
    // series independent of when the tool runs.
    out.push_back(Sample{1'700'000'000'000ULL + i * 200, value, state});
  }
  return out;
}

// An inset strip of the popover holding one component.
QWidget* inset(QWidget* child, int top = 12, int bottom = 12) {
  // The layout makes the strip the child's parent, so deleting the strip deletes the component
  // too. The strip itself has no parent yet: the caller must pass it to save or add it to another
  // layout.
  auto* strip = new QWidget;
  auto* layout = new QVBoxLayout(strip);
  layout->setContentsMargins(kInset, top, kInset, bottom);
  layout->addWidget(child);
  return strip;
}

class Divider : public QWidget {
 public:
  Divider() { setFixedHeight(1); }
  // The painter is a temporary that ends with this statement, which closes painting before the
  // event returns.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color(Token::fill06)); }
};

// Draws a grid with one cell per symbol name, plus a last cell for a name that doesn't exist. Its
// size isn't set here; the caller works it out from rows and the cell constants.
class SymbolSheet : public QWidget {
 public:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(pixelFont(9));
    int column = 0, row = 0;
    for (std::string_view name : symbolNames()) {
      QRectF cell(column * kCellW, row * kCellH, kCellW, kCellH);
      paintSymbol(painter, QRectF(cell.x() + 8, cell.y() + 8, 32, 32), name,
                  color(Token::textPrimary), 22);
      paintSymbol(painter, QRectF(cell.x() + 44, cell.y() + 14, 20, 20), name, color(Token::green),
                  13, Weight::bold);
      paintSymbol(painter, QRectF(cell.x() + 68, cell.y() + 16, 16, 16), name,
                  color(Token::textTertiary), 10.5, Weight::medium);
      painter.setPen(color(Token::textLabel));
      // The name is a string view, which need not end in a null character, so its length is passed
      // along. Wrapping anywhere lets a long name break even where it has no spaces.
      painter.drawText(QRectF(cell.x() + 4, cell.y() + 44, kCellW - 8, 28),
                       Qt::AlignLeft | Qt::TextWrapAnywhere,
                       QString::fromUtf8(name.data(), name.size()));
      // After the sixth cell the column returns to 0 and the row advances, so on leaving the loop
      // the pair already points at the next free cell.
      if (++column == kColumns) column = 0, ++row;
    }
    // Uses that free cell to show what paintSymbol does with a name it can't find.
    QRectF cell(column * kCellW, row * kCellH, kCellW, kCellH);
    paintSymbol(painter, QRectF(cell.x() + 8, cell.y() + 8, 32, 32), "no.such.symbol",
                color(Token::amber), 22);
    painter.setPen(color(Token::textLabel));
    painter.drawText(QRectF(cell.x() + 4, cell.y() + 44, kCellW - 8, 28), "(unknown name)");
  }
  static constexpr int kColumns = 6, kCellW = 150, kCellH = 76;
  // The + 1 covers both a partly filled row and the unknown-name cell. With 11 names it gives 2
  // rows and the extra cell is the sixth of the second; with 12 it gives 3 and the extra cell
  // opens the third.
  int rows() const { return static_cast<int>(symbolNames().size()) / kColumns + 1; }
};

// Holds the target folder and the running counts that main reports. The folder comes first because
// main fills it by aggregate initialisation and leaves both counts at 0.
struct Gallery {
  QDir dir;
  int written = 0;
  int failed = 0;

  void save(const QString& name, QWidget* widget, QSize size) {
    // Takes over the widget, so it must be heap-allocated and have no parent, and the caller must
    // not use it after this call. Its children go with it.
    std::unique_ptr<QWidget> owner(widget);
    QImage image = testing::render(*widget, size, kDpr);
    QString path = dir.filePath(name + QStringLiteral(".png"));
    // The image format follows from the .png suffix. Written paths go to stdout and failures to
    // stderr, so stdout stays a plain list of files.
    if (image.save(path)) {
      ++written;
      std::printf("%s\n", qPrintable(path));
    } else {
      ++failed;
      std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
  }

  // A component at the popover's width; the height is its own.
  void strip(const QString& name, QWidget* child, int top = 12, int bottom = 12) {
    QWidget* holder = inset(child, top, bottom);
    holder->setFixedWidth(kPopoverWidth);
    // Settling comes before measuring, so that the height is asked of a strip whose width and
    // layout are in place.
    testing::settle(*holder);
    // A component that wraps its content has a height that depends on the width; sizeHint alone
    // could be measured for another width and cut the picture short.
    int height = holder->hasHeightForWidth() ? holder->heightForWidth(kPopoverWidth)
                                             : holder->sizeHint().height();
    save(name, holder, QSize(kPopoverWidth, height));
  }

  StatusHeader* header(const Status& s, double phase = 0) {
    auto* h = new StatusHeader;
    // The phase is captured by value because the clock is kept by the glow and called after this
    // method has returned. It gives the same instant at each call, which holds the glow still
    // while the header is rendered.
    h->glow()->setClock([phase] { return glowAt(phase); });
    h->setStatus(s);
    return h;
  }

  void headers() {
    using Tag = Verdict::CulpritTag;
    // Unlike strip, this adds no inset: the header fills the popover's width and is saved as its
    // own top-level widget.
    auto full = [&](const QString& name, const Status& s, double phase = 0) {
      auto* h = header(s, phase);
      h->setFixedWidth(kPopoverWidth);
      save(name, h, QSize(kPopoverWidth, h->heightForWidth(kPopoverWidth)));
    };
    full("header-healthy",
         status(ConnectionState::healthy, "All checks pass. Your connection looks stable."));
    Status degraded = status(ConnectionState::degraded,
                             "Latency is higher than usual on your local network.", Tag::local);
    full("header-degraded", degraded);
    Status incident = status(ConnectionState::incident,
                             "Your router answers, but both internet controls stopped responding.",
                             Tag::ispOrUpstream);
    incident.currentLossRun = 4;
    full("header-incident-losing-packets", incident);
    Status dns = status(ConnectionState::incident, "Name lookups are timing out.", Tag::dns);
    full("header-incident-dns", dns);
    // Copied after the loss run was set, so the paused header still carries the incident's verdict
    // and its 4 lost packets underneath.
    Status paused = incident;
    paused.monitoringPaused = true;
    full("header-paused", paused);
    Status longVerdict = status(
        ConnectionState::degraded,
        "Packets to the game server are being delayed somewhere past your provider; the local "
        "network and the internet controls look fine, so this is most likely on the remote side.",
        Tag::remoteService);
    longVerdict.currentLossRun = 1;
    full("header-long-verdict", longVerdict);
    // The phase is printed with one decimal, which gives the names glow-phase-0.0, glow-phase-0.5
    // and glow-phase-1.0.
    for (double phase : {0.0, 0.5, 1.0})
      full(QStringLiteral("glow-phase-%1").arg(phase, 0, 'f', 1), incident, phase);
  }

  void tiles() {
    auto tile = [&](const QString& name, Metrics m) {
      auto* t = new MetricTiles;
      t->setMetrics(m);
      strip(name, t, 13, 13);
    };
    tile("tiles-healthy", Metrics{23.7, 4.9, 0});
    tile("tiles-loss", Metrics{148.2, 31.6, 12.5});
    tile("tiles-small-loss", Metrics{12.9, 0.2, 0.4});
    // An empty latency differs from the case below, where the latency is present but is not a
    // number; the tiles have to cope with both.
    tile("tiles-no-latency", Metrics{std::nullopt, 0, 100});
    tile("tiles-not-finite", Metrics{std::nan(""), INFINITY, std::nan("")});
  }

  void chips() {
    using Kind = NetworkContextInfo::Kind;
    // The fields are given by position: the kind, the name, the VPN flag and the signal reading.
    // Entries that have no reading pass 0.
    auto network = [&](const QString& name, NetworkContextInfo info) {
      auto* c = new NetworkChip;
      c->setNetwork(info);
      strip(name, c, 10, 10);
    };
    network("network-wifi-strong", {Kind::wifi, "Home Fibre 5G", false, -52});
    network("network-wifi-fair", {Kind::wifi, "Home Fibre 5G", false, -66});
    network("network-wifi-weak", {Kind::wifi, "Cafe Guest", false, -78});
    network("network-wifi-no-reading", {Kind::wifi, "", false, 0});
    network("network-wifi-vpn", {Kind::wifi, "Office", true, -58});
    network("network-ethernet", {Kind::ethernet, "enp3s0", false, 0});
    network("network-vpn", {Kind::other, "wg0", true, 0});
    network("network-other", {Kind::other, "", false, 0});
    network("network-long-name",
            {Kind::wifi, "A very long network name that does not fit the chip at all", false, -64});
    // The name is passed with its tags as they are, so the picture shows whether the chip takes
    // them as text or as markup.
    network("network-markup-name", {Kind::wifi, "<b>not bold</b>", false, -60});

    auto controls = [&](const QString& name, int64_t up, int64_t total) {
      auto* c = new InternetControlsChip;
      c->setCounts(up, total);
      strip(name, c, 10, 10);
    };
    controls("controls-2-of-2", 2, 2);
    controls("controls-1-of-2", 1, 2);
    controls("controls-0-of-2", 0, 2);
    // A total of zero is the edge case for code that works out a share of the controls.
    controls("controls-0-of-0", 0, 0);
  }

  void toggles() {
    // A negative settleTo means the toggle is drawn at rest; 0 to 1 is the point of the slide to
    // hold, as a fraction of its duration.
    auto row = [&](const QString& name, bool on, double settleTo = -1) {
      auto* holder = new QWidget;
      auto* layout = new QHBoxLayout(holder);
      layout->setContentsMargins(kInset, 10, kInset, 10);
      auto* title = new QLabel(on ? "Show overlay" : "Hide when healthy");
      title->setTextFormat(Qt::PlainText);
      title->setFont(pixelFont(13));
      // Changes a copy of the label's palette and sets it back, so the other colour roles keep
      // their values.
      QPalette palette = title->palette();
      palette.setColor(QPalette::WindowText, color(Token::textSecondary));
      title->setPalette(palette);
      auto* toggle = new ZRToggle;
      toggle->setOn(on);
      layout->addWidget(title);
      layout->addStretch(1);
      layout->addWidget(toggle);
      holder->setFixedWidth(kPopoverWidth);
      if (settleTo >= 0) {
        // Mid-slide: click, then hold the animation at a point.
        testing::settle(*holder);
        toggle->click();
        // The animation is looked up by type among the toggle's children. If there is none, the
        // picture shows the toggle as the click left it.
        auto* animation = toggle->findChild<QVariantAnimation*>();
        if (animation) {
          // Paused first, since a running animation would move on with the clock as soon as events
          // are processed. At 0.5 of a 200 ms slide, for example, the time is then set to 100 ms.
          animation->pause();
          animation->setCurrentTime(static_cast<int>(settleTo * animation->duration()));
        }
      }
      save(name, holder, QSize(kPopoverWidth, 44));
    };
    row("toggle-off", false);
    row("toggle-on", true);
    row("toggle-sliding", false, 0.5);
  }

  void sparklines() {
    // The width defaults to the popover less both insets, 324 - 32 = 292. The color parameter
    // hides the color() function inside this lambda.
    auto chart = [&](const QString& name, std::deque<Sample> s, Token color, bool multi,
                     int width = kPopoverWidth - 2 * kInset, int height = 36) {
      auto* holder = new QWidget;
      auto* layout = new QVBoxLayout(holder);
      layout->setContentsMargins(kInset, 8, kInset, 8);
      auto* spark = new Sparkline;
      spark->setSamples(s);
      spark->setColor(color);
      spark->setMulticolor(multi);
      spark->setFixedSize(width, height);
      layout->addWidget(spark, 0, Qt::AlignLeft);
      // Adds the margins back around the chart: 292 by 36 becomes 324 by 52, and the 234 by 52
      // overlay becomes 266 by 68.
      save(name, holder, QSize(width + 2 * kInset, height + 16));
    };
    chart("sparkline-healthy", samples(300, 7, false), Token::green, true);
    chart("sparkline-multicolor", samples(300, 11, true), Token::amber, true);
    // Has the same seed and length as the multicolour chart above, so the two pictures differ in
    // colouring and not in data.
    chart("sparkline-single-colour", samples(300, 11, true), Token::red, false);
    chart("sparkline-two-samples", samples(2, 3, false), Token::green, true);
    // Squeezes 300 samples into a chart 20 wide, far more samples than there are columns.
    chart("sparkline-narrow", samples(300, 5, true), Token::green, true, 20);
    chart("sparkline-overlay-52", samples(300, 13, true), Token::amber, true, 234, 52);
  }

  void panels() {
    // A contentHeight of 0 leaves the content at its natural height; a positive one is a minimum,
    // so the rows can still make it taller.
    auto panel = [&](const QString& name, int contentHeight, int lines) {
      auto* content = new QWidget;
      auto* layout = new QVBoxLayout(content);
      layout->setContentsMargins(kInset, 12, kInset, 12);
      layout->setSpacing(8);
      for (int i = 0; i < lines; ++i) {
        auto* line = new ClampedText;
        line->setFont(pixelFont(12.5));
        line->setColor(color(Token::textSecondary));
        line->setText(QStringLiteral("Row %1 of the panel's content").arg(i + 1));
        layout->addWidget(line);
      }
      if (contentHeight > 0) content->setMinimumHeight(contentHeight);
      auto* scroll = new PanelScroll(content);
      scroll->setFixedWidth(kPopoverWidth);
      testing::settle(*scroll);
      // The picture takes the height the panel chose for itself, read after settling because it
      // depends on the laid-out content.
      save(name, scroll, QSize(kPopoverWidth, scroll->panelHeight()));
    };
    panel("panel-scroll-short", 0, 1);
    panel("panel-scroll-fits", 0, 8);
    panel("panel-scroll-long", 1000, 30);
  }

  // Stacks the components as one column with a single status behind the header and the tiles, so
  // their numbers agree. The whole tree hangs off the column, which save deletes.
  void nowPanelMock() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(0);
    Status s = status(ConnectionState::degraded,
                      "Latency spikes on your Wi-Fi; the router is slow to answer.",
                      Verdict::CulpritTag::local);
    s.currentLossRun = 2;
    s.metrics = Metrics{48.6, 11.3, 1.6};
    layout->addWidget(header(s));
    layout->addWidget(new Divider);
    auto* t = new MetricTiles;
    t->setMetrics(s.metrics);
    layout->addWidget(inset(t, 13, 13));
    auto* n = new NetworkChip;
    n->setNetwork({NetworkContextInfo::Kind::wifi, "Home Fibre 5G", false, -67});
    // From here on the top inset is 0: the gap above a component is the bottom inset of the one
    // before it, so the spaces don't add up twice.
    layout->addWidget(inset(n, 0, 10));
    auto* c = new InternetControlsChip;
    c->setCounts(1, 2);
    layout->addWidget(inset(c, 0, 10));
    auto* spark = new Sparkline;
    spark->setSamples(samples(300, 11, true));
    spark->setColor(Token::amber);
    spark->setMulticolor(true);
    // Fixes the height alone; the width comes from the column's layout, unlike in the sparkline
    // pictures.
    spark->setFixedHeight(36);
    layout->addWidget(inset(spark, 0, 8));
    layout->addWidget(new Divider);
    auto* toggleRow = new QWidget;
    auto* row = new QHBoxLayout(toggleRow);
    row->setContentsMargins(kInset, 10, kInset, 10);
    auto* label = new ClampedText;
    label->setFont(pixelFont(13, Weight::medium));
    label->setColor(color(Token::textSecondary));
    label->setText("Overlay");
    auto* toggle = new ZRToggle;
    toggle->setOn(true);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(toggle);
    layout->addWidget(toggleRow);
    column->setFixedWidth(kPopoverWidth);
    testing::settle(*column);
    // heightForWidth returns -1 when nothing in the layout depends on its width, hence the
    // fallback to the size hint.
    save("now-panel-mock", column,
         QSize(kPopoverWidth, column->heightForWidth(kPopoverWidth) > 0
                                  ? column->heightForWidth(kPopoverWidth)
                                  : column->sizeHint().height()));
  }

  // The pushed panel's header over a list of rows, the second one lit.
  void navigation() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new PanelHeader;
    header->setTitle(QStringLiteral("Settings"));
    layout->addWidget(header);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(7, 7, 7, 7);
    rows->setSpacing(0);
    int i = 0;
    for (auto s : present::settings::kAllSections) {
      // The title is a string view too, so its length is passed with its data.
      auto* row =
          new NavRow(std::string(present::settings::symbol(s)),
                     QString::fromUtf8(present::settings::title(s).data(),
                                       static_cast<int>(present::settings::title(s).size())));
      if (i++ == 1) {
        // Sets the flag that underMouse() reads without sending an enter event, since offscreen
        // there is no pointer to rest on the row.
        row->setAttribute(Qt::WA_UnderMouse);  // as under the pointer
      }
      rows->addWidget(row);
    }
    layout->addWidget(list);
    column->setFixedWidth(kPopoverWidth);
    testing::settle(*column);
    save("navigation", column, QSize(kPopoverWidth, column->sizeHint().height()));
  }

  void symbols() {
    auto* sheet = new SymbolSheet;
    // The sheet is 6 × 150 = 900 wide and 76 high for each row, the same constants its painting
    // uses, so the last cell is not cut off.
    save("symbols", sheet,
         QSize(SymbolSheet::kColumns * SymbolSheet::kCellW, sheet->rows() * SymbolSheet::kCellH));
  }
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: korvanelle-component-gallery [OUTPUT-DIR]\n"
      "Renders every shared component in every state to PNGs, offscreen, in OUTPUT-DIR\n"
      "(default: the build tree's gallery folder).\n";
  // Runs before QApplication exists: a help request or a bad argument ends the process inside this
  // call.
  const QString out = QString::fromStdString(app::tools::outputFolder(
      argc, argv, "korvanelle-component-gallery", kUsage, GALLERY_DEFAULT_DIR));
  // Qt picks its platform plugin while QApplication is constructed, so this must come first. A
  // value already set by the user is kept; an empty one counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  applyApplicationFont(app);
  // mkpath also succeeds when the folder is already there, so a second run writes over the earlier
  // pictures.
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
    return 1;
  }
  Gallery gallery{QDir(out)};
  gallery.headers();
  gallery.tiles();
  gallery.chips();
  gallery.toggles();
  gallery.sparklines();
  gallery.panels();
  gallery.nowPanelMock();
  gallery.navigation();
  gallery.symbols();
  // Goes to stderr to keep the list of paths on stdout free of other text.
  std::fprintf(stderr, "%d images in %s\n", gallery.written, qPrintable(out));
  return gallery.failed == 0 ? 0 : 1;
}
