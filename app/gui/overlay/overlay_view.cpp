/*
 * Shows the overlay card in one of three sizes. The constructor builds a child widget for each
 * size, and setInputs turns status and samples into look_, fills the card of that size and hides
 * the others; measure and fittingSize then read look_ to tell how large the view should be. Chart
 * samples pass through feed, which draws them at once or leaves them for flushCharts, run by the
 * pacer before a frame. The rounded background is cached in background_ and dropped when its
 * colours, opacity or size change, so most repaints only copy it.
 */
#include "gui/overlay/overlay_view.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/sparkline.h"
#include "gui/components/symbol_view.h"
#include "gui/components/tinted_box.h"
#include "gui/components/unthreaded_copy.h"
#include "gui/overlay/frame_pacer.h"
#include "gui/overlay/overlay_parts.h"
#include "gui/overlay/pulsing_dot.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using M = present::overlay::OverlayMetrics;
using present::Token;

namespace {

QVBoxLayout* column(QWidget* w, int padH, int padV, int spacing) {
  auto* c = new QVBoxLayout(w);
  c->setContentsMargins(padH, padV, padH, padV);
  c->setSpacing(spacing);
  return c;
}

// Has no parent yet: the caller must add it to a layout, which then owns it.
QHBoxLayout* row(int spacing) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  return r;
}

// Shared by buildExpanded and verdictLines, which must agree on the verdict's width.
constexpr int kChipPadH = 11;

// The largest whole pixel size from `px` down to `minPx` at which `text`
// fits `width`; `minPx` when none does (the label then elides).
double fittingPx(const QString& text, double px, double minPx, Weight weight, double width) {
  // From 13 down to 10 this measures 13, 12 and 11; 10 is returned without being measured.
  for (double size = px; size > minPx; size -= 1)
    if (QFontMetricsF(pixelFont(size, weight)).horizontalAdvance(text) <= width) return size;
  return minPx;
}

// The card's colours without a compositor: the same hue at full strength.
QColor cardColor(present::Paint p, bool opaque) {
  QColor c = color(p);
  if (opaque) c.setAlphaF(1);
  return c;
}

}  // namespace

OverlayView::OverlayView(AnimationClock clock, QWidget* parent) : QWidget(parent) {
  // window() is read here, once: the top-level widget the parent is in at this moment, or the view
  // itself when it has no parent.
  pacer_ = new FramePacer(window(), kFrameHoldMs);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // Keeps the layout from imposing its own minimum size on a top-level view; the size comes from
  // measure instead.
  stack->setSizeConstraint(QLayout::SetNoConstraint);
  buildTiny(clock);
  buildCompact(clock);
  buildExpanded(clock);
  stack->addWidget(tiny_);
  stack->addWidget(compact_);
  stack->addWidget(expanded_);
  for (PulsingDot* dot : {tinyDot_, compactDot_, expandedDot_}) dot->setFramePacer(pacer_);
  // The feeds hold plain pointers to the charts, so this must follow buildExpanded.
  chartFeed_.chart = chart_;
  serverChartFeed_.chart = serverChart_;
  pacer_->beforeFrame.push_back([this] { flushCharts(); });
  // Offers the pacer a dot step that falls due within kEarlyStepMs, so that it can share a frame.
  // Only the dot of the current size is asked, and a hidden one answers false.
  pacer_->stepEarly = [this] {
    PulsingDot* shown = dot(look_.size);
    return shown->isVisible() && shown->stepIfDueWithin(kEarlyStepMs);
  };
  // Gives look_ and the cards real content before the first status arrives, so the view can be
  // measured and painted from the start.
  setInputs(Status::initial(), {}, {}, OverlaySize::compact);
}

// The shown dot tells when its next step is due after its next step.

void OverlayView::setWindowPatches(const PulsingDot::PatchesFor& patchesFor) {
  // Hidden dots get it too, since a change of size shows another dot without this being called
  // again.
  for (PulsingDot* dot : {tinyDot_, compactDot_, expandedDot_}) dot->setWindowPatches(patchesFor);
}

