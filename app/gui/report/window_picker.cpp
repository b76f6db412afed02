/*
 * Offers a fixed table of report windows as picker segments and translates between a segment's
 * index and its hours. Segment i stands for row i of kWindowChoices, so the titles and both
 * conversions have to use that table in the same order. The hours themselves are not stored: they
 * are looked up from the current segment whenever asked.
 */
#include "gui/report/window_picker.h"

#include "core/present/report/report_rules.h"
#include "gui/components/to_qstring.h"

namespace app::gui {

using present::report::kWindowChoices;

namespace {

QStringList titles() {
  QStringList out;
  for (const auto& choice : kWindowChoices) out << toQString(choice.title);
  return out;
}

SegmentedLook look() {
  SegmentedLook look;
  look.chosenFill = present::Token::fill14;
  look.chosenRadius = 5;
  look.chosenSemibold = true;
  look.separators = true;
  look.pointerLit = true;
  look.titlePad = 20;
  look.minimumWidth = 120;
  look.hitSlop = 2;
  return look;
}

}  // namespace

WindowPicker::WindowPicker(QWidget* parent) : SegmentedPicker(titles(), look(), parent) {
  setAccessibleName(QStringLiteral("Report window"));
  setWindowHours(present::report::kDefaultWindowHours);
  connect(this, &SegmentedPicker::picked, this, [this] { emit windowChosen(windowHours()); });
}

uint32_t WindowPicker::windowHours() const {
  // current() must be a valid row, as this lookup has no range check.
  return kWindowChoices[static_cast<size_t>(current())].hours;
}

void WindowPicker::setWindowHours(uint32_t hours) {
  for (size_t i = 0; i < kWindowChoices.size(); ++i)
    if (kWindowChoices[i].hours == hours) setCurrent(static_cast<int>(i));
}

}  // namespace app::gui
