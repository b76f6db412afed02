// The one place that chooses the live model's real adapters: the socket
// client of the running service, the preference file, the realtime-app
// watcher and the network monitor of this machine, the system clock and
// the XDG autostart entry. The
// application's start-up and the link harness build their model from this;
// tests and the fixture model wire fakes instead.
#pragma once

#include "qt/live/engine_client.h"

namespace app::wiring {

qt::EngineClientParts systemEngineParts();

}  // namespace app::wiring