void OverlayView::feed(ChartFeed& f, const std::deque<Sample>& samples) {
  // The last timestamp and the count together identify the samples. When a full buffer drops its
  // oldest sample and gains a new one, the count stays the same but the timestamp moves; an empty
  // deque gives {0, 0}.
  const std::pair<uint64_t, std::size_t> tail{samples.empty() ? 0 : samples.back().ts, samples.size()};
  if (tail == f.tail) return;  // a status without a new sample
  f.tail = tail;
  // Both charts share this timer. When the main chart has just drawn, the server chart, fed right
  // after it, finds the time not yet up and waits for the pacer's frame.
  if (!sinceChartFrame_.isValid() || sinceChartFrame_.elapsed() >= kChartFrameMs) {
    // Samples still waiting are older than these; left pending, they would be drawn over the newer
    // ones at the next flush.
    f.hasPending = false;
    f.chart->setSamples(samples);
    sinceChartFrame_.start();
    return;
  }
  // Only the tail a chart can draw is kept for the next frame.
  const std::size_t keep = std::min(samples.size(), Sparkline::kTailCap);
  // Copied, because the caller's deque may have changed by the time the frame comes. A further
  // feed before then replaces the waiting samples instead of adding to them. With fewer samples
  // than kTailCap, keep is the whole count, so the iterator never goes before the beginning.
  f.pending.assign(samples.end() - std::ptrdiff_t(keep), samples.end());
  f.hasPending = true;
  pacer_->request();
}

// Runs before the pacer's frames, including those asked for by something else, such as a dot, so
// having nothing to do is normal. The timer is valid past the first check: feed sets hasPending
// only once a first chart frame has started it.
void OverlayView::flushCharts() {
  if (!chartFeed_.hasPending && !serverChartFeed_.hasPending) return;
  if (sinceChartFrame_.elapsed() < kChartFrameMs) {
    // The frame came too early for the charts. Asking for another keeps the waiting samples from
    // being stranded until the next feed.
    pacer_->request();
    return;
  }
  for (ChartFeed* f : {&chartFeed_, &serverChartFeed_}) {
    if (!f->hasPending) continue;
    f->hasPending = false;
    f->chart->setSamples(std::span<const Sample>(f->pending));
  }
  // Restarted once for both charts, so the next interval counts from this common frame.
  sinceChartFrame_.start();
}

void OverlayView::buildTiny(AnimationClock clock) {
  tiny_ = new QWidget(this);
  auto* r = new QHBoxLayout(tiny_);
  r->setContentsMargins(M::tinyPadH, M::tinyPadV, M::tinyPadH, M::tinyPadV);
  r->setSpacing(M::tinySpacing);
  tinyDot_ = new PulsingDot(M::dotDiameter, clock, tiny_);
  // Only the first text is ever set on this pair, so the second font and the gap stay at neutral
  // values.
  tinyLatency_ = new BaselinePair(pixelFont(M::tinyLatencyPx, Weight::bold), QFont(), 0, tiny_);
  // A latency update must not outgrow the panel, which keeps its size.
  tinyLatency_->setReservedFirst(toQString(M::tinyWidestLatency));
  r->addWidget(tinyDot_, 0, Qt::AlignVCenter);
  r->addWidget(tinyLatency_, 0, Qt::AlignVCenter);
}

