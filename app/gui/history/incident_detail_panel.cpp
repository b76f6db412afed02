/*
 * Shows one incident, first from the entry in the live list and then from the full detail once
 * that has been fetched. refresh() is the centre: it works out the state from the fetched value,
 * the list and whether a request is pending, then shows either the status text or the filled
 * content. It runs at construction, from the fetch, and on list changes as long as no detail has
 * arrived. fill() writes the incident into the sections and hides those it has no data for.
 * Exporting needs the fetched detail, so the button follows both the fetch and the export
 * controller.
 */
#include "gui/history/incident_detail_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "core/present/history/rows.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/history/detail_rows.h"
#include "gui/history/path_trace_view.h"
#include "gui/history/trend_chart.h"
#include "gui/navigation/panel_log.h"
#include "gui/theme/color.h"
#include "qt/export/export_controller.h"
#include "qt/live/live_status.h"
#include "util/debug_quote.h"

namespace app::gui {

using present::Token;
using present::history::DetailState;
namespace detail = present::history;

namespace {

constexpr int kInset = 16;

// A heading over its content, with room below it; hidden, it takes none.
QWidget* section(QWidget* parent, const char* heading, QWidget* body, int below) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  // The space below belongs to the box itself and the outer column has no spacing, so hiding a
  // section removes its heading, body and gap in one go.
  column->setContentsMargins(0, 0, 0, below);
  column->setSpacing(6);
  column->addWidget(makeHeading(box, QString::fromLatin1(heading)));
  body->setParent(box);
  column->addWidget(body);
  return box;
}

}  // namespace

