/*
 * Shows one session's recap as one of three views: loading, failure or the scrolled content. The
 * constructor builds the widgets once; after that fetch_ holds the detail and calls refresh(),
 * which picks the view and lets fill() push the detail into the widgets. Marker and issue rows are
 * the exception, rebuilt on each fill. Exports read the same detail from fetch_ and hand it to a
 * shared controller, whose signals come back to set the buttons and the failure line.
 */
#include "gui/session/session_recap_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/present/session/card.h"
#include "core/present/session/score.h"
#include "gui/components/busy_indicator.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/symbol_view.h"
#include "gui/navigation/panel_log.h"
#include "gui/session/recap_parts.h"
#include "gui/session/session_timeline.h"
#include "gui/session/share_card.h"
#include "gui/theme/color.h"
#include "qt/export/export_controller.h"
#include "qt/live/live_status.h"
#include "util/debug_quote.h"

namespace app::gui {

using present::Token;
using present::session::RecapState;
namespace recap = present::session;

namespace {

// Used as the side margin of all three views, so they keep the same edges when one replaces
// another.
constexpr int kInset = 16;
constexpr int kSpacing = 14;

QVBoxLayout* vbox(QWidget* owner, int spacing, QMargins margins = {}) {
  auto* layout = new QVBoxLayout(owner);
  // Set even when zero, because a new layout otherwise takes its margins from the style.
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

// A section title over its rows.
QWidget* section(QWidget* parent, const char* title, QVBoxLayout** rows) {
  // The rows' layout goes back through `rows` for later refilling, while the returned box holds
  // heading and rows together so both can be hidden at once.
  auto* box = new QWidget(parent);
  auto* column = vbox(box, 6);
  column->addWidget(makeHeading(box, QString::fromLatin1(title), 9, 0.6));
  *rows = new QVBoxLayout;
  (*rows)->setSpacing(0);
  column->addLayout(*rows);
  return box;
}

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so the row's widget is deleted explicitly,
    // and with it the row's children.
    if (QWidget* w = item->widget()) delete w;
    if (QLayout* l = item->layout()) {
      clear(l);
      delete l;
    }
    delete item;
  }
}

}  // namespace

