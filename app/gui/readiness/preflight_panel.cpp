/*
 * Builds a scrolling column of widgets once, and from then on only changes their texts, colours
 * and visibility. The constructor starts a visit on the check, builds the column, connects the
 * change signals to refresh() and calls it once by hand. Each refresh() reads the current state
 * afresh from the check and passes it through the readiness functions, so a repeated signal does
 * no harm. The button merely starts the check; the screen follows through the signals. While
 * visible, the panel also tells the check that its outcome has been shown, which decides what the
 * next visit starts with.
 */
#include "gui/readiness/preflight_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/readiness/download_url.h"
#include "core/readiness/presentation.h"
#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/stat_tile.h"
#include "gui/components/symbol_view.h"
#include "gui/readiness/preflight_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"
#include "qt/live/live_status.h"
#include "qt/readiness/readiness_check.h"

namespace app::gui {

using present::Paint;
using present::Token;
using readiness::Phase;

namespace {

// Applied on both sides, so a panel 324 wide leaves its column 324 - 2 * 18 = 288.
constexpr int kPadding = 18;
constexpr int kSpacing = 16;

// A symbol beside a wrapping line, the symbol level with its first line.
QWidget* symbolLine(QWidget* parent, SymbolView*& icon, ClampedText*& line, double px,
                    Weight weight, Token token, int spacing) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Both references are out-parameters: the caller keeps them to set the symbol and the text
  // later.
  icon = new SymbolView(px, weight, row);
  icon->setColor(color(token));
  line = makeText(row, px, weight, token, 0);
  // Top alignment keeps the icon from being centred against a text that wraps; the stretch of 1
  // gives the text the width the icon leaves.
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(line, 1);
  return row;
}

}  // namespace

PreflightPanel::PreflightPanel(qt::ReadinessCheck& check, qt::LiveStatus& live,
                               QWidget* parent)
    : QWidget(parent), check_(check), live_(live) {
  // A new visit: an outcome an earlier visit showed is put away.
  check_.beginVisit();
  // Must come before the connections and the first refresh(), which uses the pointers in parts_
  // unchecked; they are null until build() has run.
  build();
  // Observing only: the check outlives the panel, and these connections go
  // with it.
  connect(&check_, &qt::ReadinessCheck::phaseChanged, this, &PreflightPanel::refresh);
  connect(&check_, &qt::ReadinessCheck::progressChanged, this, &PreflightPanel::refresh);
  connect(&check_, &qt::ReadinessCheck::resultChanged, this, &PreflightPanel::refresh);
  connect(&check_, &qt::ReadinessCheck::errorMessageChanged, this, &PreflightPanel::refresh);
  // The live status matters for one thing here: whether monitoring is paused, which disables the
  // button.
  connect(&live_, &qt::LiveStatus::statusChanged, this, &PreflightPanel::refresh);
  connect(parts_.button, &QAbstractButton::clicked, this, [this] { check_.run(); });
  // No signal is due for a state that already exists, such as a run under way or a result waiting,
  // so the first reading is taken by hand.
  refresh();
}

