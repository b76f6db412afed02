// What the lab test binaries share: running inside a lab, and its verbs.
#include "lab.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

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

bool enterLab(const std::vector<std::string>& original) {
  if (GTEST_FLAG_GET(list_tests) || geteuid() != 0 || inside()) return true;
  std::vector<std::string> args = {ZR_LAB_SCRIPT_PATH, "session",
                                   std::filesystem::read_symlink("/proc/self/exe").string()};
  args.insert(args.end(), original.begin() + 1, original.end());
  std::vector<char*> c;
  for (auto& a : args) c.push_back(a.data());
  c.push_back(nullptr);
  execv(c[0], c.data());
  perror("exec zr-lab");
  return false;
}

std::string privateHome() {
  if (!inside()) return {};
  char tmpl[] = "/tmp/zrh.XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  setenv("HOME", tmpl, 1);
  // The service puts its files under this home only when no XDG folder
  // of the caller's points elsewhere; its socket goes to a runtime folder
  // of this home's own.
  unsetenv("XDG_DATA_HOME");
  const std::string run = std::string(tmpl) + "/run";
  if (mkdir(run.c_str(), 0700) != 0) return {};
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  return tmpl;
}

}  // namespace lab
