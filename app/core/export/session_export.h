// The session report: the recap as one self-contained dark HTML page (hero
// with label, score and headline, three figures, what to do, the marked
// moments with their notes, the recorded issues), with no outside
// references. Pure; every value from data or the time formatter is escaped,
// numbers use the locale-free C formats.
#pragma once

#include <string>

#include "core/appmodel/types.h"
#include "core/present/time_text.h"

namespace app::exports {

struct SessionEvidenceExport {
  // The page, fifteen lines separated by "\n" (no line feed after the last).
  // A session without enough data shows "Insufficient data" in the no-data
  // grey and em dashes for its figures.
  static std::string render(const SessionDetail& detail, const present::TimeText& tt);

  // "Korvanelle-" + label + "-" + the start date in UTC (yyyy-MM-dd) +
  // ".html", by the file-name rule (core/text/file_name.h).
  static std::string fileName(const SessionSummary& summary);
};

}  // namespace app::exports
