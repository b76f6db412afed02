// The store work behind the history requests, end to end: each call takes
// the store mutex, reads the clock once it holds it, runs its queries, lets
// the mutex go and only then builds the wire message. The request handler
// picks the window (handler/windows.h) and turns a StoreError or a missing
// row into its error answer. The session answers keep the digests of ended
// sessions in `kept` (kept_figures.h), used under the store mutex; nullptr
// keeps nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"
#include "store/error.h"
#include "store/store.h"

namespace zr::history {

class KeptFigures;

using store::StoreResult;
// Wall clock in epoch milliseconds.
using Clock = std::function<uint64_t()>;

// get_incidents.
StoreResult<korvanelle::v1::IncidentList> incidents(store::SharedStore& store, uint64_t window_ms,
                                                    const Clock& now);
// get_incident; nothing for an unknown id ("incident not found").
StoreResult<std::optional<korvanelle::v1::IncidentDetail>> incident(store::SharedStore& store,
                                                                    const std::string& id, const Clock& now);
// get_sessions.
StoreResult<korvanelle::v1::SessionList> sessions(store::SharedStore& store, uint64_t window_ms,
                                                  const Clock& now, KeptFigures* kept = nullptr);
// get_session; nothing for an unknown id ("session not found").
StoreResult<std::optional<korvanelle::v1::SessionDetail>> session(store::SharedStore& store,
                                                                  const std::string& id,
                                                                  const Clock& now,
                                                                  KeptFigures* kept = nullptr);
// get_report.
StoreResult<korvanelle::v1::Report> report(store::SharedStore& store, uint64_t window_ms, const Clock& now);

// set_realtime_session; `network` is the live status's context at request
// time (nothing when it has none), `pid` the service's process id.
StoreResult<std::optional<std::string>> set_realtime_session(
    store::SharedStore& store, const korvanelle::v1::RealtimeSessionActivity& activity,
    const std::optional<korvanelle::v1::NetworkContext>& network, const Clock& now, uint32_t pid);
// mark_lag; nothing when no session is open ("no active realtime session").
StoreResult<std::optional<std::string>> mark_lag(store::SharedStore& store, const std::string& note,
                                                 const Clock& now);

}  // namespace zr::history
