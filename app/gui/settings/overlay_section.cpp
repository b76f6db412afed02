/*
 * Fills one column with controls over the preferences model and wires each in both directions: a
 * user's action calls a setter, and the model's change signal runs a function that reads the value
 * back into the control. That function also runs once during construction, so the controls start
 * from the model's values. The lambdas hold the model by reference, so it has to outlive this
 * widget.
 */
#include "gui/settings/overlay_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/present/settings/controls.h"
#include "core/present/settings/labels.h"
#include "gui/components/zr_toggle.h"
#include "gui/settings/picker.h"
#include "gui/settings/rows.h"
#include "gui/settings/settings_slider.h"
#include "qt/live/app_preferences.h"

namespace app::gui::settings {

using qt::AppPreferences;


OverlaySection::OverlaySection(AppPreferences& prefs, QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = sectionColumn(this);

  bindSwitch(addToggleRow(column, QStringLiteral("Show overlay"), QStringLiteral("showOverlay")), prefs,
          &AppPreferences::overlayEnabled, &AppPreferences::setOverlayEnabled,
          &AppPreferences::overlayEnabledChanged);
  addCaption(column, QStringLiteral("Also toggled by Alt+Shift+L from anywhere."));
  bindSwitch(addToggleRow(column, QStringLiteral("Auto-hide when healthy"), QStringLiteral("autoHide")), prefs,
          &AppPreferences::autoHideWhenHealthy, &AppPreferences::setAutoHideWhenHealthy,
          &AppPreferences::autoHideWhenHealthyChanged);
  bindSwitch(addToggleRow(column, QStringLiteral("Click-through"), QStringLiteral("clickThrough")), prefs,
          &AppPreferences::clickThrough, &AppPreferences::setClickThrough, &AppPreferences::clickThroughChanged);

  // Opacity: every movement writes the preference (and the overlay follows
  // at once), not only the end of a drag.
  auto* opacity = new QWidget(this);
  auto* block = new QVBoxLayout(opacity);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(6);
  QLabel* value = addValueRow(block, QStringLiteral("Opacity"), QStringLiteral("opacityValue"));
  auto* slider = new SettingsSlider(present::settings::kOpacitySlider, opacity);
  slider->setObjectName(QStringLiteral("opacitySlider"));
  slider->setAccessibleName(QStringLiteral("Opacity"));
  block->addWidget(slider);
  column->addWidget(opacity);
  // The label and the slider both read the model, not the value the slider emitted, so a change
  // made elsewhere shows here too. An opacity of 0.625 reads "63%". showModelValue emits no moved
  // signal, so the echo of a drag does not write the preference again.
  auto showOpacity = [value, slider, &prefs] {
    value->setText(QString::fromStdString(present::settings::opacityLabel(prefs.overlayOpacity())));
    slider->showModelValue(prefs.overlayOpacity());
  };
  showOpacity();
  connect(&prefs, &AppPreferences::overlayOpacityChanged, this, showOpacity);
  connect(slider, &SettingsSlider::moved, this, [&prefs](double v) { prefs.setOverlayOpacity(v); });

  QStringList sizes;
  // The length is passed along, so the conversion does not depend on a terminating null. The
  // options keep the order of kAllOverlaySizes, which the index lookup below needs.
  for (OverlaySize s : kAllOverlaySizes) sizes << QString::fromUtf8(title(s).data(), static_cast<int>(title(s).size()));
  Picker* size = addPickerRow(column, QStringLiteral("Size"), sizes, QStringLiteral("overlaySize"));
  // The enum value serves as the row number here, while a choice goes back through
  // kAllOverlaySizes[index]. The two agree only while each size stands in the array at the place
  // of its own value.
  auto showSize = [size, &prefs] { size->setCurrentIndex(static_cast<int>(prefs.overlaySize())); };
  showSize();
  connect(&prefs, &AppPreferences::overlaySizeChanged, size, showSize);
  // activated comes from the user's choice alone, not from setCurrentIndex, so showSize cannot
  // cause a write.
  connect(size, &QComboBox::activated, this,
          [&prefs](int index) { prefs.setOverlaySize(kAllOverlaySizes[index]); });
}

}  // namespace app::gui::settings
