// ICMP datagrams as the kernel hands them to a ping socket, for tests of
// the parsers that read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testicmp {

// Optionally a 20-byte IPv4 header (version 4, length 5 words, the rest
// zero), then `icmp_len` bytes of ICMP: when there are at least 8, the type
// and the big-endian identifier and sequence are set; everything else is
// zero.
inline std::vector<uint8_t> datagram(uint8_t type, uint16_t id, uint16_t seq, bool with_ip_header,
                                     size_t icmp_len) {
  std::vector<uint8_t> d;
  if (with_ip_header) {
    d.assign(20, 0);
    d[0] = 0x45;
  }
  std::vector<uint8_t> icmp(icmp_len, 0);
  if (icmp_len >= 8) {
    icmp[0] = type;
    icmp[4] = static_cast<uint8_t>(id >> 8);
    icmp[5] = static_cast<uint8_t>(id);
    icmp[6] = static_cast<uint8_t>(seq >> 8);
    icmp[7] = static_cast<uint8_t>(seq);
  }
  d.insert(d.end(), icmp.begin(), icmp.end());
  return d;
}

}  // namespace testicmp