void OverlayView::buildCompact(AnimationClock clock) {
  compact_ = new QWidget(this);
  // measure returns this same constant as the compact width, so the two must stay equal.
  compact_->setFixedWidth(M::compactWidth);
  auto* c = column(compact_, M::compactPadH, M::compactPadV, M::columnSpacing);

  auto* header = row(M::headerSpacing);
  compactDot_ = new PulsingDot(M::dotDiameter, clock, compact_);
  compactTitle_ = makeText(compact_, M::titlePx, Weight::bold, Token::textPrimary);
  header->addWidget(compactDot_, 0, Qt::AlignVCenter);
  header->addWidget(compactTitle_, 1, Qt::AlignVCenter);
  c->addLayout(header);

  compactTiles_ = new OverlayTileRow(compact_);
  c->addWidget(compactTiles_);

  appPath_ = new TintedBox(present::Paint{Token::fill04, 1}, M::appPathRadius, compact_);
  auto* strip = new QHBoxLayout(appPath_);
  strip->setContentsMargins(9, 7, 9, 7);
  strip->setSpacing(0);
  appPathIcon_ = new SymbolView(10, Weight::semibold, appPath_);
  appPathLabel_ = makeText(appPath_, 10.5, Weight::semibold, Token::textSecondary);
  // When the strip is tight the label gives way: it may shrink below its hint, while the probe
  // text beside it is Fixed and keeps its full width.
  appPathLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  appPathProbe_ = makeText(appPath_, 10, Weight::medium, Token::textTertiary);
  appPathProbe_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  strip->addWidget(appPathIcon_, 0, Qt::AlignVCenter);
  strip->addSpacing(8);
  strip->addWidget(appPathLabel_, 0, Qt::AlignVCenter);
  // Takes up the spare width and so pushes the probe text to the right edge. The 4 is a preferred
  // width, not a minimum: an Expanding spacer may shrink to nothing.
  strip->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  strip->addWidget(appPathProbe_, 0, Qt::AlignVCenter);
  c->addWidget(appPath_);
}

void OverlayView::buildExpanded(AnimationClock clock) {
  expanded_ = new QWidget(this);
  expanded_->setFixedWidth(M::expandedWidth);
  auto* c = column(expanded_, M::expandedPadH, M::expandedPadV, M::columnSpacing);

  auto* header = row(M::headerSpacing);
  expandedDot_ = new PulsingDot(M::dotDiameter, clock, expanded_);
  expandedTitle_ = makeText(expanded_, M::titlePx, Weight::bold, Token::textPrimary);
  // The loss figure and the peak share the header's right end. Both are built here, and
  // applyExpanded shows one of them at a time.
  headerLoss_ = new BaselinePair(pixelFont(M::headerFigurePx, Weight::bold), QFont(), 0, expanded_);
  headerLoss_->setRightAligned(true);
  peak_ = new BaselinePair(pixelFont(M::peakLabelPx, Weight::semibold),
                           pixelFont(M::headerFigurePx, Weight::bold), 4, expanded_);
  peak_->setReservedFirst(QStringLiteral("PEAK"));
  // Room for the widest peak is held from the start, which keeps sizeHint, and with it the title's
  // fitted size, steady while the peak changes.
  peak_->setReservedSecond(toQString(M::peakWidestLatency));
  peak_->setRightAligned(true);
  header->addWidget(expandedDot_, 0, Qt::AlignVCenter);
  header->addWidget(expandedTitle_, 1, Qt::AlignVCenter);
  header->addWidget(headerLoss_, 0, Qt::AlignVCenter);
  header->addWidget(peak_, 0, Qt::AlignVCenter);
  c->addLayout(header);

  chart_ = new Sparkline(expanded_);
  chart_->setFixedHeight(M::chartHeight);
  chart_->setMulticolor(true);
  c->addWidget(chart_);

  expandedTiles_ = new OverlayTileRow(expanded_);
  c->addWidget(expandedTiles_);

  divider_ = new InsetDivider(expanded_);
  c->addWidget(divider_);

  // One parent for the whole leg, so that a single setVisible removes its header, chart and tiles
  // from the layout together.
  measurable_ = new QWidget(expanded_);
  auto* leg = new QVBoxLayout(measurable_);
  leg->setContentsMargins(0, 0, 0, 0);
  leg->setSpacing(11);
  auto* legHeader = row(8);
  serverDot_ = new Dot(M::serverDotDiameter, measurable_);
  auto* names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(0);
  auto* heading = makeText(measurable_, 8.5, Weight::bold, Token::textLabel);
  heading->setText(QStringLiteral("APP PATH"));
  serverLabel_ = makeText(measurable_, 13, Weight::bold, Token::textPrimary);
  names->addWidget(heading);
  names->addWidget(serverLabel_);
  serverLatency_ = new BaselinePair(pixelFont(M::headerFigurePx, Weight::bold), QFont(), 0, measurable_);
  legHeader->addWidget(serverDot_, 0, Qt::AlignVCenter);
  legHeader->addLayout(names, 1);
  legHeader->addWidget(serverLatency_, 0, Qt::AlignVCenter);
  leg->addLayout(legHeader);
  serverChart_ = new Sparkline(measurable_);
  serverChart_->setFixedHeight(M::serverChartHeight);
  serverChart_->setMulticolor(true);
  leg->addWidget(serverChart_);
  serverTiles_ = new OverlayTileRow(measurable_);
  leg->addWidget(serverTiles_);
  c->addWidget(measurable_);

  statusBlock_ = new TintedBox(present::Paint{Token::fill04, 1}, M::statusBlockRadius, expanded_);
  auto* block = new QHBoxLayout(statusBlock_);
  block->setContentsMargins(10, 10, 10, 10);
  block->setSpacing(10);
  statusIcon_ = new CircleIcon(M::serverIconCircle, 12, statusBlock_);
  auto* lines = new QVBoxLayout;
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(3);
  statusLabel_ = makeText(statusBlock_, 12.5, Weight::semibold, Token::textPrimary);
  // At most two lines, so a long status text cannot make the card grow without limit.
  statusText_ = makeText(statusBlock_, 10.5, Weight::medium, Token::textTertiary, 2);
  lines->addWidget(statusLabel_);
  lines->addWidget(statusText_);
  block->addWidget(statusIcon_, 0, Qt::AlignVCenter);
  block->addLayout(lines, 1);
  c->addWidget(statusBlock_);

  verdictChip_ = new TintedBox(present::Paint{Token::fill04, 1}, M::chipRadius, expanded_);
  auto* chip = new QVBoxLayout(verdictChip_);
  chip->setContentsMargins(kChipPadH, 9, kChipPadH, 9);
  verdict_ = makeText(verdictChip_, M::verdictPx, Weight::semibold, Token::textLabel, 0);
  // The card's width is fixed: the verdict wraps in it, whatever its length.
  verdict_->setFillsWidth(true);
  chip->addWidget(verdict_);
  c->addWidget(verdictChip_);
}