IncidentDetailPanel::IncidentDetailPanel(PanelContext context, std::string incidentId,
                                         int maxHeight, QWidget* parent)
    : QWidget(parent),
      context_(context),
      fetch_(this, std::move(incidentId),
             [live = &context_.live](const std::string& id, QObject* ctx, auto done) {
               // The request goes to LiveStatus with a context object and a completion callback,
               // and fetch_ is also given refresh() to call, so an answer reaches the widgets by
               // that route.
               live->incidentDetail(id, ctx, std::move(done));
             },
             [this] { refresh(); }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // "Loading…" and "Incident not found": centred, 40 above and below.
  auto* statusBox = new QWidget(this);
  auto* statusColumn = new QVBoxLayout(statusBox);
  statusColumn->setContentsMargins(kInset, 40, kInset, 40);
  status_ = makeText(statusBox, 12, Weight::regular, Token::textLabel);
  status_->setAlignment(Qt::AlignHCenter);
  statusColumn->addWidget(status_);
  layout->addWidget(statusBox);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(9);
  header->addWidget(new Dot(9, color(Token::red), content), 0, Qt::AlignVCenter);
  headline_ = makeText(content, 14, Weight::bold, Token::textPrimary);
  header->addWidget(headline_, 1, Qt::AlignVCenter);
  column->addLayout(header);
  column->addSpacing(3);
  subheadline_ = makeText(content, 11.5, Weight::regular, Token::textLabel, 0);
  column->addWidget(subheadline_);
  column->addSpacing(14);

  // The section bodies are created without a parent because section() puts them into its box,
  // which then owns them.
  timing_ = new TimingRows;
  timingPart_ = section(content, "TIMING", timing_, 14);
  network_ = new NetworkRowView;
  networkPart_ = section(content, "NETWORK", network_, 10);
  evidence_ = new EvidenceList;
  evidencePart_ = section(content, "EVIDENCE", evidence_, 10);

  auto* loss = new QWidget;
  auto* lossColumn = new QVBoxLayout(loss);
  lossColumn->setContentsMargins(0, 0, 0, 0);
  lossColumn->setSpacing(4);
  chart_ = new IncidentTrendChart(loss);
  lossColumn->addWidget(chart_);
  auto* caption = makeText(loss, 10, Weight::regular, Token::textFaint);
  caption->setText(QStringLiteral("before \u00b7 during \u00b7 after"));
  lossColumn->addWidget(caption);
  lossPart_ = section(content, "PACKET LOSS", loss, 12);

  path_ = new PathTraceView;
  pathPart_ = section(content, "WHERE IT BROKE", path_, 12);
  conclusion_ = new ClampedText;
  conclusion_->setFont(pixelFont(12.5));
  conclusion_->setColor(color(Token::textSecondary));
  conclusion_->setMaxLines(0);
  conclusionPart_ = section(content, "CONCLUSION", conclusion_, 12);
  // The order here is the order on screen from top to bottom.
  for (QWidget* w : {timingPart_, networkPart_, evidencePart_, lossPart_, pathPart_, conclusionPart_})
    column->addWidget(w);

  export_ = new ActionButton("square.and.arrow.up", QStringLiteral("Export Evidence Report\u2026"),
                             12, Weight::medium, content);
  column->addWidget(export_);
  // A save that failed says why, under the button.
  exportFailure_ = makeText(content, 11, Weight::regular, Token::redSoft, 0);
  auto* failureBox = new QWidget(content);
  auto* failureColumn = new QVBoxLayout(failureBox);
  failureColumn->setContentsMargins(0, 6, 0, 0);
  // The text moves into a box that carries the 6 pixels above it, so text and gap are hidden
  // together. startExport reaches this box through parentWidget(), so the label must remain its
  // direct child.
  exportFailure_->setParent(failureBox);
  failureColumn->addWidget(exportFailure_);
  column->addWidget(failureBox);
  failureBox->hide();
  column->addStretch(1);

  scroll_ = new PanelScroll(content, this);
  setMaxHeight(maxHeight);
  layout->addWidget(scroll_);
  layout->addStretch(1);

  connect(export_, &QAbstractButton::clicked, this, &IncidentDetailPanel::startExport);
  // Once the detail is there, the panel shows that and ignores list changes. Until then a change
  // can add, update or remove the listed entry.
  connect(&context_.live, &qt::LiveStatus::incidentsChanged, this, [this] {
    if (!fetch_.value()) refresh();
  });
  // refresh() looks the id up in the live list, so the list has to be followed while this panel is
  // on screen too, not just on the history tab.
  context_.live.watchIncidentsWhileShown(this, isVisible());
  // The controller may be null. Nothing is connected then, and updateExportButton keeps the button
  // disabled.
  if (qt::ExportController* exports = context_.services.exports) {
    connect(exports, &qt::ExportController::busyChanged, this,
            &IncidentDetailPanel::updateExportButton);
    connect(exports, &qt::ExportController::saveFailed, this,
            [this, failureBox](qt::ExportKind kind, const QString& message) {
              // The controller reports on other kinds of export as well; their failures do not
              // belong under this button.
              if (kind != qt::ExportKind::incidentReport) return;
              exportFailure_->setText(message);
              failureBox->show();
            });
    connect(exports, &qt::ExportController::saved, this, [failureBox](qt::ExportKind kind) {
      if (kind == qt::ExportKind::incidentReport) failureBox->hide();
    });
  }
  refresh();
}

// Returns the whole section box with its heading, so its visibility tells whether the section is
// shown. A value outside the enum gives null.
QWidget* IncidentDetailPanel::part(Part p) const {
  switch (p) {
    case Part::timing: return timingPart_;
    case Part::network: return networkPart_;
    case Part::evidence: return evidencePart_;
    case Part::packetLoss: return lossPart_;
    case Part::whereItBroke: return pathPart_;
    case Part::conclusion: return conclusionPart_;
  }
  return nullptr;
}

void IncidentDetailPanel::setMaxHeight(int maxHeight) { scroll_->setMaxHeight(maxHeight); }

void IncidentDetailPanel::setIncidentId(const std::string& id) { fetch_.setId(id, isVisible()); }

void IncidentDetailPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fetch_.shown();
}

