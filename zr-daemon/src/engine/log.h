// Where the engine and the store writer send their diagnostic lines. Each
// call is one whole line without its line break, "[zr-daemon] " included.
#pragma once

#include <functional>
#include <string_view>

namespace engine {

using Logger = std::function<void(std::string_view line)>;

// Writes each line to standard error in one write, followed by "\n".
Logger stderr_logger();

}  // namespace engine
