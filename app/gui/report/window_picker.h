// The report's window picker: a segmented picker without a label, one
// segment per window ("24 hours", "48 hours", "7 days"), the chosen one lit
// and the one under the pointer lightly lit. A click on a segment or the
// arrow keys choose (Tab reaches it; the focus ring shows); windowChosen
// fires only when the user changes the choice. To a screen reader it is a
// row of tabs, each with its title and whether it is selected.
#pragma once

#include <cstdint>

#include "gui/components/segmented_picker.h"

namespace app::gui {

class WindowPicker : public SegmentedPicker {
  Q_OBJECT
 public:
  explicit WindowPicker(QWidget* parent = nullptr);

  uint32_t windowHours() const;
  // Shows the window without signalling; a window not in the picker
  // leaves it as it is.
  void setWindowHours(uint32_t hours);

 signals:
  void windowChosen(uint32_t hours);
};

}  // namespace app::gui
