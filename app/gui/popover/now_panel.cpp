/*
 * Stacks the panel's sections in one column and keeps them current from the engine's live models.
 * refresh() feeds the sections and computes a look, the record of what is shown and how, which
 * applyLook() puts on the widgets and stores in look_. The narrower slots each feed their own
 * widgets, change their part of a copy of look_ and apply it only when something differs. They all
 * ask deferred() first, so a hidden panel just marks itself stale and showEvent() makes up for it
 * with one full refresh.
 */
#include "gui/popover/now_panel.h"

#include <QVBoxLayout>

#include <QHBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/internet_controls_chip.h"
#include "gui/components/metric_tiles.h"
#include "gui/components/network_chip.h"
#include "gui/components/sparkline.h"
#include "gui/components/status_header.h"
#include "gui/components/symbol_view.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/route_stack.h"
#include "gui/popover/activity_card.h"
#include "gui/popover/footer_actions.h"
#include "gui/popover/popover_parts.h"
#include "gui/popover/recap_card.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/engine_client.h"

namespace app::gui::popover {

using G = present::popover::NowPanelGeometry;
using present::popover::CardChoice;

NowPanel::NowPanel(qt::EngineClient& engine, RouteStack& path, QWidget* overlaySection,
                   QWidget* parent)
    : QWidget(parent), engine_(engine), path_(path) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, G::topSpace, 0, 0);
  column->setSpacing(0);
  // The wrapper carries the section's margins, so hiding the wrapper removes the space along with
  // the content. The code below finds it through parentWidget(), which requires it to stay the
  // child's direct parent.
  auto section = [&](QWidget* child, int top, int bottom) {
    column->addWidget(insetStrip(child, G::inset, top, G::inset, bottom, this));
  };

  header_ = new StatusHeader(this);
  column->addWidget(header_);
  // Apart from the header: history may go unsaved while the figures above
  // are live, and the two must not be read as one.
  auto* note = new QWidget;
  auto* noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(0, 0, 0, 0);
  noteRow->setSpacing(6);
  auto* noteSymbol = new SymbolView(11, Weight::bold, note);
  noteSymbol->setSymbol("exclamationmark.triangle");
  noteSymbol->setColor(color(present::Token::amber));
  storeNote_ = new ClampedText(note);
  storeNote_->setObjectName(QStringLiteral("storeNote"));
  storeNote_->setFont(pixelFont(11.5, Weight::medium));
  storeNote_->setColor(color(present::Token::amber));
  storeNote_->setMaxLines(2);
  noteRow->addWidget(noteSymbol, 0, Qt::AlignTop);
  noteRow->addWidget(storeNote_, 1);
  section(note, 0, G::chipBelow);
  storeNoteStrip_ = note->parentWidget();
  column->addWidget(new Divider(this));
  tiles_ = new MetricTiles;
  section(tiles_, G::tilesPadV, G::tilesPadV);
  network_ = new NetworkChip;
  section(network_, 0, G::chipBelow);
  controls_ = new InternetControlsChip;
  section(controls_, 0, G::chipBelow);

  // Both cards exist from the start; the rule picks which one shows.
  auto* cards = new QWidget;
  auto* cardColumn = new QVBoxLayout(cards);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(0);
  activity_ = new RealtimeActivityCard(engine_.live(), engine_.settings(), engine_.realtime(), cards);
  recap_ = new LatestRecapCard(cards);
  cardColumn->addWidget(activity_);
  cardColumn->addWidget(recap_);
  section(cards, 0, G::chipBelow);
  cardStrip_ = cards->parentWidget();
  // The id is read at the click, so the route leads to whichever session the card shows by then.
  connect(recap_, &LatestRecapCard::clicked, this,
          [this] { path_.push(present::popover::Route::session(recap_->summary().id)); });

  sparkline_ = new Sparkline;
  sparkline_->setFixedHeight(G::sparklineHeight);
  sparkline_->setMulticolor(true);
  section(sparkline_, 0, G::sparklineBelow);

  column->addWidget(new Divider(this));
  // The overlay section is optional. When given, it becomes a child of this panel, which then
  // deletes it; when null, its divider is left out too, so two dividers never meet.
  if (overlaySection) {
    overlaySection->setParent(this);
    overlaySection_ = overlaySection;
    column->addWidget(overlaySection);
    column->addWidget(new Divider(this));
  }

  auto* rows = new QWidget(this);
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(G::navInset, G::navInset, G::navInset, G::navInset);
  rowColumn->setSpacing(0);
  for (const auto& entry : present::popover::navRows()) {
    auto* row = new NavRow(std::string(entry.symbol), toQString(entry.title), rows);
    // The route is copied into the lambda, because the click comes long after the loop's entry is
    // out of scope.
    connect(row, &NavRow::clicked, this, [this, route = entry.route] { path_.push(route); });
    rowColumn->addWidget(row);
    navRows_.push_back(row);
  }
  column->addWidget(rows);
  column->addWidget(new Divider(this));

  footer_ = new FooterActions(engine_.live(), this);
  connect(footer_, &FooterActions::quitRequested, this, &NowPanel::quitRequested);
  column->addWidget(footer_);

  connect(&engine_.live(), &qt::LiveStatus::statusChanged, this, &NowPanel::onStatus);
  // Sessions, detection and the custom target setting are the three inputs of chooseCard(), so
  // their signals share one slot.
  connect(&engine_.live(), &qt::LiveStatus::sessionsChanged, this, &NowPanel::onSessionsOrDetection);
  connect(&engine_.realtime(), &qt::RealtimeSession::detectionChanged, this, &NowPanel::onSessionsOrDetection);
  connect(&engine_.settings(), &qt::ServiceSettings::customTargetEnabledChanged, this,
          &NowPanel::onSessionsOrDetection);
  connect(&engine_.live(), &qt::LiveStatus::latencyBufferChanged, this, &NowPanel::onLatency);
  connect(&engine_.network(), &qt::NetworkContextModel::networkContextChanged, this, &NowPanel::onNetwork);

  // Called directly rather than through a slot: the panel is not visible yet, and the slots would
  // put the work off.
  refresh();
}

