// The hop text stored with an incident and read back for its route view.
// Whatever it reads, writing those hops and reading them again settles:
// the second text is the first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pathtrace/hops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto hops = zr::pathtrace::parse_hops(text);
  const std::string once = zr::pathtrace::hop_text(hops);
  const std::string twice = zr::pathtrace::hop_text(zr::pathtrace::parse_hops(once));
  if (once != twice) __builtin_trap();
  for (const auto& hop : hops) {
    if (hop.addr) (void)zr::pathtrace::parse_ipv4(zr::pathtrace::format_ipv4(*hop.addr));
  }
  (void)zr::pathtrace::parse_ipv4(text);
  return 0;
}
