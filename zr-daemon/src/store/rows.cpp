#include "store/rows.h"

#include <cstdio>
#include <string>

namespace store {

void log_undecodable(std::string_view label, const StoreError& error) {
  std::string line = "[zr-daemon] store: dropping undecodable ";
  line.append(label);
  line += " row: ";
  line += error.text();
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace store
