// One recorded session as a strip: the latency line, the incidents as
// translucent red spans and the marked moments as thin amber bars, on one
// time axis from the session's start to its end; and the legend row under it.
#pragma once

#include <QWidget>

#include "core/appmodel/types.h"

namespace app::gui {

class SessionTimeline : public QWidget {
  Q_OBJECT
 public:
  explicit SessionTimeline(QWidget* parent = nullptr);

  void setDetail(const SessionDetail& detail);

  static constexpr int kHeight = 76;
  static constexpr double kRadius = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SessionDetail detail_;
};

class TimelineLegend : public QWidget {
  Q_OBJECT
 public:
  explicit TimelineLegend(QWidget* parent = nullptr);

  void setDetail(const SessionDetail& detail);
  QStringList labels() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Entry {
    QString label;
    QColor color;
  };
  std::vector<Entry> entries_;
};

}  // namespace app::gui
