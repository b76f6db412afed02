// Where the engine and the store writer send their diagnostic lines. Each
// call is one whole line without its line break, "[zr-daemon] " included.
#pragma once

#include "util/log_line.h"

namespace zr::engine {

// The service passes util::log_line; an engine built without one uses it too.
using Logger = util::LogFn;

}  // namespace zr::engine
