/*
 * Mirrors a log feed into a text view by comparing line ids. sync() does the work: it picks the
 * empty page or the text page, then leaves the text alone, appends the newer lines or calls
 * rebuild(), and last returns to the tail if the view was there. firstShown_ and lastShown_ record
 * what the text holds, with 0 meaning nothing, so they have to change together with it.
 */
#include "gui/logs/feed_view.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/present/logs/logs_view.h"
#include "gui/logs/logs_style.h"

namespace app::gui {
namespace {

// The lines keep a margin inside the view; the scroll bar stays at its edge.
class LinesView final : public QPlainTextEdit {
 public:
  explicit LinesView(QWidget* parent) : QPlainTextEdit(parent) { setViewportMargins(12, 8, 12, 8); }
};

}  // namespace

FeedView::FeedView(std::function<const logs::LogFeed&()> feed, const QString& emptyText,
                   QWidget* parent)
    : QWidget(parent), feed_(std::move(feed)) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  // The order of adding sets the page numbers used below and in sync(): 0 is the empty text, 1 the
  // lines.
  auto* emptyPage = new QWidget(this);
  auto* emptyLayout = new QVBoxLayout(emptyPage);
  emptyLayout->setContentsMargins(24, 24, 24, 24);
  empty_ = new QLabel(emptyText, emptyPage);
  empty_->setTextFormat(Qt::PlainText);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setFont(logsFont(12));
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(css(present::Token::textFaint)));
  emptyLayout->addWidget(empty_);
  stack_->addWidget(emptyPage);

  text_ = new LinesView(this);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text_->setFont(monoFont(11.5));
  // The feed is already read here, so the getter has to work during construction. With the same
  // limit as the feed, the view drops its oldest block by itself on append.
  text_->setMaximumBlockCount(static_cast<int>(feed_().capacity()));
  text_->document()->setDocumentMargin(0);
  stack_->addWidget(text_);
  stack_->setCurrentIndex(0);
}

bool FeedView::showingEmptyText() const { return stack_->currentIndex() == 0; }

bool FeedView::atTail() const {
  const QScrollBar* bar = text_->verticalScrollBar();
  // A text shorter than the view has value and maximum 0, so it counts as being at the tail.
  return bar->value() >= bar->maximum();
}

void FeedView::scrollToTail() {
  QScrollBar* bar = text_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void FeedView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // sync() skips a hidden view, so lines that came meanwhile are fetched now.
  sync();
  scrollToTail();
}

void FeedView::rebuild() {
  const auto& lines = feed_().lines();
  QString all;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) all += '\n';
    all += QString::fromStdString(present::logs::displayLine(lines[i].text));
  }
  text_->setPlainText(all);
  firstShown_ = lines.empty() ? 0 : lines.front().id;
  lastShown_ = lines.empty() ? 0 : lines.back().id;
}

void FeedView::sync() {
  if (!isVisible()) return;
  const auto& lines = feed_().lines();
  if (lines.empty()) {
    if (lastShown_ != 0) text_->clear();
    firstShown_ = lastShown_ = 0;
    stack_->setCurrentIndex(0);
    return;
  }
  stack_->setCurrentIndex(1);
  if (lines.back().id == lastShown_ && lines.front().id == firstShown_) return;

  // Read before the text changes: an append raises the maximum and would make a view at the bottom
  // look scrolled up.
  const bool follow = atTail();
  if (lastShown_ == 0 || lines.front().id > lastShown_ || lines.back().id < lastShown_) {
    // First lines, or the feed was cleared since: nothing in view is kept.
    rebuild();
  } else {
    // Appending past the feed's capacity drops the oldest rows, as the
    // feed itself did.
    for (const auto& line : lines) {
      if (line.id > lastShown_) {
        text_->appendPlainText(QString::fromStdString(present::logs::displayLine(line.text)));
      }
    }
    firstShown_ = lines.front().id;
    lastShown_ = lines.back().id;
    // Appending works only while one block stands for one line; if the counts differ, the whole
    // text is set again.
    if (static_cast<size_t>(text_->document()->blockCount()) != lines.size()) rebuild();
  }
  if (follow) scrollToTail();
}

}  // namespace app::gui
