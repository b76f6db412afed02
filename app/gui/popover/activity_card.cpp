#include "gui/popover/activity_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/round_button.h"
#include "gui/components/symbol_badge.h"
#include "gui/popover/popover_log.h"
#include "gui/popover/popover_parts.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/engine_client.h"
#include "util/debug_quote.h"

namespace app::gui::popover {

using present::Token;
using G = present::popover::ActivityCardGeometry;

present::popover::ActivityInputs activityInputs(const qt::EngineClient& engine) {
  present::popover::ActivityInputs in;
  in.customTargetEnabled = engine.customTargetEnabled();
  in.customTargetLabel = engine.customTargetLabel().toStdString();
  in.detectedAppName = engine.detectedAppName();
  in.detectedAppKind = engine.detectedAppKind();
  in.detectedAppConfidence = engine.detectedAppConfidence();
  in.detectedAppTransport = engine.detectedAppTransport();
  in.detectedEndpointConfirmed = engine.detectedEndpointConfirmed();
  in.serverProbeState = engine.status().serverProbeState;
  in.serverLatencyMs = engine.status().serverMetrics.latencyMs;
  in.canPinDetectedEndpoint = engine.canPinDetectedEndpoint();
  return in;
}

namespace {

ClampedText* line(QWidget* parent, double px, Weight weight, Token token) {
  auto* text = new ClampedText(parent);
  text->setFont(pixelFont(px, weight));
  text->setColor(color(token));
  return text;
}

}  // namespace

RealtimeActivityCard::RealtimeActivityCard(qt::EngineClient& engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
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
  title_ = line(this, G::titlePx, Weight::semibold, Token::textPrimary);
  dot_ = new Dot(G::dot, this);
  titleRow->addWidget(title_, 0, Qt::AlignVCenter);
  titleRow->addWidget(dot_, 0, Qt::AlignVCenter);
  titleRow->addStretch(1);
  column->addLayout(titleRow);
  probe_ = line(this, G::probePx, Weight::medium, Token::textTertiary);
  column->addWidget(probe_);
  detail_ = line(this, G::detailPx, Weight::regular, Token::textFaint);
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

  connect(pin_, &RoundButton::clicked, &engine_, [this] { engine_.pinDetectedEndpoint(); });
  connect(markLag_, &RoundButton::clicked, &engine_, [this] { engine_.markLagNow(); });

  auto changed = [this] {
    if (isVisible()) {
      refresh();
    } else {
      stale_ = true;
    }
  };
  connect(&engine_, &qt::EngineClient::statusChanged, this, changed);
  connect(&engine_, &qt::EngineClient::detectionChanged, this, changed);
  connect(&engine_, &qt::EngineClient::customTargetEnabledChanged, this, changed);
  connect(&engine_, &qt::EngineClient::customTargetLabelChanged, this, changed);
  connect(&engine_, &qt::EngineClient::canPinDetectedEndpointChanged, this, changed);
  refresh();
}

void RealtimeActivityCard::refresh() {
  if (apply() && isVisible()) logLook();
}

bool RealtimeActivityCard::apply() {
  stale_ = false;
  auto look = present::popover::activityCardLook(activityInputs(engine_));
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

void RealtimeActivityCard::logLook() const {
  // The title is an application's or the user's label: quoted.
  qCDebug(lcPopover).noquote() << QStringLiteral("activity %1 | %2 | %3")
                                      .arg(QString::fromStdString(zr::util::debug_quote(look_.title)),
                                           QString::fromStdString(look_.probe.text),
                                           QString::fromStdString(look_.detail));
}

void RealtimeActivityCard::showEvent(QShowEvent* event) {
  if (stale_) apply();
  logLook();
  QWidget::showEvent(event);
}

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