// context_ is declared before fetch_ and so is ready when the request lambda takes the address of
// its live service. Keep that order in the class.
SessionRecapPanel::SessionRecapPanel(PanelContext context, std::string sessionId, int maxHeight,
                                     QWidget* parent)
    : QWidget(parent),
      context_(context),
      fetch_(this, std::move(sessionId),
             [live = &context_.live](const std::string& id, QObject* ctx, auto done) {
               live->sessionDetail(id, ctx, std::move(done));
             },
             [this] { refresh(); }) {
  auto* layout = vbox(this, 0);

  // "Building recap…" with a turning indicator, 48 above and below.
  loading_ = new QWidget(this);
  auto* loadingRow = new QHBoxLayout(loading_);
  loadingRow->setContentsMargins(kInset, 48, kInset, 48);
  loadingRow->setSpacing(8);
  busy_ = new BusyIndicator(14, loading_);
  auto* loadingText = makeText(loading_, 12, Weight::regular, Token::textLabel);
  loadingText->setText(toQString(recap::kLoadingText));
  // Without a fixed width the text could take the spare room, and the two stretches would no
  // longer centre it together with the indicator.
  loadingText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  loadingRow->addStretch(1);
  loadingRow->addWidget(busy_, 0, Qt::AlignVCenter);
  loadingRow->addWidget(loadingText, 0, Qt::AlignVCenter);
  loadingRow->addStretch(1);
  layout->addWidget(loading_);

  // A failed request: the line and a way to ask again.
  failure_ = new QWidget(this);
  auto* failureColumn = vbox(failure_, 12, QMargins(kInset, 48, kInset, 48));
  auto* failureText = makeText(failure_, 12, Weight::regular, Token::textLabel, 0);
  failureText->setAlignment(Qt::AlignHCenter);
  failureText->setText(toQString(recap::kFailedText));
  retry_ = new ActionButton("arrow.clockwise", toQString(recap::kRetryTitle), 11,
                            Weight::semibold, failure_);
  retry_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  failureColumn->addWidget(failureText);
  failureColumn->addWidget(retry_, 0, Qt::AlignHCenter);
  layout->addWidget(failure_);

  // Created without a parent; it is handed to the PanelScroll further down, once it is complete.
  auto* content = new QWidget;
  auto* column = vbox(content, kSpacing, QMargins(kInset, kInset, kInset, kInset));

  // Hero: the ring beside the label, status, headline and change lines.
  auto* hero = new QHBoxLayout;
  hero->setSpacing(14);
  ring_ = new ScoreRingView(82, content);
  hero->addWidget(ring_, 0, Qt::AlignVCenter);
  auto* heroText = new QVBoxLayout;
  heroText->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  symbol_ = new SymbolView(13, Weight::regular, content);
  label_ = makeText(content, 15, Weight::bold, Token::textPrimary, 2);
  titleRow->addWidget(symbol_, 0, Qt::AlignVCenter);
  titleRow->addWidget(label_, 1, Qt::AlignVCenter);
  heroText->addLayout(titleRow);
  status_ = makeText(content, 11, Weight::semibold, Token::textPrimary);
  headline_ = makeText(content, 11.5, Weight::regular, Token::textLabel, 0);
  change_ = makeText(content, 10, Weight::medium, Token::green);
  heroText->addWidget(status_);
  heroText->addWidget(headline_);
  heroText->addWidget(change_);
  hero->addLayout(heroText, 1);
  column->addLayout(hero);

  tiles_ = new RecapTiles(content);
  column->addWidget(tiles_);

  // Heading, timeline and legend share this wrapper so that fill() can hide them in one step when
  // there are no samples.
  timelinePart_ = new QWidget(content);
  auto* timelineColumn = vbox(timelinePart_, 6);
  timelineColumn->addWidget(makeHeading(timelinePart_, QStringLiteral("SESSION TIMELINE"), 9, 0.6));
  timeline_ = new SessionTimeline(timelinePart_);
  legend_ = new TimelineLegend(timelinePart_);
  timelineColumn->addWidget(timeline_);
  timelineColumn->addWidget(legend_);
  column->addWidget(timelinePart_);

  insights_ = new InsightBox(content);
  column->addWidget(insights_);

  markersPart_ = section(content, "MOMENTS YOU MARKED", &markerRows_);
  issuesPart_ = section(content, "RECORDED ISSUES", &issueRows_);
  // Issue rows have no vertical margins of their own, so the gap comes from here; marker rows
  // bring 3 px above and below instead.
  issueRows_->setSpacing(8);
  column->addWidget(markersPart_);
  column->addWidget(issuesPart_);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  card_ = new ActionButton("photo", QStringLiteral("Share Card"), 11, Weight::semibold, content);
  report_ = new ActionButton("square.and.arrow.up", QStringLiteral("Export Report"), 11,
                             Weight::semibold, content);
  actions->addWidget(card_, 1);
  actions->addWidget(report_, 1);
  column->addLayout(actions);
  // The message sits in a wrapper that is shown and hidden as a whole, so an unused failure line
  // takes no room or spacing in the column.
  failureBox_ = new QWidget(content);
  exportFailure_ = makeText(failureBox_, 11, Weight::regular, Token::redSoft, 0);
  vbox(failureBox_, 0)->addWidget(exportFailure_);
  column->addWidget(failureBox_);
  failureBox_->hide();
  column->addStretch(1);

  scroll_ = new PanelScroll(content, this);
  // Must follow the creation of scroll_, which setMaxHeight dereferences.
  setMaxHeight(maxHeight);
  layout->addWidget(scroll_);
  layout->addStretch(1);

  connect(retry_, &QAbstractButton::clicked, this, &SessionRecapPanel::retry);
  connect(card_, &QAbstractButton::clicked, this, &SessionRecapPanel::exportCard);
  connect(report_, &QAbstractButton::clicked, this, &SessionRecapPanel::exportReport);
  // The controller is optional. Without it nothing is connected and updateExportButtons keeps both
  // buttons disabled.
  if (qt::ExportController* exports = context_.services.exports) {
    connect(exports, &qt::ExportController::busyChanged, this,
            &SessionRecapPanel::updateExportButtons);
    connect(exports, &qt::ExportController::saveFailed, this,
            [this](qt::ExportKind kind, const QString& message) {
              // The controller also reports on incident reports, which this panel does not start;
              // their outcome must neither show nor hide a message here.
              if (kind != qt::ExportKind::incidentReport) showExportFailure(message);
            });
    connect(exports, &qt::ExportController::saved, this, [this](qt::ExportKind kind) {
      if (kind != qt::ExportKind::incidentReport) failureBox_->hide();
    });
  }
  // Every widget exists by now, which refresh() and fill() rely on. state_ starts as loading, so a
  // first result of loading is not logged.
  refresh();
}

QWidget* SessionRecapPanel::part(Part p) const {
  switch (p) {
    case Part::timeline: return timelinePart_;
    case Part::markers: return markersPart_;
    case Part::issues: return issuesPart_;
  }
  // Reached only for a value outside the enum.
  return nullptr;
}

