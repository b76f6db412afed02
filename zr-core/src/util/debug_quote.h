// Debug form of a text for log lines: paths, host names, configured targets.
#pragma once

#include <string>
#include <string_view>

namespace zr::util {

// `text` in double quotes, with backslashes, double quotes and control
// characters escaped (\n \r \t \0, others as \u{hex}); valid UTF-8 stays as
// it is, bytes that are not UTF-8 appear as \xNN, so the line stays UTF-8.
std::string debug_quote(std::string_view text);

}  // namespace zr::util
