// The galleries' command line: one output folder, or none for the default.
// --help prints the usage and exits 0; anything else the gallery cannot use
// prints why and the usage and exits 2; both before the gallery starts Qt
// or makes a folder.
#pragma once

#include <string>

#include "tool_usage.h"

namespace app::tools {

// `fallback` null: the folder must be given.
inline std::string outputFolder(int argc, char** argv, const char* program, const char* usage,
                                const char* fallback) {
  tool::answer_help(argc, argv, usage);
  if (argc > 2) tool::refuse(program, usage, "one output folder at most");
  if (argc == 2) {
    const std::string given = argv[1];
    if (given.empty() || given[0] == '-') tool::refuse(program, usage, "unknown argument " + given);
    return given;
  }
  if (!fallback) tool::refuse(program, usage, "no output folder");
  return fallback;
}

}  // namespace app::tools
