/*
 * Shows a fetched report for a chosen window, or a message while none is held. build() makes the
 * widgets once and connects them; from then on a window choice starts a load, and the loader's
 * signals run refresh(), which picks message or report by body() and passes a report to fill().
 * fill() rewrites, shows and hides what build() made, apart from the network rows, which it adds
 * and deletes. reportWindow_ must be set before refresh() runs on a new report, since fill() reads
 * it.
 */
#include "gui/report/report_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/stat_tile.h"
#include "gui/components/symbol_view.h"
#include "gui/report/network_row.h"
#include "gui/report/trend_bars.h"
#include "gui/report/window_picker.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"
#include "qt/format/qt_time_text.h"
#include "qt/live/live_status.h"

namespace app::gui {

namespace report = present::report;
using present::Token;

namespace {

constexpr int kPadding = 16;

// A block of the column: its own layout, and the room below it.
QVBoxLayout* block(QWidget* widget, int spacing, int below) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, below);
  layout->setSpacing(spacing);
  return layout;
}

// The local static is built at the first call and then kept until the program ends, so callers may
// hold on to the reference.
const present::TimeText& sharedTimeText() {
  static const qt::QtTimeText formatter = qt::QtTimeText::current();
  return formatter;
}

}  // namespace

ReportPanel::ReportPanel(qt::LiveStatus& live, QWidget* parent)
    : QWidget(parent), loader_(new qt::ReportLoader(&live, this)) {
  build();
}

ReportPanel::ReportPanel(qt::ReportLoader::Fetch fetch, QWidget* parent)
    : QWidget(parent), loader_(new qt::ReportLoader(std::move(fetch), this)) {
  build();
}

ReportPanel::~ReportPanel() = default;

void ReportPanel::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new PanelScroll(nullptr, this);
  outer->addWidget(scroll);
  outer->addStretch(1);
  parts_.scroll = scroll;

  // Has no parent yet: setContent() further down hands the filled column to the scroll area.
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(0);

  parts_.picker = new WindowPicker(column);
  layout->addWidget(parts_.picker);
  layout->addSpacing(14);

  // Loading or unavailable.
  parts_.messageBox = new QWidget(column);
  auto* messageLayout = new QVBoxLayout(parts_.messageBox);
  messageLayout->setContentsMargins(0, 24, 0, 24);
  parts_.message = makeText(parts_.messageBox, 12, Weight::regular, Token::textLabel, 0);
  parts_.message->setAlignment(Qt::AlignHCenter);
  messageLayout->addWidget(parts_.message);
  layout->addWidget(parts_.messageBox);

  // The report.
  parts_.content = new QWidget(column);
  auto* content = new QVBoxLayout(parts_.content);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  layout->addWidget(parts_.content);

  auto* headline = new QWidget(parts_.content);
  auto* headlineLayout = block(headline, 2, 14);
  parts_.uptime = makeText(headline, 28, Weight::bold, Token::green);
  parts_.sentence = makeText(headline, 11.5, Weight::regular, Token::textLabel, 0);
  headlineLayout->addWidget(parts_.uptime);
  headlineLayout->addWidget(parts_.sentence);
  // The span the report really covers, when it is shorter than the window.
  parts_.coveredBox = new QWidget(headline);
  auto* coveredRow = new QHBoxLayout(parts_.coveredBox);
  coveredRow->setContentsMargins(0, 4, 0, 0);
  coveredRow->setSpacing(5);
  auto* clock = new SymbolView(10.5, Weight::medium, parts_.coveredBox);
  clock->setSymbol("clock");
  clock->setColor(color(Token::amber));
  parts_.covered = makeText(parts_.coveredBox, 11, Weight::regular, Token::textTertiary, 0);
  coveredRow->addWidget(clock, 0, Qt::AlignTop);
  coveredRow->addWidget(parts_.covered, 1);
  headlineLayout->addWidget(parts_.coveredBox);
  content->addWidget(headline);

  auto* tiles = new QWidget(parts_.content);
  auto* tileRow = new QHBoxLayout(tiles);
  tileRow->setContentsMargins(0, 0, 0, 14);
  tileRow->setSpacing(9);
  for (auto& tile : parts_.tiles) {
    tile = new StatTile(StatTileStyle{}, tiles);
    tileRow->addWidget(tile, 1);
  }
  content->addWidget(tiles);

  parts_.worstSection = new QWidget(parts_.content);
  auto* worst = block(parts_.worstSection, 6, 12);
  worst->addWidget(makeHeading(parts_.worstSection, toQString(report::kWorstHourLabel)));
  parts_.worstLine = makeText(parts_.worstSection, 12.5, Weight::regular, Token::textSecondary);
  worst->addWidget(parts_.worstLine);
  content->addWidget(parts_.worstSection);

  parts_.trendSection = new QWidget(parts_.content);
  auto* trend = block(parts_.trendSection, 6, 12);
  trend->addWidget(makeHeading(parts_.trendSection, toQString(report::kTrendLabel)));
  parts_.trend = new TrendBars(parts_.trendSection);
  trend->addWidget(parts_.trend);
  content->addWidget(parts_.trendSection);

  parts_.networksSection = new QWidget(parts_.content);
  auto* networks = block(parts_.networksSection, 0, 0);
  networks->addWidget(makeHeading(parts_.networksSection, toQString(report::kNetworksLabel)));
  networks->addSpacing(2);  // with the first row's 4 above: the label's 6
  content->addWidget(parts_.networksSection);

  scroll->setContent(column);

  connect(parts_.picker, &WindowPicker::windowChosen, this,
          [this](uint32_t hours) { loader_->load(hours); });
  connect(loader_, &qt::ReportLoader::reportChanged, this, [this] {
    // Late answers are dropped, so an answer is always for the newest window.
    reportWindow_ = loader_->windowHours();
    // Comes after reportWindow_ is set, because fill() compares the report's span with that
    // window.
    refresh();
  });
  // The body depends on loading too: with no report held, this switches between the loading and
  // unavailable texts.
  connect(loader_, &qt::ReportLoader::loadingChanged, this, &ReportPanel::refresh);

  // Gives the widgets a valid state before any answer. The load comes last, after the connections,
  // so its signals are not missed even if the fetch answers at once.
  refresh();
  loader_->load(parts_.picker->windowHours());
}

