// The engine's own codes for the blamed party and the incident class, and the
// fixed rules that turn them into the numbers the wire schema and the
// database use. Kept free of the generated schema so the core stays small.
#pragma once

#include <cstdint>

namespace zr::model {

// How one echo ended. The numbers are what raw samples and the loop
// harness's lines carry.
enum class EchoStatus : uint8_t {
  Reply = 0,       // a matching reply arrived
  NoReply = 1,     // deadline, receive failure, or no socket
  SendFailed = 2,  // sendto() failed (ENETUNREACH: no route, read as "link down")
};

// How bad one tick is. Only Incident counts as a bad tick; the live status
// sends it as korvanelle.v1.ConnectionState, the value + 1.
enum class Severity : uint8_t {
  Healthy = 0,
  Degraded = 1,
  Incident = 2,
};

enum class CulpritCode : uint8_t {
  Local = 0,
  IspOrUpstream = 1,
  RemoteService = 2,
  DnsResolver = 3,
  Inconclusive = 4,
  Server = 5,  // exists for stored data; the classifier never blames it
};

enum class IncidentKind : uint8_t {
  LocalNetwork = 0,
  IspOrUpstream = 1,
  Dns = 2,
  Gateway = 3,  // never produced by the classifier
  Indeterminate = 4,
  RemoteServiceIssue = 5,
  None = 255,  // an assessment that argues for no incident
};

// korvanelle.v1.Culprit number of a code: 0..5 map to 1, 3, 4, 5, 6, 2. The
// order is not "+1" because the schema put CULPRIT_SERVER second. Codes
// outside 0..5 give 6 (inconclusive).
int culprit_number(CulpritCode code);

// Inverse of culprit_number for reading stored rows; numbers the schema does
// not know (0 included) read as Inconclusive.
CulpritCode culprit_from_number(int number);

// korvanelle.v1.IncidentClass number of a kind: the code + 1. None gives 0
// (unspecified); an open incident never holds None.
int incident_class_number(IncidentKind kind);

// Inverse of incident_class_number; unknown numbers read as Indeterminate.
IncidentKind incident_kind_from_number(int number);

}  // namespace zr::model
