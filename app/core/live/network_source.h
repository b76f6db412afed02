// Where the live model hears about the network in use: a source reports a
// record through onChange whenever something that matters changed (and once
// shortly after start()). Main thread only.
#pragma once

#include <functional>

#include "core/appmodel/types.h"

namespace app::live {

struct NetworkContextSource {
  std::function<void(const NetworkContextInfo&)> onChange;
  virtual void start() = 0;
  virtual ~NetworkContextSource() = default;
};

}  // namespace app::live
