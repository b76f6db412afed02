// Internal: the last protobuf log message of this thread, kept by the quiet
// log handler so a failed parse can say why without printing anything.
#pragma once

#include <string>

namespace zr::frame::detail {

void clear_last_log();
std::string take_last_log();

}  // namespace zr::frame::detail
