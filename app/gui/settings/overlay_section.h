// Overlay: the floating overlay's own preferences — shown, auto-hide,
// click-through, opacity and size. Each control sets its preference on the
// model at once (the model stores it); nothing goes to the service.
#pragma once

#include <QWidget>

namespace app::qt {
class AppPreferences;
}

namespace app::gui::settings {

class OverlaySection : public QWidget {
  Q_OBJECT
 public:
  explicit OverlaySection(qt::AppPreferences& prefs, QWidget* parent = nullptr);
};

}  // namespace app::gui::settings
