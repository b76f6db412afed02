// The model values behind a RowView whose rows show times: the values
// (changed only when they differ), the model's clock and a time format,
// read again by refreshTimes(); a screen reader hears each row as
// `describe` words it.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/history/row_view.h"
#include "gui/navigation/panel_context.h"

namespace app::gui {

template <typename Item>
class DatedRows : public QAbstractListModel {
 public:
  using Describe = std::function<QString(const Item&, uint64_t nowMs, const present::TimeText&)>;

  DatedRows(std::function<uint64_t()> nowMs, TimeTextFactory timeText, Describe describe)
      : nowMs_(std::move(nowMs)),
        makeTimeText_(std::move(timeText)),
        timeText_(makeTimeText_()),
        describe_(std::move(describe)) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::AccessibleTextRole || !index.isValid()) return {};
    return describe_(at(index.row()), nowMs(), timeText());
  }

  void setItems(const std::vector<Item>& items) {
    if (items == items_) return;
    beginResetModel();
    items_ = items;
    endResetModel();
  }
  const std::vector<Item>& items() const { return items_; }
  const Item& at(int row) const { return items_[static_cast<size_t>(row)]; }

  uint64_t nowMs() const { return nowMs_(); }
  const present::TimeText& timeText() const { return *timeText_; }
  void refreshTimes() { timeText_ = makeTimeText_(); }

 private:
  std::vector<Item> items_;
  std::function<uint64_t()> nowMs_;
  TimeTextFactory makeTimeText_;
  std::unique_ptr<present::TimeText> timeText_;
  Describe describe_;
};

// A RowView over DatedRows.
template <typename Item>
class DatedRowView : public RowView {
 public:
  void setItems(const std::vector<Item>& items) { rows_->setItems(items); }
  const std::vector<Item>& items() const { return rows_->items(); }

  // Reads the user's time format again (a changed locale) and repaints,
  // so times that depend on "now" (live minutes, "Today") move on.
  void refreshTimes() {
    rows_->refreshTimes();
    viewport()->update();
  }

 protected:
  DatedRowView(DatedRows<Item>* rows, RowDelegate* delegate, QWidget* parent)
      : RowView(rows, delegate, parent), rows_(rows) {}

 private:
  DatedRows<Item>* rows_;
};

}  // namespace app::gui
