// The application object of the benchmarks that draw: on the offscreen
// platform unless a display (or another platform) was chosen, with the
// application's font, as the widget tests have it.
#pragma once

#include <QApplication>

#include <memory>

#include "gui/theme/font.h"

inline std::unique_ptr<QApplication> makeBenchApp(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  auto app = std::make_unique<QApplication>(argc, argv);
  app::gui::applyApplicationFont(*app);
  return app;
}
