// The latest-recap card: the most recent finished realtime session's score
// ring, "Latest · {application}", its headline in at most two lines and a
// chevron. The whole card is one button; the Now panel pushes the session's
// recap on a click. setSummary() updates it in place.
#pragma once

#include "core/appmodel/types.h"
#include "core/present/popover/recap_card.h"
#include "gui/components/plain_button.h"

namespace app::gui {

class ClampedText;

namespace popover {

class LatestRecapCard : public PlainButton {
  Q_OBJECT
 public:
  explicit LatestRecapCard(QWidget* parent = nullptr);

  void setSummary(const SessionSummary& summary);
  const SessionSummary& summary() const { return summary_; }
  const present::popover::RecapCardLook& look() const { return look_; }

  // Where the ring is drawn, in the card's coordinates.
  QRect ringRect() const;
  // The ring with the score, a figure to a screen reader.
  QWidget* ringWidget() const;
  ClampedText* title() const { return title_; }
  ClampedText* headline() const { return headline_; }

  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Ring;

  SessionSummary summary_;
  present::popover::RecapCardLook look_;
  Ring* ring_;
  ClampedText* title_;
  ClampedText* headline_;
};

}  // namespace popover
}  // namespace app::gui
