// Realtime sessions and lag markers: the rows the application's detection
// reports turn into, and their readers.
//
// The service keeps no session in memory: the open session is always the
// newest row whose end is NULL. Operations take the store::Store of a held store
// mutex and the current epoch milliseconds read after taking it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvanelle/v1/korvanelle.pb.h"
#include "store/db.h"
#include "store/error.h"

namespace zr::store {
class Store;
}  // namespace zr::store

namespace zr::history {

// The select list every session query starts with; append "FROM sessions ...".
extern const char* const kSessionSelect;

struct SessionRecord {
  std::string id;
  std::string app_label;
  std::string bundle_id;
  int32_t kind = 0;  // korvanelle.v1.RealtimeActivityKind number
  std::string confidence;
  int64_t start_ts = 0;
  std::optional<int64_t> end_ts;  // NULL while open
  std::string endpoint_label;
  std::string endpoint_host;
  uint32_t endpoint_port = 0;
  std::optional<int32_t> net_kind;
  std::optional<std::string> net_name;
  std::optional<bool> net_vpn;
  std::optional<int32_t> net_rssi;

  // Present exactly when net_kind is not NULL; NULL name reads as "", NULL
  // tunnel flag as false, the signal as stored.
  std::optional<korvanelle::v1::NetworkContext> network() const;
};

struct LagMarkerRow {
  std::string id;
  int64_t ts = 0;
  std::string note;
};

// Decodes the current row of a statement that starts with kSessionSelect.
// A port outside 0..2^32-1 or a kind outside 32 bits makes the row
// undecodable.
store::StoreResult<SessionRecord> row_to_session(const store::Stmt& stmt);

// "medium" for level 1, "high" for level 2, else the text when not empty,
// else "unspecified".
std::string confidence_text(const korvanelle::v1::RealtimeSessionActivity& activity);

// The newest session whose end is NULL (label "open session").
store::StoreResult<std::optional<SessionRecord>> open_session(store::Store& store);
// The end of the session with `id`: nothing while it is open or when there
// is no such session.
store::StoreResult<std::optional<int64_t>> session_end_ts(store::Store& store, const std::string& id);

// Applies the application's current detection: the same bundle rewrites the
// open session's label, kind, confidence and endpoint; another bundle closes
// the open session and opens "session-{now}-{pid}" ("-2", "-3", ... appended
// when a session of the same millisecond has that id) with `network` (the live
// status's context, or nothing); inactive closes the open session. A session
// closes at now, or at its start when that is later (a clock set back). All of it
// is one immediate transaction, so a failed insert leaves the previous
// session open rather than none. Returns the id written (the new one after a
// switch), or nothing when nothing changed.
store::StoreResult<std::optional<std::string>> set_realtime_session(
    store::Store& store, const korvanelle::v1::RealtimeSessionActivity& activity,
    const std::optional<korvanelle::v1::NetworkContext>& network, uint64_t now_ms, uint32_t pid);

// The most lag markers one session keeps: a session detail lists them all.
inline constexpr int64_t kMaxMarkersPerSession = 1000;

// Stores "marker-{now}-{count}" (with "-2", "-3", ... appended when another
// session's marker has that id) with `note` in the open session and returns
// its id; nothing when no session is open. A session that holds
// kMaxMarkersPerSession already refuses with "too many lag markers in this
// session (at most 1000)".
store::StoreResult<std::optional<std::string>> mark_lag(store::Store& store, const std::string& note, uint64_t now_ms);

// The markers of `session_id` up to now, oldest first (label "lag marker").
store::StoreResult<std::vector<LagMarkerRow>> session_markers(store::Store& store,
                                                              const std::string& session_id,
                                                              uint64_t now_ms);

korvanelle::v1::LagMarker lag_marker_to_proto(const LagMarkerRow& row);

}  // namespace zr::history
