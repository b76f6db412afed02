/*
 * Builds one log line from the caller's label and the error's text and passes it to
 * util::log_line.
 */
#include "store/rows.h"

#include <string>

#include "util/log_line.h"

namespace zr::store {

void log_undecodable(std::string_view label, const StoreError& error) {
  std::string line = "[zr-daemon] store: dropping undecodable ";
  line.append(label);
  line += " row: ";
  line += error.text();
  util::log_line(line);
}

}  // namespace zr::store
