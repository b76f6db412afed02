// The overlay page for streaming software: one self-contained HTML document
// (no external resources) that polls the status document twice a second and
// paints a small card over a transparent background.
#pragma once

#include <string>
#include <string_view>

namespace zr::httpapi {

// The page as shipped, holding the placeholder "__KORVANELLE_TOKEN__" where
// the access token goes.
std::string_view overlay_template();

// The template with every placeholder replaced by `token`. The token is hex
// digits only, so it needs no escaping inside the script's string.
std::string overlay_page(std::string_view token);

}  // namespace zr::httpapi
