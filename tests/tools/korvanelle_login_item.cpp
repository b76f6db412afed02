// korvanelle-login-item on|off|state: the application's login item (the XDG
// autostart entry for this very executable, under $XDG_CONFIG_HOME or
// ~/.config) switched as the General settings switch does, printing the
// state read back ("true"/"false"). Failures go to standard error as the
// application logs them. A test tool, not installed.
#include <cstdio>
#include <cstring>

#include "core/live/login_item.h"
#include "tool_usage.h"

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: korvanelle-login-item on|off|state\n"
      "Switches the application's login item (its XDG autostart entry) as the General\n"
      "settings do, and prints the state read back (true or false).\n";
  tool::answer_help(argc, argv, kUsage);
  if (argc != 2) tool::refuse("korvanelle-login-item", kUsage, argc < 2 ? "on, off or state is needed" : "one argument only");
  const bool known = std::strcmp(argv[1], "on") == 0 || std::strcmp(argv[1], "off") == 0 || std::strcmp(argv[1], "state") == 0;
  if (!known) tool::refuse("korvanelle-login-item", kUsage, std::string("unknown argument ") + argv[1]);
  app::live::XdgLoginItem item;
  bool state = false;
  if (std::strcmp(argv[1], "on") == 0) state = item.setEnabled(true);
  else if (std::strcmp(argv[1], "off") == 0) state = item.setEnabled(false);
  else state = item.isEnabled();
  std::printf("%s\n", state ? "true" : "false");
  return 0;
}
