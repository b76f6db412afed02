// main() of the lab test binaries: when run as root outside a lab, runs
// itself again inside a fresh lab ("zr-lab session"), which is torn down
// whatever happens; listing tests never needs a lab.
#include "lab.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lab {

bool inside() { return getenv("ZR_LAB") != nullptr && getenv("ZR_LAB_SCRIPT") != nullptr; }

int verb(const std::string& v) {
  std::string cmd = std::string(getenv("ZR_LAB_SCRIPT")) + " " + v.substr(0, v.find(' ')) + " " +
                    getenv("ZR_LAB") + (v.find(' ') == std::string::npos ? "" : v.substr(v.find(' ')));
  int rc = system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int sh(const std::string& command) {
  int rc = system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace lab

int main(int argc, char** argv) {
  std::vector<std::string> original(argv, argv + argc);
  testing::InitGoogleTest(&argc, argv);
  bool listing = GTEST_FLAG_GET(list_tests);
  if (!listing && geteuid() == 0 && !lab::inside()) {
    std::vector<std::string> args = {ZR_LAB_SCRIPT_PATH, "session",
                                     std::filesystem::read_symlink("/proc/self/exe").string()};
    args.insert(args.end(), original.begin() + 1, original.end());
    std::vector<char*> c;
    for (auto& a : args) c.push_back(a.data());
    c.push_back(nullptr);
    execv(c[0], c.data());
    perror("exec zr-lab");
    return 1;
  }
  // A short private HOME for whatever the test starts.
  std::string home;
  if (lab::inside()) {
    char tmpl[] = "/tmp/zrh.XXXXXX";
    if (mkdtemp(tmpl)) {
      home = tmpl;
      setenv("HOME", tmpl, 1);
    }
  }
  int rc = RUN_ALL_TESTS();
  if (!home.empty()) std::filesystem::remove_all(home);
  return rc;
}
