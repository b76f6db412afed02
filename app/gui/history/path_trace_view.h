// The route the service traced when an incident began: one row per shown
// hop (a mark, the leg of the route with the address, the response time or
// "no answer") and the sentence saying where the connection broke.
#pragma once

#include <QFont>
#include <QWidget>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/history/path_trace.h"

class QVBoxLayout;

namespace app::gui {

class ClampedText;

// One hop: painted, plain text; the leg label elides before it reaches
// the response time.
class HopRow : public QWidget {
  Q_OBJECT
 public:
  explicit HopRow(const PathHopInfo& hop, QWidget* parent = nullptr);

  const PathHopInfo& hop() const { return hop_; }
  QString label() const;
  QString timeText() const;
  // Where the mark and the response time are drawn.
  QRectF markRect() const;
  QRectF timeRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A router's name cut short shows whole under the pointer.
  void resizeEvent(QResizeEvent* event) override;

 private:
  PathHopInfo hop_;
  QFont label_, time_;
};

class PathTraceView : public QWidget {
  Q_OBJECT
 public:
  explicit PathTraceView(QWidget* parent = nullptr);

  // The incident's path, with its sentence judged on the incident's checks
  // and verdict too (core/present/history/path_trace.h). Rows are made
  // again only when the path or what the incident says differs.
  void setIncident(const Incident& incident);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  HopRow* row(int index) const { return rows_.at(static_cast<size_t>(index)); }
  // The verdict sentence; empty (and hidden) when there is none.
  QString verdict() const;
  ClampedText* verdictText() const { return verdict_; }

 private:
  std::vector<PathHopInfo> hops_;
  present::history::RouteContext context_;
  std::vector<HopRow*> rows_;
  QVBoxLayout* rowsLayout_;
  QWidget* verdictBox_;
  ClampedText* verdict_;
};

}  // namespace app::gui
