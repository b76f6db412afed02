/*
 * Shows the session and incident lists under a picker and keeps them in step with LiveStatus. Its
 * change signals lead to showSessions and showIncidents, which copy the model's list into the view
 * and swap the rows with the empty state. The picker and outside callers both go through
 * setSection, which leaves one of the two scroll areas visible. An activated row is turned into a
 * route and pushed onto the route stack from the event loop. A timer that runs between showEvent
 * and hideEvent keeps the displayed times moving.
 */
#include "gui/history/history_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/segmented_picker.h"
#include "gui/components/symbol_view.h"
#include "gui/history/empty_state.h"
#include "gui/history/incident_list.h"
#include "gui/history/session_list.h"
#include "gui/navigation/panel_log.h"
#include "gui/navigation/route_stack.h"
#include "gui/theme/color.h"
#include "qt/live/live_status.h"
#include "qt/live/service_settings.h"

namespace app::gui {

using present::Token;
using present::history::Section;
using present::popover::Route;
namespace rows = present::history;

namespace {

constexpr int kListPadding = 7;
// Wording that depends on the present time can lag by up to one tick: a minute count may turn over
// as much as 30 seconds late.
constexpr std::chrono::seconds kClockTick{30};

// The titles follow the order of kSections, because the picker's index is used to look up
// kSections again. Index 0 must stay Sessions, as setSection assumes.
QStringList sectionTitles() {
  QStringList titles;
  for (Section s : rows::kSections) titles << toQString(rows::sectionTitle(s));
  return titles;
}

// A column without margins whose children the panel shows or hides.
QVBoxLayout* column(QWidget* owner, int margin, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

HistoryPanel::HistoryPanel(PanelContext context, int maxHeight, QWidget* parent)
    : QWidget(parent), context_(context) {
  // Both callables read their source when called, so the lists get the present time and format and
  // not those of construction. They hold the LiveStatus address and a copy of the services, not
  // this panel.
  auto nowMs = [live = &context_.live] { return live->clock().wallMs(); };
  auto timeText = [services = context_.services] { return currentTimeText(services); };

  auto* layout = column(this, 0, 0);
  pickerRow_ = new QWidget(this);
  auto* pickerLayout = column(pickerRow_, 0, 0);
  pickerLayout->setContentsMargins(14, 10, 14, 3);
  picker_ = new SegmentedPicker(sectionTitles(), pickerRow_);
  picker_->setAccessibleName(QStringLiteral("History"));
  pickerLayout->addWidget(picker_);
  layout->addWidget(pickerRow_);

  // Sessions: the empty state or the rows.
  auto* sessionsContent = new QWidget;
  auto* sessionsColumn = column(sessionsContent, 0, 0);
  sessionsEmpty_ = new EmptyState({rows::kSessionsEmptySymbol, 32, Token::textTertiary, 14, 11.5, 34},
                                  toQString(rows::kSessionsEmptyTitle), sessionsContent);
  sessionsEmpty_->setBody(toQString(rows::kSessionsEmptyBody));
  sessionRows_ = new QWidget(sessionsContent);
  sessions_ = new SessionList(nowMs, timeText, sessionRows_);
  column(sessionRows_, kListPadding, 0)->addWidget(sessions_);
  sessionsColumn->addWidget(sessionsEmpty_);
  sessionsColumn->addWidget(sessionRows_);
  sessionsColumn->addStretch(1);
  sessionsScroll_ = new PanelScroll(sessionsContent, this);

  // Incidents: the empty state, or the summary line over the rows.
  auto* incidentsContent = new QWidget;
  auto* incidentsColumn = column(incidentsContent, 0, 0);
  incidentsEmpty_ = new EmptyState({rows::kIncidentsEmptySymbol, 34, Token::green, 15, 12, 40},
                                   toQString(rows::kIncidentsEmptyTitle), incidentsContent);
  incidentRows_ = new QWidget(incidentsContent);
  auto* incidentColumn = column(incidentRows_, kListPadding, 6);
  // The summary line is a child of incidentRows_, so it disappears together with the rows when the
  // list is empty.
  auto* summaryLine = new QWidget(incidentRows_);
  auto* summaryRow = new QHBoxLayout(summaryLine);
  summaryRow->setContentsMargins(10, 8, 10, 8);
  summaryRow->setSpacing(8);
  summarySymbol_ = new SymbolView(12, Weight::semibold, summaryLine);
  summary_ = makeText(summaryLine, 11.5, Weight::medium, Token::textSecondary);
  summaryRow->addWidget(summarySymbol_);
  summaryRow->addWidget(summary_, 1);
  incidents_ = new IncidentList(nowMs, timeText, incidentRows_);
  incidentColumn->addWidget(summaryLine);
  incidentColumn->addWidget(incidents_);
  incidentsColumn->addWidget(incidentsEmpty_);
  incidentsColumn->addWidget(incidentRows_);
  incidentsColumn->addStretch(1);
  incidentsScroll_ = new PanelScroll(incidentsContent, this);

  // Must come after the picker row and both scroll areas exist, since it measures the one and sets
  // the limit on the others.
  setMaxHeight(maxHeight);
  layout->addWidget(sessionsScroll_);
  layout->addWidget(incidentsScroll_);
  layout->addStretch(1);

  connect(picker_, &SegmentedPicker::currentChanged, this, [this](int index) {
    setSection(rows::kSections[index]);
  });
  // The row number becomes an id right here. The push happens later, and by then the list may have
  // changed and the same number could mean another session.
  connect(sessions_, &SessionList::rowActivated, this, [this](int row) {
    open(Route::session(sessions_->items().at(static_cast<size_t>(row)).id));
  });
  connect(incidents_, &IncidentList::rowActivated, this, [this](int row) {
    open(Route::incident(incidents_->items().at(static_cast<size_t>(row)).id));
  });
  qt::LiveStatus& live = context_.live;
  connect(&live, &qt::LiveStatus::sessionsChanged, this, [this] {
    showSessions();
    logLists();
  });
  connect(&live, &qt::LiveStatus::incidentsChanged, this, [this] {
    showIncidents();
    logLists();
  });
  // The incident list follows the service only while its tab is on screen.
  live.watchIncidentsWhileShown(incidentsScroll_, incidentsScroll_->isVisible());
  connect(&context_.settings, &qt::ServiceSettings::retentionHoursChanged, this, &HistoryPanel::showRetention);

  clockTick_.setInterval(kClockTick);
  connect(&clockTick_, &QTimer::timeout, this, [this] {
    sessions_->refreshTimes();
    incidents_->refreshTimes();
  });

  // Fills the panel from what the model holds already, so it has content before any signal
  // arrives. setSection then hides the incident list, which nothing has done so far.
  showSessions();
  showIncidents();
  showRetention();
  setSection(Section::sessions);
  logLists();
  // Once per build: the list arrives later through sessionsChanged.
  live.refreshSessions();
}

// With a picker row 40 high, a maxHeight of 440 leaves 400 for the list. A maxHeight of 90 would
// leave 50, which is raised to 60, so in very little room the panel can ask for more than it was
// given.
void HistoryPanel::setMaxHeight(int maxHeight) {
  // The lists take what the picker leaves.
  const int listMax = std::max(60, maxHeight - pickerRow_->sizeHint().height());
  sessionsScroll_->setMaxHeight(listMax);
  incidentsScroll_->setMaxHeight(listMax);
}

// The picker holds the only record of the current section, so there is no second field that could
// disagree with it.
Section HistoryPanel::section() const { return rows::kSections[picker_->current()]; }

// Handles calls from code as well as from the picker. In the second case the picker already has
// this index and only the visibility changes.
void HistoryPanel::setSection(Section section) {
  picker_->setCurrent(section == Section::sessions ? 0 : 1);
  sessionsScroll_->setVisible(section == Section::sessions);
  incidentsScroll_->setVisible(section == Section::incidents);
}

void HistoryPanel::logLists() const {
  qCDebug(lcPanels).noquote() << QStringLiteral("history: %1 sessions, %2 incidents")
                                     .arg(sessions_->count())
                                     .arg(incidents_->count());
}

// The rows and the empty state get opposite visibility from the same list, so one of them is
// always chosen.
void HistoryPanel::showSessions() {
  const auto& list = context_.live.sessions();
  sessions_->setItems(list);
  sessionsEmpty_->setVisible(list.empty());
  sessionRows_->setVisible(!list.empty());
}

void HistoryPanel::showIncidents() {
  const auto& list = context_.live.incidents();
  incidents_->setItems(list);
  incidentsEmpty_->setVisible(list.empty());
  incidentRows_->setVisible(!list.empty());
  // The summary is worked out from the same list as the rows, so its count and total match them.
  // It is also set for an empty list, though it is hidden then.
  const rows::HistorySummary summary = rows::historySummary(list);
  summarySymbol_->setSymbol(summary.symbol);
  summarySymbol_->setColor(color(summary.token));
  summary_->setText(QString::fromStdString(summary.text));
}

// Only the incident text names the retention window; the session text is fixed at construction.
void HistoryPanel::showRetention() {
  incidentsEmpty_->setBody(
      QString::fromStdString(rows::incidentsEmptyBody(context_.settings.retentionHours())));
}

QString HistoryPanel::summaryText() const { return summary_->text(); }

std::string_view HistoryPanel::summarySymbol() const { return summarySymbol_->symbolName(); }

void HistoryPanel::open(Route route) {
  // After the click has been handled: the host replaces this panel when
  // the stack changes.
  RouteStack* path = &context_.path;
  // The call captures the stack and the route but not this, so it still works if the panel is gone
  // by then. With the stack as its context object, it is dropped if the stack is destroyed first.
  QMetaObject::invokeMethod(path, [path, route = std::move(route)] { path->push(route); },
                            Qt::QueuedConnection);
}

// The timer stands still while the panel is hidden, so the times are refreshed at once instead of
// staying old until the first tick.
void HistoryPanel::showEvent(QShowEvent* event) {
  sessions_->refreshTimes();
  incidents_->refreshTimes();
  clockTick_.start();
  QWidget::showEvent(event);
}

void HistoryPanel::hideEvent(QHideEvent* event) {
  clockTick_.stop();
  QWidget::hideEvent(event);
}

}  // namespace app::gui
