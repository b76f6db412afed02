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
#include "qt/live/engine_client.h"

namespace app::gui::settings {

using qt::EngineClient;


OverlaySection::OverlaySection(EngineClient& engine, QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = sectionColumn(this);

  bindSwitch(addToggleRow(column, QStringLiteral("Show overlay"), QStringLiteral("showOverlay")), engine,
          &EngineClient::overlayEnabled, &EngineClient::setOverlayEnabled,
          &EngineClient::overlayEnabledChanged);
  addCaption(column, QStringLiteral("Also toggled by Alt+Shift+L from anywhere."));
  bindSwitch(addToggleRow(column, QStringLiteral("Auto-hide when healthy"), QStringLiteral("autoHide")), engine,
          &EngineClient::autoHideWhenHealthy, &EngineClient::setAutoHideWhenHealthy,
          &EngineClient::autoHideWhenHealthyChanged);
  bindSwitch(addToggleRow(column, QStringLiteral("Click-through"), QStringLiteral("clickThrough")), engine,
          &EngineClient::clickThrough, &EngineClient::setClickThrough, &EngineClient::clickThroughChanged);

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
  auto showOpacity = [value, slider, &engine] {
    value->setText(QString::fromStdString(present::settings::opacityLabel(engine.overlayOpacity())));
    slider->showModelValue(engine.overlayOpacity());
  };
  showOpacity();
  connect(&engine, &EngineClient::overlayOpacityChanged, this, showOpacity);
  connect(slider, &SettingsSlider::moved, this, [&engine](double v) { engine.setOverlayOpacity(v); });

  QStringList sizes;
  for (OverlaySize s : kAllOverlaySizes) sizes << QString::fromUtf8(title(s).data(), static_cast<int>(title(s).size()));
  Picker* size = addPickerRow(column, QStringLiteral("Size"), sizes, QStringLiteral("overlaySize"));
  auto showSize = [size, &engine] { size->setCurrentIndex(static_cast<int>(engine.overlaySize())); };
  showSize();
  connect(&engine, &EngineClient::overlaySizeChanged, size, showSize);
  connect(size, &QComboBox::activated, this,
          [&engine](int index) { engine.setOverlaySize(kAllOverlaySizes[index]); });
}

}  // namespace app::gui::settings
