#include "gui/components/panel_scroll.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include "core/present/shell/panel_scroll.h"
#include "gui/theme/color.h"

namespace app::gui {

namespace {

constexpr const char* kMaxHeightProperty = "korvanellePanelMaxHeight";

// A slim bar that stays out of the content's way on the dark panel.
const char* kScrollBarStyle = R"(
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 0; }
QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 3px; min-height: 24px; }
QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 82); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

}  // namespace

QString slimScrollBarStyle() { return QString::fromLatin1(kScrollBarStyle); }

PanelScroll::PanelScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setStyleSheet(slimScrollBarStyle());
  // Tab visits the controls inside, not the area around them; the page
  // keys still reach it from any control that leaves them alone.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  viewport()->installEventFilter(this);
  panelHeight_ = present::shell::panelHeight(0, maxHeight());
  setFixedHeight(panelHeight_);
  if (content) setContent(content);
}

void PanelScroll::setContent(QWidget* content) {
  if (QWidget* old = widget()) old->removeEventFilter(this);
  setWidget(content);  // deletes the old content
  if (content) {
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
  }
  remeasure();
}

void PanelScroll::setMaxHeight(int height) {
  ownMax_ = height;
  remeasure();
}

int PanelScroll::maxHeight() const {
  if (ownMax_) return *ownMax_;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    QVariant value = w->property(kMaxHeightProperty);
    if (value.isValid()) return value.toInt();
  }
  return present::shell::PanelScrollGeometry::defaultMaxHeight;
}

void PanelScroll::setPanelMaxHeight(QWidget* host, int height) {
  host->setProperty(kMaxHeightProperty, height);
  if (auto* self = qobject_cast<PanelScroll*>(host)) self->remeasure();
  for (PanelScroll* panel : host->findChildren<PanelScroll*>()) panel->remeasure();
}

int PanelScroll::measureContent() const {
  QWidget* content = widget();
  if (!content || content->isHidden()) return 0;
  int width = std::max(0, this->width() - 2 * frameWidth());
  int height = content->hasHeightForWidth() ? content->heightForWidth(width)
                                            : content->sizeHint().height();
  return std::max({height, content->minimumHeight(), 0});
}

void PanelScroll::remeasure() {
  pending_ = false;
  int content = measureContent();
  int panel = present::shell::panelHeight(content, maxHeight());
  bool contentChanged = content != contentHeight_;
  bool panelChanged = panel != panelHeight_;
  contentHeight_ = content;
  panelHeight_ = panel;
  // Qt decides on the bar at the viewport's current width, which is
  // narrower while the bar shows; wrapped text can need one line more
  // there and keep the bar for good after content grew for a moment. The
  // content was measured at the full width: when it all fits, no bar.
  const Qt::ScrollBarPolicy bar = content > panel ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  if (verticalScrollBarPolicy() != bar) setVerticalScrollBarPolicy(bar);
  if (panelChanged || height() != panel) {
    setFixedHeight(panel);
    updateGeometry();
  }
  if (contentChanged) emit contentHeightChanged(content);
  if (panelChanged) emit panelHeightChanged(panel);
}

void PanelScroll::scheduleRemeasure() {
  if (pending_) return;
  pending_ = true;
  // After the event that asked: by then the content's layout has settled.
  QTimer::singleShot(0, this, [this] {
    if (pending_) remeasure();
  });
}

bool PanelScroll::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched == widget() || watched == viewport()) scheduleRemeasure();
      break;
    default: break;
  }
  return QScrollArea::eventFilter(watched, event);
}

bool PanelScroll::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) scheduleRemeasure();
  return QScrollArea::event(event);
}

void PanelScroll::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Wrapped text grows or shrinks with the width.
  if (QWidget* content = widget(); content && content->hasHeightForWidth()) scheduleRemeasure();
}

QSize PanelScroll::sizeHint() const {
  QWidget* content = widget();
  int width = content ? content->sizeHint().width() + 2 * frameWidth() : 0;
  return QSize(width, panelHeight_);
}

QSize PanelScroll::minimumSizeHint() const { return QSize(0, panelHeight_); }

}  // namespace app::gui
