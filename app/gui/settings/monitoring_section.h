// Monitoring: the test server, the probe interval, the loss and latency
// thresholds, and the optional custom server. All of it is the service's
// configuration, sent a section at a time:
//
//   - text fields write the model on every keystroke and send their section
//     on Return, then give up the focus; leaving a field sends nothing;
//   - sliders write the model on every step and send when let go, or at
//     once when moved without being held (a click, a key, the wheel);
//   - the custom-server switch writes and sends at once.
//
// The custom server's port is committed on Return or when the field is
// left, as plain digits 1–65535; other text is refused with a hint under
// the field and is neither stored nor sent.
#pragma once

#include <QWidget>

class QLineEdit;

namespace app::qt {
class ServiceSettings;
}

namespace app::gui {
class ClampedText;

namespace settings {

class MonitoringSection : public QWidget {
  Q_OBJECT
 public:
  explicit MonitoringSection(qt::ServiceSettings& settings, QWidget* parent = nullptr);

 private:
  // Stores a valid port (or none for an empty field); shows the hint and
  // returns false for anything else.
  bool commitPort();

  qt::ServiceSettings& settings_;
  QLineEdit* port_;
  ClampedText* portHint_;
};

}  // namespace settings
}  // namespace app::gui
