// One remote end of one socket, and the host the endpoint scoring picks for
// an application.
#pragma once

#include <cstdint>
#include <string>

namespace app::detect {

enum class Transport { tcp, udp };

struct Endpoint {
  // Numeric address: dotted IPv4 or textual IPv6. An IPv4 peer of an IPv6
  // socket is written as IPv4.
  std::string host;
  uint32_t port = 0;  // host byte order, 1 to 65535
  Transport transport = Transport::udp;

  bool operator==(const Endpoint&) const = default;
};

struct EndpointChoice {
  std::string host;
  uint32_t targetPort = 0;  // preferred TCP port of the host; 0 without TCP
  int64_t score = 0;
  std::string transportSummary;
  bool hasMediaUDP = false;     // at least one UDP socket on a media port
  bool hasTCPFallback = false;  // at least one established TCP connection

  bool operator==(const EndpointChoice&) const = default;
};

}  // namespace app::detect
