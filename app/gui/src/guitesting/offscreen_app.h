// One QApplication per widget test binary, on the offscreen platform: no
// display, no tray, real rendering into images.
#pragma once

#include <QApplication>

namespace app::gui::testing {

inline void ensureOffscreenApp() {
  if (QApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "korvanelle_gui_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace app::gui::testing
