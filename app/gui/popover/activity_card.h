// The realtime activity card: what the application watches right now, how
// far the service has got measuring its server path (a line of text and a
// coloured dot), and two round buttons: pin the detected endpoint (only
// while it can be pinned) and mark a lag moment. It follows the model in
// place; nothing is rebuilt when the detection or the status changes.
#pragma once

#include <QWidget>

#include "core/present/popover/activity_card.h"

namespace app::qt {
class LiveStatus;
class RealtimeSession;
class ServiceSettings;
}

namespace app::gui {

class ClampedText;
class Dot;
class RoundButton;
class SymbolBadge;

namespace popover {

// What the card reads from the model.
present::popover::ActivityInputs activityInputs(const qt::LiveStatus& live,
                                                const qt::ServiceSettings& settings,
                                                const qt::RealtimeSession& realtime);

class RealtimeActivityCard : public QWidget {
  Q_OBJECT
 public:
  RealtimeActivityCard(qt::LiveStatus& live, qt::ServiceSettings& settings, qt::RealtimeSession& realtime,
                       QWidget* parent = nullptr);

  const present::popover::ActivityCardLook& look() const { return look_; }
  // Reads the model and redraws what changed. While shown, each new look
  // is logged (korvanelle.popover: "activity TITLE | PROBE | DETAIL"), and
  // so is the look at each showing.
  void refresh();

  SymbolBadge* icon() const { return icon_; }
  ClampedText* title() const { return title_; }
  Dot* dot() const { return dot_; }
  ClampedText* probe() const { return probe_; }
  ClampedText* detail() const { return detail_; }
  RoundButton* pinButton() const { return pin_; }
  RoundButton* markLagButton() const { return markLag_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool apply();  // true when the look changed
  void logLook() const;

  qt::LiveStatus& live_;
  qt::ServiceSettings& settings_;
  qt::RealtimeSession& realtime_;
  present::popover::ActivityCardLook look_;
  bool applied_ = false;
  bool stale_ = false;  // a change arrived while hidden
  SymbolBadge* icon_;
  ClampedText* title_;
  Dot* dot_;
  ClampedText* probe_;
  ClampedText* detail_;
  RoundButton* pin_;
  RoundButton* markLag_;
};

}  // namespace popover
}  // namespace app::gui
