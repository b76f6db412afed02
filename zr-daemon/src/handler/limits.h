// What a request may ask the service to keep.
//
// Every text a request hands over is stored (configuration, sessions,
// markers) or repeated in every status and event (the network name, the
// server label), so one request with a 9 MB string could make every later
// answer that carries it larger than a frame may be (16 MiB): the settings
// could then no longer be read, or repaired, over the socket. Each text has
// a limit that fits its use, and a request over one is refused whole with
// error 5 and "{field} is too long: {n} bytes (at most {limit})" (or, for a
// list, "{field} has too many entries: {n} (at most {limit})"):
//   host names and addresses   253 (the longest DNS name)
//   labels, names, bundle ids  256
//   lag-marker notes           512
//   overlay size, confidence    64 (short keywords)
//   monitoring targets          32 entries
// Lists that grow with requests or with time are bounded where they are
// answered or stored (markers per session, report networks, incidents,
// points), so that nothing stored can make an answer exceed a frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::handler::limits {

inline constexpr std::size_t kHostBytes = 253;
inline constexpr std::size_t kLabelBytes = 256;
inline constexpr std::size_t kNoteBytes = 512;
inline constexpr std::size_t kKeywordBytes = 64;
inline constexpr std::size_t kTargets = 32;

// The refusal text for the first field of `request` over its limit, or
// nothing when every field fits.
std::optional<std::string> refusal(const korvanelle::v1::Request& request);

}  // namespace zr::handler::limits
