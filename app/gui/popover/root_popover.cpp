#include "gui/popover/root_popover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/present/popover/route.h"
#include "gui/components/panel_scroll.h"
#include "gui/navigation/panel_header.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/onboarding_view.h"
#include "gui/popover/popover_log.h"
#include "gui/popover/popover_parts.h"
#include "gui/shell/panel_factory.h"
#include "qt/live/engine_client.h"

namespace app::gui::popover {

Q_LOGGING_CATEGORY(lcPopover, "korvanelle.popover", QtWarningMsg)

namespace {

constexpr int kWidth = 324;

int heightAt(const QWidget* w, int width) {
  return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

}  // namespace

RootPopover::RootPopover(qt::EngineClient& engine, AppServices services, Hooks hooks, Mode mode,
                         std::vector<present::popover::Route> routes, QWidget* parent)
    : QWidget(parent),
      engine_(engine),
      context_{engine, path_, services},
      hooks_(std::move(hooks)),
      mode_(mode) {
  setFixedWidth(kWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  path_.reset(std::move(routes));
  connect(&path_, &RouteStack::changed, this, &RootPopover::rebuild);
  // Only the popover shows onboarding; a route window keeps its panel.
  connect(&engine_.prefs(), &qt::AppPreferences::onboardingCompleteChanged, this, [this] {
    if (mode_ == Mode::popover && (onboarding_ != nullptr) == engine_.prefs().onboardingComplete()) {
      rebuild();
    }
  });
  connect(&engine_.settings(), &qt::ServiceSettings::retentionHoursChanged, this,
          &RootPopover::updateHeaderTitle);
  // The footer names Ctrl+Q; it quits from whatever panel is shown.
  auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quitKey->setContext(Qt::WindowShortcut);
  connect(quitKey, &QShortcut::activated, this, &RootPopover::quit);
  if (lcPopover().isDebugEnabled()) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (!now || !isAncestorOf(now)) return;
      // A plain push button's name is its text.
      QString name = now->accessibleName();
      if (auto* button = qobject_cast<QAbstractButton*>(now); button && name.isEmpty()) {
        name = button->text();
      }
      qCDebug(lcPopover).noquote() << "focus" << name;
    });
  }
  rebuild();
}

RootPopover::~RootPopover() = default;

OnboardingView* RootPopover::onboarding() const { return onboarding_; }
NowPanel* RootPopover::nowPanel() const { return now_; }
PanelHeader* RootPopover::panelHeader() const { return header_; }
QWidget* RootPopover::destination() const { return destination_; }
QWidget* RootPopover::destinationFrame() const { return frame_; }

int RootPopover::pushedPanelHeight() const {
  return present::popover::pushedPanelHeight(rootPanelHeight_, panelHeaderHeight_,
                                             availableHeight_);
}

void RootPopover::setAvailableHeight(int height) {
  if (height == availableHeight_) return;
  availableHeight_ = height;
  // A panel shown at another height is built again at the new one (the
  // window moved to another screen); the Now panel scrolls in the window.
  if (frame_ && frame_->minimumHeight() != pushedPanelHeight()) rebuild();
}

void RootPopover::rebuild() {
  // The old view may be the sender of what brought us here (a back button,
  // a row): it goes once control has left it.
  if (view_) {
    view_->hide();
    layout()->removeWidget(view_);
    view_->deleteLater();
  }
  onboarding_ = nullptr;
  now_ = nullptr;
  header_ = nullptr;
  destination_ = nullptr;
  frame_ = nullptr;

  QWidget* view = nullptr;
  if (mode_ == Mode::popover && !engine_.prefs().onboardingComplete()) {
    auto* onboarding = new OnboardingView(hooks_.requestNotificationPermission, this);
    connect(onboarding, &OnboardingView::finished, &engine_.prefs(),
            [prefs = &engine_.prefs()] { prefs->setOnboardingComplete(true); });
    connect(onboarding, &OnboardingView::pageShown, this,
            [](int card) { qCDebug(lcPopover) << "view onboarding page" << card + 1; });
    onboarding_ = onboarding;
    view = onboarding;
  } else {
    view = buildNavigationView();
  }
  view_ = view;
  layout()->addWidget(view);
  view->show();
  // Whoever focuses the popover reaches onboarding's button.
  setFocusProxy(onboarding_);
  if (onboarding_ && isVisible()) onboarding_->setFocus(Qt::OtherFocusReason);
  if (onboarding_) {
    qCDebug(lcPopover) << "view onboarding page" << onboarding_->card() + 1;
  } else if (now_) {
    qCDebug(lcPopover) << "view now";
  } else if (header_) {
    qCDebug(lcPopover).noquote() << "view route" << header_->title();
  }
  measure();
}

QWidget* RootPopover::buildNavigationView() {
  if (path_.empty()) {
    QWidget* overlay = hooks_.makeOverlaySection ? hooks_.makeOverlaySection(engine_.prefs()) : nullptr;
    auto* now = new NowPanel(engine_, path_, overlay, this);
    connect(now, &NowPanel::quitRequested, this, &RootPopover::quit);
    now_ = now;
    return now;
  }
  return buildPushed(*path_.top());
}

QWidget* RootPopover::buildPushed(const present::popover::Route& route) {
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new PanelHeader(view);
  connect(header, &PanelHeader::backClicked, &path_, &RouteStack::pop);
  header_ = header;
  column->addWidget(header);
  updateHeaderTitle();
  header->setFixedWidth(kWidth);
  panelHeaderHeight_ = heightAt(header, kWidth);

  column->addWidget(new Divider(view));

  // Exactly pushedPanelHeight high, the panel at its top; panels that
  // scroll stop growing at the same height.
  const int height = pushedPanelHeight();
  auto* frame = new QWidget(view);
  frame->setFixedHeight(height);
  PanelScroll::setPanelMaxHeight(frame, height);
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  frameColumn->setSpacing(0);
  QWidget* panel = buildPanel(route, context_, height, frame);
  // At its own height at the top (an alignment would cut a panel whose
  // height depends on its width down to its size hint).
  frameColumn->addWidget(panel);
  frameColumn->addStretch(1);
  frame_ = frame;
  destination_ = panel;
  column->addWidget(frame);
  return view;
}

void RootPopover::updateHeaderTitle() {
  if (!header_ || path_.empty()) return;
  header_->setTitle(
      QString::fromStdString(present::popover::title(*path_.top(), engine_.settings().retentionHours())));
}

int RootPopover::naturalHeight() const {
  if (!view_) return 0;
  return heightAt(view_, kWidth);
}

QSize RootPopover::sizeHint() const { return {kWidth, naturalHeight()}; }

void RootPopover::measure() {
  if (now_) rootPanelHeight_ = heightAt(now_, kWidth);
  const int height = naturalHeight();
  if (height == lastNaturalHeight_) return;
  lastNaturalHeight_ = height;
  qCDebug(lcPopover) << "height" << height;
  updateGeometry();
  emit naturalHeightChanged(height);
}

bool RootPopover::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A section came or went somewhere below, or a text rewrapped: Qt has
  // just laid the content out again.
  if (event->type() == QEvent::LayoutRequest) measure();
  return handled;
}

void RootPopover::quit() {
  if (hooks_.quit) {
    hooks_.quit();
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace app::gui::popover
