// The status header at the top of the popover: a breathing badge, the
// title with its "losing packets" and culprit pills, and the verdict in at
// most two lines. setStatus() updates it in place on every status.
#pragma once

#include <QWidget>

#include "core/appmodel/types.h"
#include "core/present/shell/status_header.h"

namespace app::gui {

class BreathingGlow;
class CapsuleLabel;
class ClampedText;
class SymbolBadge;

class StatusHeader : public QWidget {
  Q_OBJECT
 public:
  explicit StatusHeader(QWidget* parent = nullptr);

  void setStatus(const Status& status);
  const present::shell::StatusHeaderLook& look() const { return look_; }

  // The parts, for layout checks and the glow's clock.
  QWidget* badge() const;
  BreathingGlow* glow() const { return glow_; }
  ClampedText* title() const { return title_; }
  CapsuleLabel* lossPill() const { return lossPill_; }
  CapsuleLabel* culpritPill() const { return culpritPill_; }
  ClampedText* verdict() const { return verdict_; }

 private:
  class TitleRow;
  void apply(const present::shell::StatusHeaderLook& look);

  present::shell::StatusHeaderLook look_;
  bool applied_ = false;
  SymbolBadge* badge_;
  BreathingGlow* glow_;
  TitleRow* titleRow_;
  ClampedText* title_;
  CapsuleLabel* lossPill_;
  CapsuleLabel* culpritPill_;
  ClampedText* verdict_;
};

}  // namespace app::gui
