// The readiness check as the application runs it, built from the live
// model: echoes to the service's latency target (or snapshots of the live
// status where this system refuses ICMP sockets), the downloads from the
// endpoint, and the paused flag and internet controls of the live status.
//
//   auto* check = new ReadinessCheck(readinessPartsFor(engine), app);
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "qt/live/engine_client.h"
#include "qt/readiness/readiness_check.h"

namespace app::qt {

// ZR_READINESS_URL when set (tests and the lab), else the built-in public
// endpoint. The variable is read for nothing else.
QString readinessDownloadBase();

// Echoes to the target the service measures when ICMP sockets are allowed,
// else the status snapshots.
std::unique_ptr<readiness::SampleSource> makeLiveSampleSource(
    std::function<Status()> status, const std::string& primaryTargetHost);

// The model must outlive the check (both live for the whole application).
ReadinessParts readinessPartsFor(EngineClient* engine,
                                 const QString& downloadBase = readinessDownloadBase());

}  // namespace app::qt
