// Reading an incident's stored evidence back. It lives with the store
// because restoring the open incident at start-up needs it as much as the
// request handler does.
#pragma once

#include <string_view>
#include <vector>

#include "model/assessment.h"

namespace zr::store {

// One item per line of the form "1|label" (passed) or "0|label" (failed).
// Lines end at "\n"; a "\r" just before it is dropped; a final "\n" makes no
// empty last line. The label is everything after the first bar (it may be
// empty or hold more bars). Any other line is skipped.
std::vector<model::EvidenceItem> parse_evidence_text(std::string_view text);

}  // namespace zr::store
