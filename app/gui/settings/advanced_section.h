// Advanced: the state of the link to the service, and the service's local
// status API and stream overlay (its loopback HTTP endpoint) with its port
// and the overlay address to copy.
//
// The address shown is the one the service serves (the port it accepted),
// without the access token; copying puts it on the clipboard with the token
// and shows a check mark for 1.5 s. The port field commits plain digits on
// Return or when left; Return also sends the stream section, which corrects
// the port and restarts the service once it is accepted.
#pragma once

#include <QWidget>

class QLineEdit;

namespace app::qt {
class LiveStatus;
class ServiceSettings;
}

namespace app::gui::settings {

class AddressButton;
class CopyButton;

class AdvancedSection : public QWidget {
  Q_OBJECT
 public:
  AdvancedSection(qt::LiveStatus& live, qt::ServiceSettings& settings, QWidget* parent = nullptr);

  // The overlay address was copied less than 1.5 s ago.
  bool copied() const { return copied_; }
  void copyStreamOverlayURL();

 signals:
  void copiedChanged(bool copied);

 private:
  void commitPort();
  void showCopyState();

  qt::ServiceSettings& settings_;
  QLineEdit* port_;
  AddressButton* address_;
  CopyButton* copy_;
  bool copied_ = false;
};

}  // namespace app::gui::settings