void SessionRecapPanel::setMaxHeight(int maxHeight) { scroll_->setMaxHeight(maxHeight); }

// Tells the fetch whether the panel is on screen at this moment; a hidden panel reports through
// showEvent later.
void SessionRecapPanel::setSessionId(const std::string& id) { fetch_.setId(id, isVisible()); }

void SessionRecapPanel::retry() {
  // While an answer is outstanding a second click is dropped, so it does not ask twice.
  if (fetch_.waiting()) return;
  fetch_.ask();
}

void SessionRecapPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fetch_.shown();
}

void SessionRecapPanel::refresh() {
  // The old state is kept only to log changes. The views and the content are updated on every
  // call, so a new detail that arrives while already ready is still shown.
  const RecapState was = state_;
  const auto& detail = fetch_.value();
  state_ = recap::recapState(detail.has_value(), fetch_.waiting());
  loading_->setVisible(state_ == RecapState::loading);
  failure_->setVisible(state_ == RecapState::failed);
  scroll_->setVisible(state_ == RecapState::ready);
  if (detail) fill(*detail);
  if (state_ == was) return;
  // The id may come from a route given on the command line: quoted.
  const QString id = QString::fromStdString(zr::util::debug_quote(fetch_.id()));
  // From here on the state is ready, and the log line dereferences detail, so recapState may
  // return ready only when there is a value. The marker count is also current, because fill() has
  // already rebuilt the rows.
  if (state_ != RecapState::ready) {
    qCDebug(lcPanels).noquote() << QStringLiteral("session %1 %2").arg(
        id, state_ == RecapState::loading ? "loading" : "failed");
    return;
  }
  qCDebug(lcPanels).noquote()
      << QStringLiteral("session %1 ready; score %2; timeline: %3 samples, %4 incidents, %5 markers")
             .arg(id, QString::fromStdString(recap::scoreText(detail->summary)))
             .arg(detail->timeline.size())
             .arg(detail->incidents.size())
             .arg(markerRowCount());
}

// The score's colour is taken once and used for the symbol, status line and insight box; the ring
// derives the same colour from the summary when it paints.
void SessionRecapPanel::fill(const SessionDetail& d) {
  const SessionSummary& s = d.summary;
  const QColor tint = color(recap::scoreToken(s));
  // Held in a local so that it lasts through both row builders, and dereferenced without a check,
  // so it must hold a value.
  const auto timeText = currentTimeText(context_.services);

  ring_->setSummary(s);
  symbol_->setSymbol(recap::activitySymbol(s.kind));
  symbol_->setColor(tint);
  label_->setText(QString::fromStdString(s.appLabel));
  status_->setText(QString::fromStdString(recap::statusLine(s)));
  status_->setColor(tint);
  headline_->setText(QString::fromStdString(s.headline));
  // A hidden widget is left out of the layout along with its spacing, so an empty headline leaves
  // no gap.
  headline_->setVisible(!s.headline.empty());
  const auto change = recap::changeLine(s);
  // Without a change line the old text stays in the label but is hidden, and the next line that
  // exists overwrites it.
  change_->setVisible(change.has_value());
  if (change) {
    change_->setText(QString::fromStdString(change->text));
    change_->setColor(color(change->token));
  }
  tiles_->setTiles(recap::tiles(s));

  timelinePart_->setVisible(!d.timeline.empty());
  // Passed on even when the timeline is empty and hidden, so that neither widget keeps the
  // previous session's detail.
  timeline_->setDetail(d);
  legend_->setDetail(d);
  insights_->setInsights(recap::insights(s), tint);
  fillMarkers(d, *timeText);
  fillIssues(d, *timeText);
  updateExportButtons();
}