void OverlayView::setInputs(const Status& status, const std::deque<Sample>& samples,
                            const std::deque<Sample>& serverSamples, OverlaySize userSize) {
  // userSize is only an input to the look; everything below goes by look_.size.
  auto look = present::overlay::overlayLook(status, samples, serverSamples, userSize);
  // Compared before look_ is overwritten by the move, as the old colours are gone afterwards.
  const bool recolour = look.background != look_.background || look.outline != look_.outline;
  look_ = std::move(look);
  if (recolour) background_ = QPixmap();
  switch (look_.size) {
    case OverlaySize::tiny: applyTiny(); break;
    case OverlaySize::compact: applyCompact(); break;
    case OverlaySize::expanded: applyExpanded(samples, serverSamples); break;
  }
  // A hidden card still holds the content of its last turn, so the new one is filled before it is
  // shown.
  showCard(look_.size);
  // The child widgets repaint themselves; the view's own background needs this only when its
  // colours changed.
  if (recolour) update();
}

void OverlayView::showCard(OverlaySize size) {
  // Only the shown card counts towards the size; hidden ones keep no timers.
  tiny_->setVisible(size == OverlaySize::tiny);
  compact_->setVisible(size == OverlaySize::compact);
  expanded_->setVisible(size == OverlaySize::expanded);
}

void OverlayView::applyTiny() {
  tinyDot_->setState(look_.dotState);
  tinyLatency_->setTexts(QString::fromStdString(look_.latency), color(Token::textPrimary), {}, {});
}

