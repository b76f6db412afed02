#include <unistd.h>

#include <string>

#include "server/server.h"

namespace server {

void stderr_log(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  // Standard error is a pipe to the application and may be gone: ignore.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, buf.data(), buf.size());
}

}  // namespace server