// Can be called any number of times: it derives everything from the current list and fetch_, and
// keeps just the previous state, to log changes and not repeats.
void IncidentDetailPanel::refresh() {
  const auto& list = context_.live.incidents();
  auto listed = std::find_if(list.begin(), list.end(),
                             [this](const Incident& i) { return i.id == fetch_.id(); });
  const DetailState was = state_;
  const auto& value = fetch_.value();
  // Three facts decide the state: whether the detail has arrived, whether the list has the
  // incident, and whether an answer is still awaited. Listed and detailed show content; otherwise
  // the status text takes its place.
  state_ = detail::detailState(value.has_value(), listed != list.end(), fetch_.waiting());
  const bool shown = state_ == DetailState::listed || state_ == DetailState::detailed;
  status_->parentWidget()->setVisible(!shown);
  scroll_->setVisible(shown);
  if (!shown) {
    if (state_ != was)
      qCDebug(lcPanels).noquote() << QStringLiteral("incident %1 %2").arg(
          QString::fromStdString(zr::util::debug_quote(fetch_.id())),
          state_ == DetailState::loading ? "loading" : "not found");
    status_->setText(toQString(state_ == DetailState::loading ? detail::kLoadingText
                                                                : detail::kNotFoundText));
    return;
  }
  // The fetched detail wins over the list entry. listed may be the end iterator here, so this
  // depends on detailState reporting a shown state only when a value or a list entry exists.
  fill(value ? value->incident : *listed);
  if (state_ != was) {
    // isHidden() reports what fill() has just set on this part. isVisible() would also be false
    // whenever the panel itself is not on screen yet, and the log would then wrongly say there is
    // no route.
    const QString verdict = pathPart_->isHidden() ? QStringLiteral("(no route)") : path_->verdict();
    qCDebug(lcPanels).noquote() << QStringLiteral("incident %1 %2; where it broke: %3")
                                       .arg(QString::fromStdString(zr::util::debug_quote(fetch_.id())),
                                            state_ == DetailState::detailed ? "detailed" : "listed",
                                            verdict.isEmpty() ? QStringLiteral("(no sentence)") : verdict);
  }
}

// Used for a list entry and for a fetched detail alike. The incident gives the texts, while the
// loss chart and the export button look at fetch_ directly, since they need more than the list
// holds.
void IncidentDetailPanel::fill(const Incident& incident) {
  const auto timeText = currentTimeText(context_.services);
  headline_->setText(toQString(detail::headline(incident)));
  subheadline_->setText(QString::fromStdString(detail::subheadline(incident)));
  timing_->setRows(detail::timingRows(incident, *timeText));
  networkPart_->setVisible(incident.network.has_value());
  // Without a network the row keeps its earlier content, which does not show because the section
  // is hidden.
  if (incident.network) network_->setRow(detail::networkRow(*incident.network));
  evidence_->setItems(incident.evidence);
  const auto& value = fetch_.value();
  // A listed incident has no samples to draw, so the loss section appears only after the detail
  // has arrived and if it contains a series.
  const bool series = value && detail::hasSeries(*value);
  lossPart_->setVisible(series);
  if (series) chart_->setDetail(*value);
  pathPart_->setVisible(!incident.path.empty());
  // Set even when the path is empty and its section hidden, so the view does not hold on to an
  // earlier incident.
  path_->setIncident(incident);
  conclusion_->setText(QString::fromStdString(incident.verdict.text));
  updateExportButton();
}

void IncidentDetailPanel::updateExportButton() {
  const qt::ExportController* exports = context_.services.exports;
  // Needs the fetched detail, a controller, and no export running. The order matters: exports is
  // tested before busy() is called on it.
  export_->setEnabled(fetch_.value().has_value() && exports && !exports->busy());
}

void IncidentDetailPanel::startExport() {
  // Checks again what the button state already implies, because both are dereferenced below.
  if (!fetch_.value() || !context_.services.exports) return;
  // Clears the message of an earlier failure before the new attempt, so a message that shows
  // afterwards belongs to this one.
  exportFailure_->parentWidget()->hide();
  context_.services.exports->exportIncidentReport(*fetch_.value());
}

}  // namespace app::gui
