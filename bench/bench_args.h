// The command line every benchmark here shares, read first in main before
// anything is built or measured: "--help" (or "-h") prints the usage on
// standard output and exits 0; an argument the program does not take
// prints why and the usage on standard error and exits 2. The measuring
// programs take their few numbers; Google Benchmark programs take its
// --benchmark_* flags and nothing else (benchmark_args.h, apart so that a
// measuring program does not link the library).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

inline std::string programName(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

inline bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

[[noreturn]] inline void refuse(const std::string& usage, const std::string& why) {
  std::fprintf(stderr, "%s\n%s", why.c_str(), usage.c_str());
  std::exit(2);
}

// For a measuring program taking up to `most` numbers in order (each
// optional); `usage` names them.
inline void numbersOnly(int argc, char** argv, int most, const std::string& usage) {
  if (asksForHelp(argc, argv)) {
    std::fputs(usage.c_str(), stdout);
    std::exit(0);
  }
  if (argc - 1 > most) refuse(usage, programName(argv[0]) + ": too many arguments");
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    std::strtod(argv[i], &end);
    if (argv[i][0] == '\0' || argv[i][0] == '-' || *end != '\0') {
      refuse(usage, programName(argv[0]) + ": not a number: " + argv[i]);
    }
  }
}

}  // namespace bench
