// The main of the widget tests: a QApplication on the offscreen platform
// (unless the caller chose another), with the application's font, so tests
// render to images without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/theme/font.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app::gui::applyApplicationFont(app);
  return RUN_ALL_TESTS();
}