void OverlayView::applyCompact() {
  compactDot_->setState(look_.dotState);
  compactTitle_->setText(toQString(look_.title));
  compactTiles_->setTiles(look_.tiles);
  appPath_->setVisible(look_.appPath.has_value());
  if (const auto& strip = look_.appPath) {
    appPathIcon_->setSymbol(strip->symbol);
    appPathIcon_->setColor(color(strip->symbolColor));
    appPathLabel_->setText(QString::fromStdString(strip->label));
    appPathProbe_->setText(QString::fromStdString(strip->probeText));
    // The probe's width is fixed at its hint, so the layout has to ask for the hint again after a
    // new text.
    appPathProbe_->updateGeometry();
  }
}

void OverlayView::applyExpanded(const std::deque<Sample>& samples,
                                const std::deque<Sample>& serverSamples) {
  expandedDot_->setState(look_.dotState);
  // The hidden one of the two takes neither width nor spacing in the header, which the calculation
  // of room below counts on.
  headerLoss_->setVisible(look_.isIncident);
  peak_->setVisible(!look_.isIncident);
  if (look_.isIncident)
    headerLoss_->setTexts(QString::fromStdString(look_.headerLoss), color(Token::redSoft), {}, {});
  else
    peak_->setTexts(QStringLiteral("PEAK"), color(Token::textLabel), QString::fromStdString(look_.peak),
                    color(Token::textPrimary));

  // The title gives way to the figure beside it: a smaller size before it
  // elides. The figure's room is kept for a three-digit peak, so the title
  // does not change size as the peak moves.
  const QString title = toQString(look_.title);
  const double figure = (look_.isIncident ? headerLoss_ : peak_)->sizeHint().width();
  // What the header leaves for the title: the card's width less both side paddings, the dot, the
  // two gaps around the title and the figure. With, say, a width of 300, padding 14, dot 8,
  // spacing 8 and a figure of 60, that is 300 - 28 - 8 - 16 - 60 = 188.
  const double room = M::expandedWidth - 2 * M::expandedPadH - M::dotDiameter - 2 * M::headerSpacing - figure;
  // Fitting measures the title at one font size after another, so it is repeated only when the
  // title or its room has changed.
  if (title != fittedTitle_ || room != fittedRoom_) {
    fittedTitle_ = title;
    fittedRoom_ = room;
    expandedTitle_->setFont(pixelFont(fittingPx(title, M::titlePx, M::minTitlePx, Weight::bold, room), Weight::bold));
  }
  expandedTitle_->setText(title);

  chart_->setColor(look_.chartColor);
  // Charts are fed only while the expanded card is the one in use; on a switch to it, the first
  // call here brings them up to date.
  feed(chartFeed_, samples);
  expandedTiles_->setTiles(look_.tiles);

  // The divider serves both server parts, so it shows when at least one of them is present.
  const bool server = look_.measurableLeg || look_.serverStatus;
  divider_->setVisible(server);
  measurable_->setVisible(look_.measurableLeg.has_value());
  statusBlock_->setVisible(look_.serverStatus.has_value());
  if (const auto& leg = look_.measurableLeg) {
    serverDot_->setColor(color(leg->dotColor));
    serverLabel_->setText(QString::fromStdString(leg->label));
    serverLatency_->setTexts(QString::fromStdString(leg->latency), color(leg->latencyColor), {}, {});
    serverChart_->setVisible(leg->showChart);
    serverChart_->setColor(leg->dotColor);
    // Fed even while showChart is false, so the chart has current samples when it appears.
    feed(serverChartFeed_, serverSamples);
    serverTiles_->setTiles(leg->tiles);
  }
  if (const auto& block = look_.serverStatus) {
    statusIcon_->setSymbol(block->symbol, color(block->symbolColor));
    statusLabel_->setText(QString::fromStdString(block->label));
    statusText_->setText(toQString(block->text));
  }

  verdict_->setText(QString::fromStdString(look_.verdict));
  verdict_->setColor(color(look_.verdictColor));
  verdictChip_->setFill(look_.verdictFill);
}

void OverlayView::setOpaque(bool opaque) {
  if (opaque == opaque_) return;
  opaque_ = opaque;
  // The cached background was painted with the old alpha; a null pixmap makes paintEvent draw it
  // again.
  background_ = QPixmap();
  update();
}

