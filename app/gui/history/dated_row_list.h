// A row list of model values whose rows show times: it keeps the values
// (changing only when they differ), the model's clock and a time format,
// both read again by refreshTimes().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/history/row_list.h"
#include "gui/navigation/panel_context.h"

namespace app::gui {

template <typename Item>
class DatedRowList : public RowList {
 public:
  DatedRowList(std::function<uint64_t()> nowMs, TimeTextFactory timeText, QWidget* parent)
      : RowList(parent),
        nowMs_(std::move(nowMs)),
        makeTimeText_(std::move(timeText)),
        timeText_(makeTimeText_()) {}

  void setItems(const std::vector<Item>& items) {
    if (items == items_) return;
    items_ = items;
    setCount(static_cast<int>(items_.size()));
  }
  const std::vector<Item>& items() const { return items_; }

  // Reads the user's time format again (a changed locale) and repaints,
  // so times that depend on "now" (live minutes, "Today") move on.
  void refreshTimes() {
    timeText_ = makeTimeText_();
    update();
  }

 protected:
  const Item& item(int row) const { return items_[static_cast<size_t>(row)]; }
  uint64_t nowMs() const { return nowMs_(); }
  const present::TimeText& timeText() const { return *timeText_; }

 private:
  std::vector<Item> items_;
  std::function<uint64_t()> nowMs_;
  TimeTextFactory makeTimeText_;
  std::unique_ptr<present::TimeText> timeText_;
};

}  // namespace app::gui
