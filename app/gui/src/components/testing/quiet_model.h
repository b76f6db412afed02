// The live model over a socket client that never answers, without a
// network monitor or stored preferences: for tests and galleries of views
// that read the model's status and call its operations but need nothing
// from the service. pauseMonitoring()/resumeMonitoring() still change the
// status at once.
#pragma once

#include <memory>

#include "live/engine_client.h"

namespace app::gui::testing {

std::unique_ptr<qt::EngineClient> quietModel();

}  // namespace app::gui::testing
