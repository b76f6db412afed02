// The one awaited detail a panel shows (an incident's, a session's): asked
// for when the panel is first shown and again when its id changes, never
// on a timer. A new id drops the old value at once, and an answer that
// arrives for an older id is dropped too. Main thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace app::gui {

template <typename T>
class DetailFetch {
 public:
  // The model's awaited query: (id, context, done); `done` is dropped when
  // `context` is gone by then.
  using Query = std::function<void(const std::string&, QObject*, std::function<void(std::optional<T>)>)>;

  // `changed` runs after every change of value() or waiting().
  DetailFetch(QObject* context, std::string id, Query query, std::function<void()> changed)
      : context_(context), id_(std::move(id)), query_(std::move(query)), changed_(std::move(changed)) {}

  const std::string& id() const { return id_; }
  const std::optional<T>& value() const { return value_; }
  // Asked and not answered yet, or not asked yet.
  bool waiting() const { return pending_ || due_; }

  // Another id: the value goes; asked now when `shown`, else at shown().
  void setId(const std::string& id, bool shown) {
    if (id == id_) return;
    id_ = id;
    value_.reset();
    pending_ = false;
    ++generation_;
    due_ = true;
    if (shown) {
      ask();
    } else {
      changed_();
    }
  }
  // The panel is shown: asks when nothing was asked for this id yet.
  void shown() {
    if (due_) ask();
  }
  // Asks now (again, after a failure).
  void ask() {
    due_ = false;
    pending_ = true;
    const uint64_t generation = ++generation_;
    query_(id_, context_, [this, generation](std::optional<T> value) {
      if (generation != generation_) return;
      pending_ = false;
      value_ = std::move(value);
      changed_();
    });
    changed_();
  }

 private:
  QObject* context_;
  std::string id_;
  Query query_;
  std::function<void()> changed_;
  std::optional<T> value_;
  bool pending_ = false;
  bool due_ = true;
  uint64_t generation_ = 0;
};

}  // namespace app::gui
