// Debug form of a text for log lines: every text that comes from outside
// (paths, host names, targets, labels, network names) goes into a line this
// way, so that it cannot break the line, forge another or drive a terminal.
#pragma once

#include <string>
#include <string_view>

namespace zr::util {

// `text` in double quotes, with backslashes, double quotes and control
// characters escaped (\n \r \t \0, others as \u{hex}: the C0 and C1
// controls, DEL, the line and paragraph separators and the bidirectional
// controls); other valid UTF-8 stays as it is, bytes that are not UTF-8
// appear as \xNN. The result is one line of UTF-8 that shows every
// character it stands for and cannot reorder or restyle the line around it.
std::string debug_quote(std::string_view text);

}  // namespace zr::util
