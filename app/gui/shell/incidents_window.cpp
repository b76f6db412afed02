#include "gui/shell/incidents_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "gui/components/panel_parts.h"
#include "gui/history/history_panel.h"
#include "gui/history/incident_detail_panel.h"
#include "gui/navigation/panel_header.h"
#include "gui/session/session_recap_panel.h"
#include "gui/shell/panel_factory.h"
#include "qt/live/engine_client.h"

namespace app::gui {

using present::popover::Route;
using Kind = Route::Kind;

// The window's content: the history, or an incident or session under a
// header, built anew whenever the stack's last route changes.
class IncidentsWindow::Root : public QWidget {
 public:
  Root(qt::EngineClient& engine, AppServices services, RouteStack& path)
      : engine_(engine), services_(std::move(services)), path_(path) {
    setWindowTitle(QStringLiteral("Korvanelle \u2014 Incidents"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    // A hidden helper window must never be what ends the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedWidth(kWidth);
    setMinimumHeight(kMinHeight);
    resize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PanelHeader(this);
    divider_ = new Divider(this);
    column->addWidget(header_);
    column->addWidget(divider_);
    slot_ = new QVBoxLayout;
    slot_->setSpacing(0);
    column->addLayout(slot_, 1);

    connect(header_, &PanelHeader::backClicked, &path_, &RouteStack::pop);
    connect(&path_, &RouteStack::changed, this, [this] { showTop(); });
    connect(&engine_.settings(), &qt::ServiceSettings::retentionHoursChanged, this, [this] { showTitle(); });
    showTop();
  }

  QWidget* panel() const { return panel_; }
  PanelHeader* header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), windowBackground());
  }
  void closeEvent(QCloseEvent* event) override {
    // The window manager's close only hides it: accepted, it would destroy
    // the native window, and the next show() would make a new one wherever
    // the window manager likes. Hidden, it comes back where it was. Any
    // other close (the application quitting closes every window) goes on.
    if (event->spontaneous()) {
      event->ignore();
      hide();
      return;
    }
    QWidget::closeEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fitPanel();
  }

 private:
  // The window shows incidents and sessions under a header; anything else
  // (and an empty stack) shows the history.
  std::optional<Route> pushed() const {
    auto top = path_.top();
    if (top && (top->kind == Kind::incident || top->kind == Kind::session)) return top;
    return std::nullopt;
  }

  int panelHeight() const {
    int h = height();
    if (pushed()) h -= header_->sizeHint().height() + 1;
    return std::max(60, h);
  }

  void showTitle() {
    if (auto route = pushed())
      header_->setTitle(QString::fromStdString(present::popover::title(*route, engine_.settings().retentionHours())));
  }

  void showTop() {
    const auto route = pushed();
    header_->setVisible(route.has_value());
    divider_->setVisible(route.has_value());
    showTitle();
    if (panel_) {
      // The old panel may be the one whose row was clicked: delete it once
      // its event has been handled.
      panel_->hide();
      panel_->deleteLater();
    }
    PanelContext context{engine_, path_, services_};
    panel_ = buildPanel(route.value_or(Route::history()), context, panelHeight(), this);
    slot_->addWidget(panel_, 0, Qt::AlignTop);
    panel_->show();
  }

  void fitPanel() {
    const int h = panelHeight();
    if (auto* p = qobject_cast<HistoryPanel*>(panel_)) p->setMaxHeight(h);
    if (auto* p = qobject_cast<IncidentDetailPanel*>(panel_)) p->setMaxHeight(h);
    if (auto* p = qobject_cast<SessionRecapPanel*>(panel_)) p->setMaxHeight(h);
  }

  qt::EngineClient& engine_;
  AppServices services_;
  RouteStack& path_;
  PanelHeader* header_;
  Divider* divider_;
  QVBoxLayout* slot_;
  QPointer<QWidget> panel_;
};

IncidentsWindow::IncidentsWindow(qt::EngineClient& engine, AppServices services, QObject* parent)
    : QObject(parent), engine_(engine), services_(std::move(services)) {}

IncidentsWindow::~IncidentsWindow() = default;

void IncidentsWindow::show() {
  if (!root_) {
    root_ = std::make_unique<Root>(engine_, services_, path_);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), root_->size());
      frame.moveCenter(screen->availableGeometry().center());
      root_->move(frame.topLeft());
    }
  }
  QPointer<IncidentsWindow> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->root_) return;
    Root& w = *self->root_;
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    w.show();
    w.raise();
    w.activateWindow();
    emit self->shown();
  });
}

QWidget* IncidentsWindow::window() const { return root_.get(); }

QWidget* IncidentsWindow::panel() const { return root_ ? root_->panel() : nullptr; }

PanelHeader* IncidentsWindow::header() const { return root_ ? root_->header() : nullptr; }

}  // namespace app::gui
