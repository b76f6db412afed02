/*
 * Puts two log feeds behind a pair of tabs and keeps the window in step with the log and the link
 * state. The constructor builds the widgets, connects the signals and then sets the first link
 * state and tab. tab_ is the shared state: selectTab() sets it, and copy() and clear() act on the
 * feed it names. showTab() and closeEvent() form a pair: the first turns the log tick on and
 * places the window, the second turns it off and saves the geometry.
 */
#include "gui/logs/logs_window.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/present/logs/logs_view.h"
#include "gui/logs/feed_view.h"
#include "gui/logs/logs_style.h"
#include "gui/theme/color.h"
#include "qt/live/diagnostic_log.h"
#include "qt/live/live_status.h"

namespace app::gui {

using app::logs::DebugTab;
using present::Token;

// The link state's coloured dot, 8 px across.
class LinkDot final : public QWidget {
 public:
  explicit LinkDot(QWidget* parent) : QWidget(parent) {
    setObjectName("linkDot");
    setFixedSize(8, 8);
  }
  void setColor(const QColor& c) {
    color_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

namespace {

// One sheet for the window and its children; the names set with setObjectName() decide which rules
// apply, so a renamed widget loses its look.
QString logsStyleSheet() {
  const QColor accent = color(Token::accent);
  QColor selection = accent;
  // Selected text keeps its normal colour, so the accent behind it is thinned to 110 of 255, about
  // 43 %.
  selection.setAlpha(110);
  return QStringLiteral(
             "QWidget#segmented { background: %1; border-radius: 7px; }"
             "QPushButton#segment { background: transparent; color: %2; border: none;"
             "  border-radius: 6px; padding: 3px 0px; }"
             "QPushButton#segment:checked { background: %3; color: %4; }"
             "QPushButton#action { background: %1; color: %4; border: 1px solid %5;"
             "  border-radius: 6px; padding: 3px 12px; }"
             "QPushButton#action:hover { background: %5; }"
             "QPushButton#action:pressed { background: %3; }"
             "QFrame#divider { background: %5; border: none; }"
             "QPlainTextEdit { background: transparent; color: %4; border: none;"
             "  selection-background-color: %6; selection-color: %4; }"
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
             "QScrollBar::handle:vertical { background: %3; border-radius: 3px; min-height: 24px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
      .arg(css(Token::fill06), css(Token::textSecondary), css(Token::fill14), css(Token::textPrimary),
           css(Token::fill10), css(selection));
}

QPushButton* actionButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName("action");
  b->setFont(logsFont(12, QFont::Medium));
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

}  // namespace

LogsWindow::LogsWindow(qt::DiagnosticLog& log, qt::LiveStatus& live, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), log_(log), live_(live) {
  setWindowTitle(QString::fromUtf8(present::logs::kWindowTitle));
  // Closing this window as the last visible one does not end the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setMinimumSize(present::logs::kMinWidth, present::logs::kMinHeight);
  resize(present::logs::kWidth, present::logs::kHeight);
  // Opaque: a normal window, not a translucent panel.
  QPalette pal = palette();
  QColor bg = color(Token::popoverBG);
  bg.setAlpha(255);
  pal.setColor(QPalette::Window, bg);
  pal.setColor(QPalette::Base, bg);
  pal.setColor(QPalette::WindowText, color(Token::textPrimary));
  pal.setColor(QPalette::Text, color(Token::textPrimary));
  setPalette(pal);
  setAutoFillBackground(true);
  setStyleSheet(logsStyleSheet());
  setFont(logsFont(12));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: tabs, link state, actions.
  auto* header = new QHBoxLayout();
  header->setContentsMargins(12, 8, 12, 8);
  header->setSpacing(10);

  auto* segmented = new QWidget(this);
  segmented->setObjectName("segmented");
  // Makes a plain QWidget paint the background its style-sheet rule gives.
  segmented->setAttribute(Qt::WA_StyledBackground);
  segmented->setFixedWidth(180);
  auto* segLayout = new QHBoxLayout(segmented);
  segLayout->setContentsMargins(2, 2, 2, 2);
  segLayout->setSpacing(2);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (DebugTab t : {DebugTab::metrics, DebugTab::engine}) {
    auto* b = new QPushButton(QString::fromStdString(present::logs::tabTitle(t)), segmented);
    b->setObjectName("segment");
    b->setCheckable(true);
    b->setFont(logsFont(12, QFont::Medium));
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    segLayout->addWidget(b, 1);
    group->addButton(b);
    // The tab's enum value is the index, so it has to stay below the array's size of 2.
    segments_[static_cast<int>(t)] = b;
    // clicked() comes from the user, not from setChecked(), so selectTab() can check the button
    // without calling itself again.
    connect(b, &QPushButton::clicked, this, [this, t] { selectTab(t); });
  }
  header->addWidget(segmented);

  auto* link = new QHBoxLayout();
  link->setSpacing(6);
  linkDot_ = new LinkDot(this);
  linkText_ = new QLabel(this);
  linkText_->setTextFormat(Qt::PlainText);
  linkText_->setFont(logsFont(12, QFont::Medium));
  linkText_->setStyleSheet(QStringLiteral("color: %1;").arg(css(Token::textSecondary)));
  link->addWidget(linkDot_, 0, Qt::AlignVCenter);
  link->addWidget(linkText_, 0, Qt::AlignVCenter);
  header->addLayout(link);
  header->addStretch(1);

  auto* copyButton = actionButton(QStringLiteral("Copy"), this);
  auto* clearButton = actionButton(QStringLiteral("Clear"), this);
  connect(copyButton, &QPushButton::clicked, this, &LogsWindow::copy);
  connect(clearButton, &QPushButton::clicked, this, &LogsWindow::clear);
  header->addWidget(copyButton);
  header->addWidget(clearButton);
  column->addLayout(header);

  auto* divider = new QFrame(this);
  divider->setObjectName("divider");
  divider->setFixedHeight(1);
  column->addWidget(divider);

  auto* feedArea = new QWidget(this);
  feeds_ = new QStackedLayout(feedArea);
  // The lambda holds the log itself, not the window, and fetches the feed anew on each call.
  metrics_ = new FeedView([&l = log_]() -> const logs::LogFeed& { return l.debugLog(); },
                          QString::fromStdString(present::logs::emptyText(DebugTab::metrics)), feedArea);
  service_ = new FeedView([&l = log_]() -> const logs::LogFeed& { return l.daemonLog(); },
                          QString::fromStdString(present::logs::emptyText(DebugTab::engine)), feedArea);
  feeds_->addWidget(metrics_);
  feeds_->addWidget(service_);
  column->addWidget(feedArea, 1);

  // Both views stay connected whichever tab is selected; sync() returns at once in the hidden one,
  // which catches up when its page is shown.
  connect(&log_, &qt::DiagnosticLog::debugLogChanged, metrics_, &FeedView::sync);
  connect(&log_, &qt::DiagnosticLog::daemonLogChanged, service_, &FeedView::sync);
  connect(&live_, &qt::LiveStatus::linkChanged, this, &LogsWindow::updateLink);
  // The signal reports changes, so the present state has to be read once by hand.
  updateLink();
  // Needs the segment buttons and both feed pages, so it comes last.
  selectTab(DebugTab::metrics);
}

FeedView* LogsWindow::feedView(DebugTab tab) const {
  return tab == DebugTab::metrics ? metrics_ : service_;
}

void LogsWindow::selectTab(DebugTab tab) {
  tab_ = tab;
  // Needed for calls from code; after a click the button is checked already. The exclusive group
  // unchecks the other one.
  segments_[static_cast<int>(tab)]->setChecked(true);
  feeds_->setCurrentWidget(feedView(tab));
}

void LogsWindow::showTab(DebugTab tab) {
  log_.setLogTick(true);
  selectTab(tab);
  if (!placed_) {
    placed_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // A 480 × 400 window on a 1920 × 1080 area at 0,0 has the centre 959,539 and lands at
      // 719,339.
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  } else if (isHidden() && !geometry_.isEmpty()) {
    // Done only after a close: an open or minimised window keeps its place, since isHidden() is
    // false for it.
    restoreGeometry(geometry_);
  }
  // Clears the minimised bit alone, so a maximised window stays maximised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  // After the window is set up: raise it and take the focus.
  QTimer::singleShot(0, this, [this] {
    raise();
    activateWindow();
  });
}

void LogsWindow::copy() {
  // Taken from the log and not from the view, so a selection in the text makes no difference. An
  // empty feed replaces the clipboard's content with empty text.
  const std::string text = tab_ == DebugTab::metrics ? log_.debugLogText() : log_.daemonLogText();
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void LogsWindow::clear() {
  // The view is not touched here; it empties through the log's change signal.
  if (tab_ == DebugTab::metrics) log_.clearDebugLog();
  else log_.clearDaemonLog();
}

void LogsWindow::closeEvent(QCloseEvent* e) {
  // Saved while the window still has its place on screen; showTab() restores it.
  geometry_ = saveGeometry();
  log_.setLogTick(false);
  e->accept();  // hidden, not deleted
}

void LogsWindow::updateLink() {
  const auto badge = present::logs::linkBadge(live_.link());
  linkDot_->setColor(color(badge.dot));
  linkText_->setText(QString::fromStdString(badge.text));
}

}  // namespace app::gui
