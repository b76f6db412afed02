// About: the application's icon, name, version and build (from the build
// system), the credit line, the product page, the update action and the
// notice line. On Linux the package manager brings updates: the action
// calls the model's update slot (a stand-in that makes no network call)
// and says so under the button.
#pragma once

#include <QWidget>

#include <functional>

namespace app::gui::settings {

// "0.1.0" and the build number the build was configured with; empty when
// it has none.
QString appVersion();
QString appBuild();

class AboutSection : public QWidget {
  Q_OBJECT
 public:
  // `checkForUpdates` is read at each click; it must outlive the section.
  explicit AboutSection(const std::function<void()>& checkForUpdates, QWidget* parent = nullptr);
};

}  // namespace app::gui::settings
