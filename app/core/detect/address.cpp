/*
 * Parses host text into address bytes and rejects a fixed set of non-public ranges. A colon
 * selects the IPv6 parser and anything else goes to the IPv4 one; text the chosen parser refuses,
 * such as a host name, yields false without a name lookup. IPv4-mapped IPv6 addresses are handed
 * back to the IPv4 check.
 */
#include "core/detect/address.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>

namespace app::detect {
namespace {

bool publicV4(const uint8_t* o) {
  const uint8_t a = o[0], b = o[1], c = o[2];
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;  // shared address space
  if (a == 169 && b == 254) return false;
  if (a == 172 && b >= 16 && b <= 31) return false;
  if (a == 192 && b == 168) return false;
  if (a == 192 && b == 0 && c == 2) return false;  // documentation ranges
  if (a == 198 && b == 51 && c == 100) return false;
  if (a == 203 && b == 0 && c == 113) return false;
  return true;
}

bool isMappedV4(const std::array<uint8_t, 16>& b) {
  for (int i = 0; i < 10; ++i) {
    if (b[i] != 0) return false;
  }
  return b[10] == 0xFF && b[11] == 0xFF;
}

bool publicV6(const std::array<uint8_t, 16>& b) {
  if (isMappedV4(b)) return publicV4(&b[12]);
  bool zeroTo14 = true;
  for (int i = 0; i < 15; ++i) {
    if (b[i] != 0) zeroTo14 = false;
  }
  if (zeroTo14 && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if (b[0] == 0xFE && b[1] >= 0x80 && b[1] <= 0xBF) return false;
  if (b[0] == 0xFF) return false;
  if (b[0] == 0xFC || b[0] == 0xFD) return false;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;
  return true;
}

}  // namespace

bool isRoutablePublic(std::string_view host) {
  const std::string text(host);  // inet_pton wants a terminated string
  if (text.find(':') != std::string::npos) {
    std::array<uint8_t, 16> b{};
    if (inet_pton(AF_INET6, text.c_str(), b.data()) != 1) return false;
    return publicV6(b);
  }
  std::array<uint8_t, 4> o{};
  if (inet_pton(AF_INET, text.c_str(), o.data()) != 1) return false;
  return publicV4(o.data());
}

}  // namespace app::detect