void SessionRecapPanel::fillMarkers(const SessionDetail& d, const present::TimeText& tt) {
  clear(markerRows_);
  // clear() has just deleted the labels these pairs point to, so the pointers must go before
  // anything reads them.
  markerTexts_.clear();
  for (const LagMarker& marker : d.markers) {
    const recap::MarkerRow row = recap::markerRow(marker, d.timeline, tt);
    auto* line = new QWidget(markersPart_);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(8);
    auto* bolt = new SymbolView(10, Weight::regular, line);
    bolt->setSymbol("bolt.fill");
    bolt->setColor(color(Token::amber));
    auto* time = makeText(line, 11, Weight::semibold, Token::textSecondary);
    time->setText(QString::fromStdString(row.time));
    auto* figures = new ClampedText(line);
    figures->setFont(pixelFont(10.5));
    // Figures are missing when the marker has no sample to take them from, as with an empty
    // timeline. The label is then hidden but still recorded below, so index i stays marker i and
    // markerFigures returns an empty string.
    if (row.figures) {
      figures->setText(QString::fromStdString(row.figures->text));
      figures->setColor(color(row.figures->token));
    }
    figures->setVisible(row.figures.has_value());
    layout->addWidget(bolt, 0, Qt::AlignVCenter);
    layout->addWidget(time, 0, Qt::AlignVCenter);
    // The stretch pushes the figures to the right edge, leaving bolt and time at the left.
    layout->addStretch(1);
    layout->addWidget(figures, 0, Qt::AlignVCenter);
    markerRows_->addWidget(line);
    markerTexts_.emplace_back(time, figures);
  }
  // Hides the heading too, so it never stands over an empty list.
  markersPart_->setVisible(!d.markers.empty());
}

void SessionRecapPanel::fillIssues(const SessionDetail& d, const present::TimeText& tt) {
  clear(issueRows_);
  for (const Incident& incident : d.incidents) {
    const recap::IssueRow row = recap::issueRow(incident, tt);
    auto* line = new QWidget(issuesPart_);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* dotBox = new QWidget(line);
    // The 6 px dot starts 5 px down, which puts its centre 8 px below the row's top, beside the
    // first line of the verdict. The stretch below keeps it there when the verdict wraps.
    auto* dotColumn = vbox(dotBox, 0, QMargins(0, 5, 0, 0));
    dotColumn->addWidget(new Dot(6, color(Token::redSoft), dotBox));
    dotColumn->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* verdict = makeText(line, 11.5, Weight::medium, Token::textSecondary, 0);
    verdict->setText(QString::fromStdString(row.verdict));
    auto* time = makeText(line, 10, Weight::regular, Token::textFaint);
    time->setText(QString::fromStdString(row.time));
    text->addWidget(verdict);
    text->addWidget(time);
    layout->addWidget(dotBox, 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    issueRows_->addWidget(line);
  }
  // Only the number is kept, as nothing reads the issue rows' texts back.
  issueCount_ = static_cast<int>(d.incidents.size());
  issuesPart_->setVisible(!d.incidents.empty());
}

int SessionRecapPanel::markerRowCount() const { return static_cast<int>(markerTexts_.size()); }

QString SessionRecapPanel::markerTime(int index) const {
  // at() throws for a row that does not exist; a negative index becomes a huge size_t and throws
  // as well.
  return markerTexts_.at(static_cast<size_t>(index)).first->text();
}

QString SessionRecapPanel::markerFigures(int index) const {
  return markerTexts_.at(static_cast<size_t>(index)).second->text();
}

QColor SessionRecapPanel::markerFiguresColor(int index) const {
  // Only tells something for a row with figures; otherwise it is whatever colour the label started
  // with.
  return markerTexts_.at(static_cast<size_t>(index)).second->color();
}

int SessionRecapPanel::issueRowCount() const { return issueCount_; }

void SessionRecapPanel::updateExportButtons() {
  const qt::ExportController* exports = context_.services.exports;
  // Needs a loaded detail and an idle controller, with the pointer tested before busy() is called.
  // fill() runs this for a new detail and busyChanged for the start and end of an export.
  const bool enabled = fetch_.value().has_value() && exports && !exports->busy();
  card_->setEnabled(enabled);
  report_->setEnabled(enabled);
}

void SessionRecapPanel::exportCard() {
  qt::ExportController* exports = context_.services.exports;
  const auto& detail = fetch_.value();
  // Checked here as well as in the buttons' state, because the detail is dereferenced below.
  if (!detail || !exports) return;
  // A new attempt takes away the message of the last one.
  failureBox_->hide();
  const QByteArray png = encodePng(renderShareCard(detail->summary));
  // Nothing reaches the controller in this case, so no saveFailed would follow and the panel has
  // to report it itself.
  if (png.isEmpty()) {
    showExportFailure(QStringLiteral("Could not draw the share card."));
    return;
  }
  exports->save(qt::ExportKind::shareCard, recap::cardFileName(detail->summary), png);
}

void SessionRecapPanel::exportReport() {
  qt::ExportController* exports = context_.services.exports;
  if (!fetch_.value() || !exports) return;
  failureBox_->hide();
  // Only the detail is passed; a failure comes back through saveFailed.
  exports->exportSessionReport(*fetch_.value());
}

void SessionRecapPanel::showExportFailure(const QString& message) {
  exportFailure_->setText(message);
  failureBox_->show();
}

}  // namespace app::gui
