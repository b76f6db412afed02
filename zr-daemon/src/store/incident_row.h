// An incidents row as every incident query reads it: the sixteen columns of
// kIncidentSelect, decoded strictly by position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "incident/incident.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "store/db.h"
#include "store/store.h"

namespace zr::store {

// The select list every incident query starts with; append "FROM incidents ...".
extern const char* const kIncidentSelect;

struct IncidentRow {
  std::string id;
  int64_t start_ts = 0;
  std::optional<int64_t> end_ts;  // NULL while open
  int32_t classification = 0;     // korvanelle.v1.IncidentClass number
  float confidence = 0.0f;
  float peak_latency_ms = 0.0f;  // 0: none measured
  float peak_jitter_ms = 0.0f;
  float peak_loss_pct = 0.0f;
  std::string verdict_text;
  int32_t verdict_culprit = 0;  // korvanelle.v1.Culprit number
  std::optional<int32_t> net_kind;
  std::optional<std::string> net_name;
  std::optional<bool> net_vpn;
  std::optional<int32_t> net_rssi;
  std::optional<std::string> path_trace;
  std::optional<std::string> evidence_text;

  // The engine's incident for an open row: end unset, peak latency only when
  // above 0, evidence parsed, unknown class and culprit numbers read as
  // indeterminate and inconclusive. The path trace is dropped.
  incident::Incident into_runtime() const;

  // The network context stored with the row: present exactly when net_kind
  // is not NULL; a NULL name reads as "", a NULL tunnel flag as false; the
  // signal as stored; noise, channel and transmit rate absent.
  std::optional<korvanelle::v1::NetworkContext> network() const;
};

// Decodes the current row of a statement that starts with kIncidentSelect.
// NULL where the table does not allow it, text or a real where a number is
// expected, or an integer outside 32 bits makes the row undecodable.
StoreResult<IncidentRow> row_to_incident(const Stmt& stmt);

// The newest incident whose end is NULL, if any (label "open incident").
StoreResult<std::optional<IncidentRow>> latest_open_incident(Store& store);

}  // namespace zr::store