QWidget* OverlayView::card(OverlaySize size) const {
  switch (size) {
    case OverlaySize::tiny: return tiny_;
    case OverlaySize::compact: return compact_;
    case OverlaySize::expanded: return expanded_;
  }
  // Reached only by a value outside the enumeration, which is treated as compact, here and in dot.
  return compact_;
}

PulsingDot* OverlayView::dot(OverlaySize size) const {
  switch (size) {
    case OverlaySize::tiny: return tinyDot_;
    case OverlaySize::compact: return compactDot_;
    case OverlaySize::expanded: return expandedDot_;
  }
  return compactDot_;
}

QSize OverlayView::measure() const {
  QLayout* l = card(look_.size)->layout();
  // Brings an invalidated layout up to date before its hints are read.
  l->activate();
  // The tiny card is as wide as its content; the other two have fixed widths, and only their
  // height follows the content.
  const int width = look_.size == OverlaySize::tiny ? l->sizeHint().width()
                    : look_.size == OverlaySize::compact ? M::compactWidth
                                                         : M::expandedWidth;
  // Wrapped text needs more height the narrower it is, so the height is asked for at the chosen
  // width; the plain size hint may assume another.
  const int height = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->sizeHint().height();
  return QSize(width, height);
}

// May answer from the layouts' caches. Right after a content change, fittingSize gives the
// up-to-date size.
QSize OverlayView::sizeHint() const { return measure(); }

QSize OverlayView::fittingSize() const {
  QWidget* shown = card(look_.size);
  // Layouts and their items keep their height-for-width answers until the
  // next layout pass; the card is measured before that, right after its
  // content changed, so every cached answer in it is dropped first.
  for (QWidget* part : shown->findChildren<QWidget*>()) part->updateGeometry();
  for (QLayout* nested : shown->findChildren<QLayout*>()) nested->invalidate();
  shown->layout()->invalidate();
  return measure();
}

int OverlayView::verdictLines() const {
  if (look_.size != OverlaySize::expanded) return 0;
  // The width the verdict really gets: the card's width less its own padding and the chip's, which
  // takes 2 * 11 = 22. The smaller cards have no verdict and report 0.
  return int(verdict_->linesAt(M::expandedWidth - 2 * M::expandedPadH - 2 * kChipPadH).size());
}

void OverlayView::resizeEvent(QResizeEvent* event) {
  background_ = QPixmap();
  QWidget::resizeEvent(event);
}

void OverlayView::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  // The pixmap is in device pixels: a view of 200 by 100 at a ratio of 1.5 needs 300 by 150.
  // Moving to a screen with another ratio therefore redraws it even when the view's size stays the
  // same.
  if (background_.isNull() || background_.size() != size() * dpr) {
    // Only the fill is made opaque; the outline keeps its own alpha and blends over it.
    const QColor fill = cardColor(present::Paint{look_.background, 1}, opaque_);
    const QColor outline = color(look_.outline);
    const QRectF area(rect());
    background_ = drawnUnthreaded(size(), dpr, M::cornerRadius, [&](QPainter& card) {
      card.setRenderHint(QPainter::Antialiasing);
      card.setPen(Qt::NoPen);
      card.setBrush(fill);
      card.drawRoundedRect(area, M::cornerRadius, M::cornerRadius);
      card.setPen(QPen(outline, M::outlineWidth));
      card.setBrush(Qt::NoBrush);
      // A pen paints half its width on each side of the path. Inset by 0.5, a line one unit wide
      // covers 0 to 1 at the edge instead of losing its outer half, and the radius shrinks by the
      // same amount to stay parallel to the corner.
      const QRectF edge = area.adjusted(0.5, 0.5, -0.5, -0.5);
      card.drawRoundedRect(edge, M::cornerRadius - 0.5, M::cornerRadius - 0.5);
    });
  }
  // Only what is dirty: a step of the dot repaints a few pixels.
  QPainter painter(this);
  copyUnthreaded(painter, event->region(), background_);
}

}  // namespace app::gui
