// The command-line manners every tool here shares: "--help" (or "-h")
// prints the usage on standard output and exits 0; a command line the tool
// cannot use prints why and the usage on standard error and exits 2. Both
// happen before the tool creates a file, opens a socket or starts Qt.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tool {

// Call first in main. Exits when any argument before a "--" asks for help
// (what follows "--" belongs to a command the tool runs).
inline void answer_help(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      std::exit(0);
    }
  }
}

// `why` may be empty; `program` names the tool in the first line.
[[noreturn]] inline void refuse(const char* program, const char* usage, const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  std::fputs(usage, stderr);
  std::exit(2);
}

}  // namespace tool
