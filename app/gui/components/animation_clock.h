// The wall clock the breathing animations read, injectable so tests and
// the gallery can pin a phase.
#pragma once

#include <cstdint>
#include <functional>

namespace app::gui {

// Milliseconds since the Unix epoch.
using AnimationClock = std::function<int64_t()>;

// The system's wall clock.
AnimationClock systemAnimationClock();

}  // namespace app::gui
