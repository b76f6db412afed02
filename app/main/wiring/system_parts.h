// The one place that chooses the live model's real adapters: the socket
// client of the running service, the preference file, the realtime-app
// watcher and the network monitor of this machine, the system clock and
// the XDG autostart entry. The
// application's start-up and the link harness build their model from this;
// tests and the fixture model wire fakes instead.
#pragma once

#include "core/link/read_pacing.h"
#include "qt/live/engine_client.h"

namespace app::wiring {

// `reads`: the socket client's reads are taken with the overlay's steps
// (null: as events come); must outlive the model.
qt::EngineClientParts systemEngineParts(link::ReadPacing* reads = nullptr);

}  // namespace app::wiring
