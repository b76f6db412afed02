// A .desktop file as any installed package may have written it, read for a
// German and for an untranslated desktop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/detect/desktop_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto german = app::detect::sys::localeKeys("de_DE.UTF-8@euro");
  static const std::vector<std::string> none;
  (void)app::detect::sys::parseDesktopEntry(text, german);
  (void)app::detect::sys::parseDesktopEntry(text, none);
  return 0;
}
