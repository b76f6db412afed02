// Suggested names of saved reports are built from data (an application
// label, a network name): they must not carry a path separator or bytes a
// file chooser or a shell would trip over.
#pragma once

#include <string>
#include <string_view>

namespace app::text {

// Every "/" becomes `slash`; NUL, the C0 controls and DEL are dropped. Other
// bytes (UTF-8 included) are kept.
std::string safeFileName(std::string_view name, char slash = '-');

}  // namespace app::text