void ReportPanel::setTimeText(const present::TimeText* timeText) {
  timeText_ = timeText;
  refresh();
}

void ReportPanel::chooseWindow(uint32_t hours) {
  // Choosing the window already picked does nothing, so this cannot serve to reload. Otherwise
  // load() is called here directly, once per choice.
  if (hours == parts_.picker->windowHours()) return;
  parts_.picker->setWindowHours(hours);
  loader_->load(hours);
}

uint32_t ReportPanel::windowHours() const { return parts_.picker->windowHours(); }

report::Body ReportPanel::body() const {
  // A held report counts even while another loads, so a new choice does not blank the panel.
  return report::bodyFor(loader_->report().has_value(), loader_->loading());
}

QList<NetworkRow*> ReportPanel::networkRows() const {
  // Read from the widget tree instead of a separate list, so a deleted row drops out by itself.
  // Children come back in the order they were created, which is also the order fill() added them
  // to the layout.
  return parts_.networksSection->findChildren<NetworkRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void ReportPanel::refresh() {
  const report::Body shown = body();
  parts_.messageBox->setVisible(shown != report::Body::report);
  parts_.content->setVisible(shown == report::Body::report);
  switch (shown) {
    // Dereferencing relies on bodyFor() giving Body::report only when has_value() was true.
    case report::Body::report: fill(*loader_->report()); break;
    case report::Body::loading: parts_.message->setText(toQString(report::kLoadingText)); break;
    case report::Body::unavailable: parts_.message->setText(toQString(report::kUnavailableText)); break;
  }
}

void ReportPanel::fill(const NetworkReport& r) {
  parts_.uptime->setText(QString::fromStdString(report::uptimeText(r.uptimePct)));
  // The colour is chosen from the raw percentage, not the rounded text: 99.46 reads 99.5% yet is
  // amber.
  parts_.uptime->setColor(color(report::uptimeColor(r.uptimePct)));
  parts_.sentence->setText(QString::fromStdString(report::headlineSentence(r)));

  // Uses the window the shown report was asked for, not the picker's. With a 24-hour report on
  // screen while 168 hours load, the picker's value would make a complete report look short.
  const auto covered = report::coveredSpanText(r, reportWindow_);
  parts_.covered->setText(covered ? QString::fromStdString(*covered) : QString());
  parts_.coveredBox->setVisible(covered.has_value());

  const auto tiles = report::tiles(r);
  // parts_.tiles holds three, so the rules must not return more.
  for (size_t i = 0; i < tiles.size(); ++i)
    parts_.tiles[i]->setTile(QString::fromStdString(tiles[i].value), toQString(tiles[i].label));

  const auto worst = report::worstHourStart(r);
  // With no worst hour the line keeps its old text, but its section is hidden below.
  if (worst) {
    const present::TimeText& times = timeText_ ? *timeText_ : sharedTimeText();
    parts_.worstLine->setText(QString::fromStdString(
        report::worstHourLine(times.pattern(*worst, "EEE HH:mm"), r.worstHourLossPct)));
  }
  parts_.worstSection->setVisible(worst.has_value());

  parts_.trend->setPoints(r.trend);
  parts_.trendSection->setVisible(!r.trend.empty());

  // Rows are told apart by name; the report's order is kept.
  auto* rows = static_cast<QVBoxLayout*>(parts_.networksSection->layout());
  QList<NetworkRow*> existing = networkRows();
  // Surplus rows go from the end: with three rows and one network, the last two are deleted, which
  // also takes them out of the layout at once.
  while (existing.size() > static_cast<qsizetype>(r.networks.size())) {
    delete existing.takeLast();
  }
  for (size_t i = 0; i < r.networks.size(); ++i) {
    NetworkRow* row;
    // Row i shows network i. An existing row is refilled in place and new ones are appended, so
    // the rows stay in the report's order.
    if (static_cast<qsizetype>(i) < existing.size()) {
      row = existing[static_cast<qsizetype>(i)];
    } else {
      row = new NetworkRow(parts_.networksSection);
      rows->addWidget(row);
    }
    row->setRow(report::networkRow(r.networks[i]));
  }
  parts_.networksSection->setVisible(!r.networks.empty());
}

}  // namespace app::gui
