// Splits the service's standard error into lines. Reads arrive in arbitrary
// chunks, so the bytes after the last line break are carried over to the next
// chunk: a line split across two reads arrives whole. Lines are decoded as
// UTF-8 with replacement characters, so a stray invalid byte costs one
// character, not the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app::supervisor {

class StderrLineSplitter {
 public:
  // The complete non-empty lines that `chunk` finishes, in order. Breaks are
  // LF, VT, FF, CR, CR LF, U+0085, U+2028 and U+2029.
  std::vector<std::string> feed(std::string_view chunk);
  // At end of stream: the unfinished last line, when not empty.
  std::vector<std::string> finish();

 private:
  std::string pending_;
};

// `bytes` as valid UTF-8: every maximal invalid subpart becomes U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace app::supervisor
