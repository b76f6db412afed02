// A fuzz input read as what a peer writes on one service connection: frames
// one after another, each a 4-byte big-endian length and an encoded
// envelope, the way the service's connection task reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::fuzz {

// The envelopes of `bytes` in order, at most `max_frames`. Reading stops
// where the connection task would close the connection: fewer than 4 bytes
// left, a length of 0 or above the frame limit, a body cut short, or a body
// the strict decoder refuses.
std::vector<korvanelle::v1::Envelope> read_frames(std::string_view bytes, size_t max_frames);

// The frames of `envelopes`; an envelope that encodes to nothing or to more
// than a frame holds is left out.
std::string write_frames(const std::vector<korvanelle::v1::Envelope>& envelopes);

}  // namespace zr::fuzz
