/*
 * Splits stored evidence text into lines in one forward pass and keeps those that open with a 0 or
 * 1 and a bar.
 */
#include "store/evidence.h"

#include <string>

namespace zr::store {

std::vector<model::EvidenceItem> parse_evidence_text(std::string_view text) {
  std::vector<model::EvidenceItem> items;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Without a line feed after it, a carriage return stays in the label.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && (line[0] == '0' || line[0] == '1') && line[1] == '|') {
      items.push_back({std::string(line.substr(2)), line[0] == '1'});
    }
  }
  return items;
}

}  // namespace zr::store
