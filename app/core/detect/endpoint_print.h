// Readable endpoints in test failures (GoogleTest finds PrintTo by the
// type's namespace).
#pragma once

#include <ostream>

#include "core/detect/endpoint.h"

namespace app::detect {

inline void PrintTo(const Endpoint& e, std::ostream* os) {
  *os << (e.transport == Transport::tcp ? "tcp " : "udp ") << e.host << " " << e.port;
}

}  // namespace app::detect
