// The settings list: one row per section, in order; choosing one pushes
// that section's panel. It shows nothing else, and scrolls only where the
// screen is too short for the six rows.
#pragma once

#include <QWidget>

#include "gui/navigation/panel_context.h"

namespace app::gui {

class SettingsListPanel : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsListPanel(PanelContext& context, QWidget* parent = nullptr);
};

}  // namespace app::gui
