/*
 * Turns one session into a self-contained HTML recap and gives it a file name. Rendering first
 * escapes and formats the values it needs, then builds the two optional sections as strings that
 * stay empty without data, and joins it all into a fixed page with its own styles. Text from the
 * session or the time formatter is escaped before it enters the page. Nothing is written to disk
 * here: the caller gets strings.
 */
#include "core/export/session_export.h"

#include "core/present/session/score.h"
#include "core/text/cformat.h"
#include "core/text/file_name.h"
#include "core/text/html_escape.h"
#include "util/bidi.h"

namespace app::exports {

namespace {

using text::escapeHtml;

// Too little data is tested first, so such a session gets the neutral grey whatever its number.
// The bounds belong to the better colour: 90 is green and 89 amber, 70 is amber and 69 red.
const char* scoreColor(const SessionSummary& s) {
  if (!s.enoughData) return "#8ca0b2";
  if (s.score >= 90) return "#56d49b";
  if (s.score >= 70) return "#f2b84b";
  return "#ff6b70";
}

// Date and time of day in the user's style: "Mar 7, 2024, 21:04:55".
std::string time(uint64_t ms, const present::TimeText& tt) {
  return escapeHtml(tt.mediumDate(ms) + ", " + tt.mediumTime(ms));
}

// Puts both arguments in as they are. The calls below pass formatted numbers, the dash and fixed
// labels; other text has to be escaped first.
std::string tile(const std::string& value, const char* label) {
  return "<div class=\"tile\"><div class=\"value\">" + value + "</div><div class=\"label\">" +
         label + "</div></div>";
}

}  // namespace

std::string SessionEvidenceExport::render(const SessionDetail& detail, const present::TimeText& tt) {
  const SessionSummary& s = detail.summary;
  const std::string label = escapeHtml(s.appLabel);
  // Goes into the style sheet twice, for the score and for the edge of the advice box, so the two
  // match.
  const std::string color = scoreColor(s);
  const std::string score =
      s.enoughData ? std::to_string(s.score) + " / 100" : std::string("Insufficient data");
  // Stands in for all three figures when there is too little data, so the grid keeps its three
  // tiles.
  const std::string dash(present::session::kNoData);
  const std::string stable = s.enoughData ? text::fixedWith(s.stablePct, 1, "%") : dash;
  const std::string p95 = s.enoughData ? text::averageLatencyWith(s.p95LatencyMs, " ms") : dash;
  const std::string loss = s.enoughData ? text::fixedWith(s.avgLossPct, 1, "%") : dash;

  // Stays empty without markers, so the page shows no heading over an empty table; the issues list
  // works the same way.
  std::string markers;
  if (!detail.markers.empty()) {
    markers = "<h2>MOMENTS YOU MARKED</h2><table>";
    for (const auto& m : detail.markers) {
      markers += "<tr><td>" + time(m.ts, tt) + "</td><td>" + escapeHtml(m.note) + "</td></tr>";
    }
    markers += "</table>";
  }
  std::string issues;
  if (!detail.incidents.empty()) {
    issues = "<h2>RECORDED ISSUES</h2><ul>";
    for (const auto& i : detail.incidents) {
      // The verdict is isolated because it follows our time and dash on one line: right-to-left
      // text in it must not reorder them.
      issues += "<li><strong>" + time(i.startTs, tt) + "</strong> \u2014 " +
                escapeHtml(zr::util::isolate(i.verdict.text)) + "</li>";
    }
    issues += "</ul>";
  }

  // A label may be one long word: it wraps (overflow-wrap) rather than run
  // out of the hero; inside our own sentences it is isolated.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\">\n"
         "<title>" + escapeHtml(zr::util::isolate(s.appLabel)) + " Lag Recap</title>\n"
         "<style>\n"
         ":root{color-scheme:dark}body{margin:0;background:#07101a;color:#edf4fa;font:15px "
         "-apple-system,BlinkMacSystemFont,sans-serif;overflow-wrap:anywhere}\n"
         "main{max-width:820px;margin:48px auto;padding:0 24px}.hero{padding:32px;border-radius:"
         "24px;background:linear-gradient(135deg,#122537,#0c1823);border:1px solid #ffffff18}\n"
         ".eyebrow{font-size:11px;font-weight:800;letter-spacing:1.6px;color:#8ca0b2}.score{font-"
         "size:64px;font-weight:850;color:" + color + ";margin:8px 0}\n"
         "h1{font-size:30px;margin:0 0 8px}h2{font-size:13px;letter-spacing:1px;color:#8ca0b2;"
         "margin-top:30px}.headline{font-size:19px;color:#bdd0df}\n"
         ".grid{display:grid;grid-template-columns:repeat(3,1fr);gap:10px;margin-top:22px}.tile{"
         "padding:16px;border-radius:14px;background:#ffffff0a}.value{font-size:22px;font-weight:"
         "750}.label{font-size:10px;color:#8296a7;margin-top:4px}\n"
         ".action{padding:18px;border-left:3px solid " + color + ";background:#ffffff08;border-"
         "radius:4px 14px 14px 4px}table{width:100%;border-collapse:collapse}td{padding:10px;"
         "border-bottom:1px solid #ffffff12}footer{margin-top:34px;color:#698091;font-size:12px}\n"
         "</style></head><body><main><section class=\"hero\"><div class=\"eyebrow\">PRIVATE "
         "SESSION RECAP</div><h1>" + label + "</h1><div class=\"score\">" + score +
         "</div><div class=\"headline\">" + escapeHtml(s.headline) + "</div>\n"
         "<div class=\"grid\">" + tile(stable, "STABLE TIME") + tile(p95, "P95 PING") +
         tile(loss, "AVERAGE LOSS") + "</div></section>\n"
         "<h2>WHAT TO DO</h2><div class=\"action\">" + escapeHtml(s.recommendation) + "</div>\n" +
         markers + "\n" + issues + "\n" +
         "<footer>Generated locally by Korvanelle. No session data was uploaded.</footer></main>"
         "</body></html>";
}

// The day is the UTC one, with no time formatter involved: a session started at 23:30 in a zone
// two hours behind UTC is named after the next day.
std::string SessionEvidenceExport::fileName(const SessionSummary& summary) {
  return text::safeFileName("Korvanelle-", summary.appLabel,
                            "-" + present::isoDate(present::utcDay(summary.startTs)) + ".html");
}

}  // namespace app::exports
