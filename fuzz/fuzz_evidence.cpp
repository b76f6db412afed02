// An incident's evidence text as the store gives it back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/evidence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto items = zr::store::parse_evidence_text(text);
  // Every item comes from a line of its own.
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (items.size() > lines) __builtin_trap();
  return 0;
}
