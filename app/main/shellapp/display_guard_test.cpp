#include "main/shellapp/display_guard.h"

#include <gtest/gtest.h>

namespace app::shellapp {
namespace {

constexpr const char* kQtFatal =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: xcb.";

// The one line: the display's own complaint when Qt made one, else the
// first line of the fatal message, never Qt's page about reinstalling.
TEST(DisplayGuard, OneLineSaysWhichDisplayFailed) {
  struct Case {
    std::vector<std::string> held;
    std::string line;
  };
  const Case cases[] = {
      {{"could not connect to display :97",
        "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."},
       "Korvanelle: no display: could not connect to display :97"},
      {{"QStandardPaths: XDG_RUNTIME_DIR not set"},
       "Korvanelle: no display: Qt could not open its display platform (QT_DEBUG_PLUGINS=1 says "
       "why)"},
      {{"could not connect to display :1\nsecond line"},
       "Korvanelle: no display: could not connect to display :1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayGuard::noDisplayLine("Korvanelle", c.held, kQtFatal), c.line);
  }
}

}  // namespace
}  // namespace app::shellapp