// The two cards sit one level deeper than other sections, inside a shared container, so their
// parentWidget() would be that container and not the strip. Null gives null.
QWidget* NowPanel::strip(QWidget* section) const {
  if (section == activity_ || section == recap_) return cardStrip_;
  return section ? section->parentWidget() : nullptr;
}

bool NowPanel::hasHeightForWidth() const { return true; }

int NowPanel::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

present::popover::NowPanelInputs NowPanel::inputs() const {
  present::popover::NowPanelInputs in;
  in.status = engine_.live().status();
  in.hasNetworkContext = engine_.network().networkContext().has_value();
  in.customTargetEnabled = engine_.settings().customTargetEnabled();
  in.appDetected = engine_.realtime().detectedAppKind().has_value();
  in.sessions = engine_.live().sessions();
  in.latencySamples = engine_.live().latencyBuffer().size();
  return in;
}

void NowPanel::refresh() {
  stale_ = false;
  const Status& s = engine_.live().status();
  header_->setStatus(s);
  // The look comes from the same session list that is read below, which keeps sessionIndex valid
  // for at(); an index kept from an older list could be out of range and throw.
  auto look = present::popover::nowPanelLook(inputs());
  tiles_->setStatus(s);
  controls_->setCounts(s.internetControlsUp, s.internetControlsTotal);
  if (const auto& network = engine_.network().networkContext()) network_->setNetwork(*network);
  sparkline_->setSamples(engine_.live().latencyBuffer());
  if (look.card.kind == CardChoice::Kind::recap) {
    recap_->setSummary(engine_.live().sessions().at(look.card.sessionIndex));
  }
  applyLook(look);
}

void NowPanel::applyLook(const present::popover::NowPanelLook& look) {
  // Stored first, since the slots compare against look_ to decide whether anything has to be
  // applied.
  look_ = look;
  if (look.storeNote) storeNote_->setText(QString::fromStdString(*look.storeNote));
  storeNoteStrip_->setVisible(look.storeNote.has_value());
  strip(network_)->setVisible(look.showNetworkChip);
  strip(controls_)->setVisible(look.showInternetControls);
  activity_->setVisible(look.card.kind == CardChoice::Kind::realtime);
  recap_->setVisible(look.card.kind == CardChoice::Kind::recap);
  // With neither card chosen the strip goes as well, or its bottom margin would leave a gap.
  cardStrip_->setVisible(look.card.kind != CardChoice::Kind::none);
  strip(sparkline_)->setVisible(look.showSparkline);
  sparkline_->setColor(look.sparklineColor);
  sparkline_->setMulticolor(look.sparklineMulticolor);
}

// Returns true when the caller should stop. isVisible() is also false while a parent is hidden, so
// a closed window defers the work too. One flag is enough however many signals were missed,
// because refresh() reads everything anew.
bool NowPanel::deferred() {
  if (isVisible()) return false;
  stale_ = true;
  return true;
}

void NowPanel::onStatus() {
  if (deferred()) return;
  const Status& s = engine_.live().status();
  // The figures are passed on with every status, outside the comparison below, which covers only
  // the look.
  header_->setStatus(s);
  tiles_->setStatus(s);
  controls_->setCounts(s.internetControlsUp, s.internetControlsTotal);
  auto look = look_;
  present::popover::applyStatus(look, s);
  if (!(look == look_)) applyLook(look);
}

void NowPanel::onSessionsOrDetection() {
  if (deferred()) return;
  auto look = look_;
  look.card = present::popover::chooseCard(engine_.settings().customTargetEnabled(),
                                           engine_.realtime().detectedAppKind().has_value(),
                                           engine_.live().sessions());
  // Done even if the look turns out equal: when a new session takes index 0, kind and index are
  // the same as before, yet at(0) is now another session and the card needs its summary.
  if (look.card.kind == CardChoice::Kind::recap) {
    recap_->setSummary(engine_.live().sessions().at(look.card.sessionIndex));
  }
  if (!(look == look_)) applyLook(look);
}

void NowPanel::onLatency() {
  if (deferred()) return;
  sparkline_->setSamples(engine_.live().latencyBuffer());
  const bool show = engine_.live().latencyBuffer().size() >= present::popover::kSparklineMinSamples;
  // The layout is touched only when the count crosses the minimum. One sample short of it, show is
  // false and matches look_; the next sample flips it and applyLook() runs once, after which
  // further samples only feed the chart.
  if (show != look_.showSparkline) {
    auto look = look_;
    look.showSparkline = show;
    applyLook(look);
  }
}

void NowPanel::onNetwork() {
  if (deferred()) return;
  const auto& network = engine_.network().networkContext();
  // When the context is gone the chip keeps its last content and is hidden below, so it never has
  // to draw an empty network.
  if (network) network_->setNetwork(*network);
  if (network.has_value() != look_.showNetworkChip) {
    auto look = look_;
    look.showNetworkChip = network.has_value();
    applyLook(look);
  }
}

void NowPanel::showEvent(QShowEvent* event) {
  // Runs before the base handler, so the sections hold current data by the time the panel is
  // painted.
  if (stale_) refresh();
  QWidget::showEvent(event);
}

}  // namespace app::gui::popover
