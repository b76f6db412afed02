/*
 * Builds the popover's activity card and keeps it in step with three model objects. A connected
 * signal from one of them runs refresh(), which gathers the inputs, has the present layer turn
 * them into a look, and touches the child widgets only when that look differs from the last one
 * applied. While the card is hidden a signal just marks it stale, and the next show event catches
 * up before it logs. The buttons call the realtime session and leave the card alone; it changes
 * when the model signals back.
 */
#include "gui/popover/activity_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/round_button.h"
#include "gui/components/symbol_badge.h"
#include "gui/popover/popover_log.h"
#include "gui/popover/popover_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/live_status.h"
#include "qt/live/realtime_session.h"
#include "qt/live/service_settings.h"
#include "util/debug_quote.h"

namespace app::gui::popover {

using present::Token;
using G = present::popover::ActivityCardGeometry;

// Reads everything the look depends on in one go. An input added here also needs its change signal
// connected in the constructor, or the card keeps the old value until something else refreshes it.
present::popover::ActivityInputs activityInputs(const qt::LiveStatus& live,
                                                const qt::ServiceSettings& settings,
                                                const qt::RealtimeSession& realtime) {
  present::popover::ActivityInputs in;
  in.customTargetEnabled = settings.customTargetEnabled();
  in.customTargetLabel = settings.customTargetLabel().toStdString();
  in.customTargetHost = settings.customTargetHost().toStdString();
  in.detectedAppName = realtime.detectedAppName();
  in.detectedAppKind = realtime.detectedAppKind();
  in.detectedAppConfidence = realtime.detectedAppConfidence();
  in.detectedAppTransport = realtime.detectedAppTransport();
  in.detectedEndpointConfirmed = realtime.detectedEndpointConfirmed();
  in.serverProbeState = live.status().serverProbeState;
  in.serverLatencyMs = live.status().serverMetrics.latencyMs;
  in.canPinDetectedEndpoint = realtime.canPinDetectedEndpoint();
  return in;
}

// Only references to the model objects are kept, so all three must outlive the card.
RealtimeActivityCard::RealtimeActivityCard(qt::LiveStatus& live, qt::ServiceSettings& settings,
                                           qt::RealtimeSession& realtime, QWidget* parent)
    : QWidget(parent), live_(live), settings_(settings), realtime_(realtime) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(G::padH, G::padV, G::padH, G::padV);
  row->setSpacing(G::spacing);

  icon_ = new SymbolBadge(G::iconFrame, G::iconPx, Weight::semibold, this);
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(G::lineSpacing);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(G::titleDotSpacing);
  title_ = makeText(this, G::titlePx, Weight::semibold, Token::textPrimary);
  dot_ = new Dot(G::dot, this);
  titleRow->addWidget(title_, 0, Qt::AlignVCenter);
  titleRow->addWidget(dot_, 0, Qt::AlignVCenter);
  // The stretch takes the leftover width, which keeps the dot right behind the title.
  titleRow->addStretch(1);
  column->addLayout(titleRow);
  probe_ = makeText(this, G::probePx, Weight::medium, Token::textTertiary);
  column->addWidget(probe_);
  detail_ = makeText(this, G::detailPx, Weight::regular, Token::textFaint);
  column->addWidget(detail_);
  row->addLayout(column, 1);
  row->addSpacing(G::minGap);

  pin_ = new RoundButton("pin", G::buttonSymbolPx, Weight::semibold, color(Token::textTertiary),
                         color(Token::fill06), G::button, this);
  pin_->setToolTip(toQString(present::popover::kPinTooltip));
  pin_->setAccessibleName(pin_->toolTip());
  row->addWidget(pin_, 0, Qt::AlignVCenter);
  markLag_ = new RoundButton("bolt.fill", G::buttonSymbolPx, Weight::bold, color(Token::amber),
                             color(present::Paint{Token::amber, G::markLagFillOpacity}), G::button,
                             this);
  markLag_->setToolTip(toQString(present::popover::kMarkLagTooltip));
  markLag_->setAccessibleName(markLag_->toolTip());
  row->addWidget(markLag_, 0, Qt::AlignVCenter);

  // The sender is a child of the card and the context is the session, so these connections end
  // when either goes.
  connect(pin_, &RoundButton::clicked, &realtime_, [this] { realtime_.pinDetectedEndpoint(); });
  connect(markLag_, &RoundButton::clicked, &realtime_, [this] { realtime_.markLagNow(); });

  // isVisible() is also false while an ancestor is hidden, so a closed popover pays one flag per
  // signal.
  auto changed = [this] {
    if (isVisible()) {
      refresh();
    } else {
      stale_ = true;
    }
  };
  connect(&live_, &qt::LiveStatus::statusChanged, this, changed);
  connect(&realtime_, &qt::RealtimeSession::detectionChanged, this, changed);
  connect(&settings_, &qt::ServiceSettings::customTargetEnabledChanged, this, changed);
  connect(&settings_, &qt::ServiceSettings::customTargetLabelChanged, this, changed);
  connect(&settings_, &qt::ServiceSettings::customTargetHostChanged, this, changed);
  connect(&realtime_, &qt::RealtimeSession::canPinDetectedEndpointChanged, this, changed);
  // The card is not visible yet: this fills the children without logging.
  refresh();
}

void RealtimeActivityCard::refresh() {
  if (apply() && isVisible()) logLook();
}

bool RealtimeActivityCard::apply() {
  stale_ = false;
  auto look = present::popover::activityCardLook(activityInputs(live_, settings_, realtime_));
  // Without applied_, a first look equal to a default-constructed one would be skipped and the
  // children left unset.
  if (applied_ && look == look_) return false;
  applied_ = true;
  look_ = std::move(look);
  icon_->set(color(Token::fill10), look_.symbol, color(Token::textSecondary));
  title_->setText(QString::fromStdString(look_.title));
  dot_->setColor(color(look_.probe.color));
  probe_->setText(QString::fromStdString(look_.probe.text));
  detail_->setText(QString::fromStdString(look_.detail));
  pin_->setVisible(look_.showPinButton);
  return true;
}

// noquote() keeps Qt from quoting the whole line again around the already quoted title. The
// three-argument arg() fills its markers in one pass, so a title containing %2 is printed as it
// is.
void RealtimeActivityCard::logLook() const {
  // The title is an application's or the user's label: quoted.
  qCDebug(lcPopover).noquote() << QStringLiteral("activity %1 | %2 | %3")
                                      .arg(QString::fromStdString(zr::util::debug_quote(look_.title)),
                                           QString::fromStdString(look_.probe.text),
                                           QString::fromStdString(look_.detail));
}

// Calls apply() and not refresh(): the card already counts as visible here, so refresh() would log
// the new look and logLook() would log it a second time.
void RealtimeActivityCard::showEvent(QShowEvent* event) {
  if (stale_) apply();
  logLook();
  QWidget::showEvent(event);
}

// A pen is centred on its path, so with the outline 0.5 inside the edge the stroke covers 0 to 1;
// on the edge itself its outer half would be clipped.
void RealtimeActivityCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 1-pixel border lies inside the card.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(color(Token::fill10), 1));
  p.setBrush(color(Token::fill04));
  p.drawRoundedRect(box, G::cornerRadius, G::cornerRadius);
}

}  // namespace app::gui::popover
