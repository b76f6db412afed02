// One feed of the Logs window: the lines in a read-only, selectable text
// view, or the feed's empty text while it has none.
//
// The view mirrors the feed incrementally (new lines are appended and the
// oldest dropped at the feed's own capacity) and follows the tail on every
// append while it is scrolled to the bottom. A full feed keeps its length as
// it takes new lines, so following must not depend on the count changing.
// Hidden, it does no work; it catches up when shown.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "core/logs/log_feed.h"

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace app::gui {

class FeedView final : public QWidget {
  Q_OBJECT

 public:
  // `feed` is read on every sync() and must outlive the view.
  FeedView(std::function<const logs::LogFeed&()> feed, const QString& emptyText,
           QWidget* parent = nullptr);

  // Brings the view up to date with the feed; the feed's change signal
  // calls it.
  void sync();
  void scrollToTail();

  bool showingEmptyText() const;
  bool atTail() const;
  QPlainTextEdit* text() const { return text_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void rebuild();

  std::function<const logs::LogFeed&()> feed_;
  QStackedLayout* stack_;
  QLabel* empty_;
  QPlainTextEdit* text_;
  uint64_t firstShown_ = 0;  // ids of the first and last line in the view
  uint64_t lastShown_ = 0;
};

}  // namespace app::gui
