// The chip that tells how many internet controls answer ("1/2 reachable").
#pragma once

#include <cstdint>

#include "core/present/shell/chips.h"
#include "gui/components/chip_frame.h"

namespace app::gui {

class ClampedText;
class SymbolView;

class InternetControlsChip : public ChipFrame {
  Q_OBJECT
 public:
  explicit InternetControlsChip(QWidget* parent = nullptr);

  void setCounts(int64_t up, int64_t total);
  // Refers to the stored look, which the next setCounts that changes it overwrites in place; copy
  // it to compare before and after.
  const present::shell::ControlsChipLook& look() const { return look_; }

  SymbolView* symbol() const { return symbol_; }
  ClampedText* count() const { return count_; }

 private:
  present::shell::ControlsChipLook look_;
  // False only until the first setCounts, which the constructor makes once the widgets below
  // exist.
  bool applied_ = false;
  SymbolView* symbol_;
  ClampedText* title_;
  ClampedText* count_;
};

}  // namespace app::gui
