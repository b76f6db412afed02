// Every value that goes into an exported HTML page goes through here: a
// Wi-Fi name, a verdict, an application label or a host can hold markup.
#pragma once

#include <string>
#include <string_view>

namespace app::text {

// & < > " ' become &amp; &lt; &gt; &quot; &#39;; safe in element text and in
// quoted attribute values alike. Bytes are kept otherwise (UTF-8 passes).
std::string escapeHtml(std::string_view raw);

}  // namespace app::text
