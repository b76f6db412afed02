/*
 * Joins the text and its line break in one buffer, then writes until nothing is left or an error
 * stops it.
 */
#include "util/log_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace zr::util {

void log_line(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // A signal came before any byte was written.
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace zr::util
