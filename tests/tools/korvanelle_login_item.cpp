// korvanelle-login-item on|off|state: the application's login item (the XDG
// autostart entry for this very executable, under $XDG_CONFIG_HOME or
// ~/.config) switched as the General settings switch does, printing the
// state read back ("true"/"false"). Failures go to standard error as the
// application logs them. A test tool, not installed.
#include <cstdio>
#include <cstring>

#include "live/login_item.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvanelle-login-item on|off|state\n");
    return 2;
  }
  app::live::XdgLoginItem item;
  bool state = false;
  if (std::strcmp(argv[1], "on") == 0) state = item.setEnabled(true);
  else if (std::strcmp(argv[1], "off") == 0) state = item.setEnabled(false);
  else if (std::strcmp(argv[1], "state") == 0) state = item.isEnabled();
  else return 2;
  std::printf("%s\n", state ? "true" : "false");
  return 0;
}