// Runs once, from the constructor: a widget takes only one layout, and a second run would replace
// the pointers in parts_.
void PreflightPanel::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  parts_.scroll = new PanelScroll(nullptr, this);
  outer->addWidget(parts_.scroll);
  outer->addStretch(1);

  // Has no parent yet; it is handed to the scroll at the end, when it is filled.
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kSpacing);

  parts_.badge = new ReadinessBadge(column);
  layout->addWidget(parts_.badge, 0, Qt::AlignHCenter);

  // A box of its own lets title and subtitle sit 5 apart instead of the column's 16.
  auto* heading = new QWidget(column);
  auto* headingLayout = new QVBoxLayout(heading);
  headingLayout->setContentsMargins(0, 0, 0, 0);
  headingLayout->setSpacing(5);
  parts_.title = makeText(heading, 16, Weight::bold, Token::textPrimary, 0);
  parts_.title->setAlignment(Qt::AlignHCenter);
  parts_.subtitle = makeText(heading, 11.5, Weight::regular, Token::textLabel, 0);
  parts_.subtitle->setAlignment(Qt::AlignHCenter);
  headingLayout->addWidget(parts_.title);
  headingLayout->addWidget(parts_.subtitle);
  layout->addWidget(heading);

  // Line and text share a box so that one setVisible() hides both and the column closes the gap.
  parts_.progressBox = new QWidget(column);
  auto* progressLayout = new QVBoxLayout(parts_.progressBox);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->setSpacing(8);
  parts_.progress = new ProgressLine(parts_.progressBox);
  parts_.progressText = makeText(parts_.progressBox, 10.5, Weight::medium, Token::textTertiary, 0);
  parts_.progressText->setAlignment(Qt::AlignHCenter);
  progressLayout->addWidget(parts_.progress);
  progressLayout->addWidget(parts_.progressText);
  layout->addWidget(parts_.progressBox);

  parts_.tilesRow = new QWidget(column);
  auto* tileLayout = new QHBoxLayout(parts_.tilesRow);
  tileLayout->setContentsMargins(0, 0, 0, 0);
  tileLayout->setSpacing(8);
  StatTileStyle tileStyle;
  tileStyle.valuePx = 14;
  tileStyle.labelPx = 8;
  tileStyle.labelLetterSpacing = 0.4;
  // Equal stretch shares the row: at a panel width of 324 each tile gets about (288 - 2 * 8) / 3 =
  // 90 pixels, provided none needs more.
  for (auto& tile : parts_.tiles) {
    tile = new StatTile(tileStyle, parts_.tilesRow);
    tileLayout->addWidget(tile, 1);
  }
  layout->addWidget(parts_.tilesRow);

  parts_.details = new TintedBox(Paint{Token::fill04, 1}, 10, column);
  auto* detailsLayout = new QVBoxLayout(parts_.details);
  detailsLayout->setContentsMargins(12, 12, 12, 12);
  detailsLayout->setSpacing(7);
  for (size_t i = 0; i < parts_.detailLines.size(); ++i) {
    detailsLayout->addWidget(symbolLine(parts_.details, parts_.detailIcons[i], parts_.detailLines[i],
                                        11, Weight::regular, Token::textSecondary, 7));
  }
  // Where the check fell back to the service's averaged latency.
  SymbolView* noteIcon = nullptr;
  parts_.samplingNoteBox = symbolLine(parts_.details, noteIcon, parts_.samplingNote, 10,
                                      Weight::regular, Token::textTertiary, 7);
  noteIcon->setSymbol("info.circle");
  // Adds to the layout's spacing, so the note stands 7 + 3 = 10 below the last detail line.
  parts_.samplingNoteBox->setContentsMargins(0, 3, 0, 0);
  detailsLayout->addWidget(parts_.samplingNoteBox);
  layout->addWidget(parts_.details);

  // The green holds only until the first result, when refresh() fills the box with that result's
  // accent.
  parts_.recommendationBox = new TintedBox(Paint{Token::green, 0.08}, 10, column);
  auto* recommendationLayout = new QVBoxLayout(parts_.recommendationBox);
  recommendationLayout->setContentsMargins(12, 12, 12, 12);
  parts_.recommendation =
      makeText(parts_.recommendationBox, 11.5, Weight::medium, Token::textSecondary, 0);
  recommendationLayout->addWidget(parts_.recommendation);
  layout->addWidget(parts_.recommendationBox);

  SymbolView* errorIcon = nullptr;
  parts_.errorBox =
      symbolLine(column, errorIcon, parts_.error, 11.5, Weight::medium, Token::amber, 7);
  errorIcon->setSymbol("exclamationmark.triangle");
  layout->addWidget(parts_.errorBox);

  parts_.button = new CheckButton(column);
  layout->addWidget(parts_.button);

  parts_.caption = makeText(column, 9.5, Weight::regular, Token::textFaint, 0);
  parts_.caption->setAlignment(Qt::AlignHCenter);
  // Depends on no state, so it is set here once and refresh() leaves it alone.
  parts_.caption->setText(
      QString::fromStdString(readiness::caption(readiness::kDownloadServiceName)));
  layout->addWidget(parts_.caption);

  parts_.scroll->setContent(column);
}

// Reports an outcome that was there before the panel opened: the constructor's refresh() ran while
// the panel was still invisible and could not. A panel built but not shown leaves the outcome
// unseen.
void PreflightPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  check_.shownOutcome();
}

void PreflightPanel::refresh() {
  // An outcome arriving while the panel is on screen is seen.
  if (isVisible()) check_.shownOutcome();
  const Phase phase = check_.phase();
  const auto& result = check_.result();
  // One accent serves badge, progress line, recommendation and button, so they agree on the grade.
  const Token accent = readiness::accent(phase, result);

  parts_.badge->setBadge(readiness::badgeSymbol(phase), accent);
  parts_.title->setText(toQString(readiness::title(phase, result)));
  parts_.subtitle->setText(toQString(readiness::subtitle(phase)));

  const auto progressText = readiness::progressText(phase);
  parts_.progressBox->setVisible(readiness::isRunning(phase));
  parts_.progress->setProgress(check_.progress(), accent);
  parts_.progressText->setText(progressText ? toQString(*progressText) : QString());

  // The three result sections follow the result and not the phase: they show for as long as the
  // check holds one.
  parts_.tilesRow->setVisible(result.has_value());
  parts_.details->setVisible(result.has_value());
  parts_.recommendationBox->setVisible(result.has_value());
  if (result) {
    const auto tiles = readiness::tiles(*result);
    // The parts are arrays of three, indexed without a bounds check, so tiles() may return at most
    // three entries; the same holds for detailLines() below.
    for (size_t i = 0; i < tiles.size(); ++i)
      parts_.tiles[i]->setTile(QString::fromStdString(tiles[i].value), toQString(tiles[i].label));
    const auto lines = readiness::detailLines(*result);
    for (size_t i = 0; i < lines.size(); ++i) {
      parts_.detailIcons[i]->setSymbol(lines[i].symbol);
      parts_.detailLines[i]->setText(QString::fromStdString(lines[i].text));
    }
    const auto note = readiness::samplingNote(result->sampling);
    parts_.samplingNote->setText(note ? toQString(*note) : QString());
    // The box is hidden and not just emptied, since its icon would otherwise remain.
    parts_.samplingNoteBox->setVisible(note.has_value());
    parts_.recommendationBox->setFill(Paint{accent, 0.08});
    parts_.recommendation->setText(QString::fromStdString(result->recommendation));
  }

  const auto& error = check_.errorMessage();
  // Handled apart from the result, because a check that failed or was stopped has an error to show
  // and no result.
  parts_.error->setText(error ? QString::fromStdString(*error) : QString());
  parts_.errorBox->setVisible(error.has_value());

  parts_.button->setText(toQString(readiness::buttonTitle(phase)));
  parts_.button->setAccent(accent);
  // Needs both sources: after a pause in mid-run the phase is ready again, yet the button must
  // stay disabled until monitoring resumes.
  parts_.button->setEnabled(readiness::buttonEnabled(phase, live_.status().monitoringPaused));
}

}  // namespace app::gui
