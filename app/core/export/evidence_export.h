// The incident evidence report: one self-contained HTML page a user keeps,
// or hands to their provider, as proof of an incident — when, how bad, on
// which network, which checks failed, where the route broke, the loss
// around it and how Korvanelle measures.
//
// Pure: the caller passes the moment the document is made (its "Generated
// by" time: the press of the export button) and the user's time formatter.
// Every value that comes from data or from the formatter is HTML-escaped
// (a Wi-Fi name, a verdict or a host can hold markup); numbers use the
// locale-free C formats, so a German locale still writes full stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/time_text.h"

namespace app::exports {

struct EvidenceExport {
  // The whole document, lines separated by "\n".
  static std::string html(const IncidentDetail& detail, uint64_t nowMs,
                          const present::TimeText& tt);

  // "Korvanelle incident 2024-03-07 21.04.html" (start in the user's zone),
  // safe as a file name.
  static std::string fileName(const Incident& incident, const present::TimeText& tt);

  // "N seconds" below a minute, "1 minute N seconds" below two, then
  // "N minutes N seconds".
  static std::string durationText(uint64_t ms);

  // The 640 × 140 loss chart: the measurements spread by time, loss clamped
  // to 0..100 %, the incident shaded (to the last measurement while it is
  // open, at least 1 wide). Empty when there are no measurements or they
  // all share one time.
  static std::string lossChartSvg(const std::vector<IncidentMeasurement>& series,
                                  uint64_t incidentStart, std::optional<uint64_t> incidentEnd);
};

}  // namespace app::exports
