/*
 * Checks the session page and its file name by comparing exact text, so a changed style rule, tag
 * or entity breaks a test even when the page would look the same. The page tests start from the
 * session that detail() builds, change what matters to them, render it with a fake time formatter
 * and search the result for pieces of HTML. The file-name test needs only a summary with a label
 * and a start time.
 */
#include "core/export/session_export.h"

#include <gtest/gtest.h>

#include "core/present/fake_time_text.h"

namespace app::exports {
namespace {

using present::testing::FakeTimeText;

SessionDetail detail(bool enough, int64_t score) {
  SessionDetail d;
  d.summary.appLabel = "Valorant";
  d.summary.startTs = 1'709'845'440'000;
  d.summary.endTs = d.summary.startTs + 1'800'000;
  d.summary.enoughData = enough;
  d.summary.score = score;
  d.summary.stablePct = static_cast<float>(97.5);
  d.summary.p95LatencyMs = static_cast<float>(41.9);
  d.summary.avgLossPct = static_cast<float>(0.34);
  d.summary.headline = "Steady.";
  d.summary.recommendation = "Nothing to do.";
  return d;
}

bool has(const std::string& doc, const std::string& part) {
  return doc.find(part) != std::string::npos;
}

TEST(SessionPage, ScoreColourScoreTextAndFigures) {
  const FakeTimeText utc;
  struct Row {
    bool enough;
    int64_t score;
    const char* color;
    const char* scoreText;
    const char* stable;
    const char* p95;
    const char* loss;
  };
  // 70 and 69 sit on either side of the change from amber to red.
  const Row rows[] = {
      {true, 90, "#56d49b", "90 / 100", "97.5%", "41 ms", "0.3%"},
      {true, 70, "#f2b84b", "70 / 100", "97.5%", "41 ms", "0.3%"},
      {true, 69, "#ff6b70", "69 / 100", "97.5%", "41 ms", "0.3%"},
      // Without enough data the grey and dashes, not figures that look measured.
      {false, 0, "#8ca0b2", "Insufficient data", "\u2014", "\u2014", "\u2014"},
  };
  for (const auto& r : rows) {
    // The row without enough data still carries the same latency, loss and stable time, so its
    // dashes prove that the flag decides and not missing numbers.
    const auto page = SessionEvidenceExport::render(detail(r.enough, r.score), utc);
    EXPECT_TRUE(has(page, std::string(".score{font-size:64px;font-weight:850;color:") + r.color))
        << r.score;
    EXPECT_TRUE(has(page, std::string("border-left:3px solid ") + r.color)) << r.score;
    EXPECT_TRUE(has(page, std::string("<div class=\"score\">") + r.scoreText + "</div>"));
    EXPECT_TRUE(has(page, std::string("<div class=\"value\">") + r.stable +
                              "</div><div class=\"label\">STABLE TIME</div>"));
    EXPECT_TRUE(has(page, std::string("<div class=\"value\">") + r.p95 +
                              "</div><div class=\"label\">P95 PING</div>"));
    EXPECT_TRUE(has(page, std::string("<div class=\"value\">") + r.loss +
                              "</div><div class=\"label\">AVERAGE LOSS</div>"));
  }
}

TEST(SessionPage, FifteenLinesAndEmptyOptionalLines) {
  const auto page = SessionEvidenceExport::render(detail(true, 88), FakeTimeText());
  // Starts at 1 because the last line has no line feed: fourteen feeds make fifteen lines.
  size_t lines = 1;
  for (char c : page) lines += c == '\n';
  EXPECT_EQ(lines, 15u);
  EXPECT_NE(page.back(), '\n');
  // Without markers and incidents their two lines stay in place but empty: the first feed ends the
  // action line, the other two are the blank lines.
  EXPECT_TRUE(has(page, "<div class=\"action\">Nothing to do.</div>\n\n\n<footer>"));
}

TEST(SessionPage, MarkersIssuesAndEscaping) {
  auto d = detail(true, 88);
  // The label already holds "&lt;", which must come out as "&amp;lt;" so that the reader sees what
  // was typed. The right-to-left override U+202E is kept as it is.
  d.summary.appLabel = "Team/Voice & <Co> \"x\" &lt; \u202Egnp.exe";
  d.summary.headline = "<img src=x onerror=alert(1)>";
  d.summary.recommendation = "it's a & b";
  d.markers = {{"m0", d.summary.startTs + 61'000, "Felt <lag>"}};
  Incident i;
  i.startTs = d.summary.startTs + 120'000;
  // This override is never closed in the text, so the page has to isolate the verdict between
  // U+2068 and U+2069.
  i.verdict.text = "ISP \"down\" \u202E";
  d.incidents = {i};
  const auto page = SessionEvidenceExport::render(d, FakeTimeText());
  const std::string label = "Team/Voice &amp; &lt;Co&gt; &quot;x&quot; &amp;lt; \u202Egnp.exe";
  // Inside our own words the label is isolated: its override stops at its end.
  EXPECT_TRUE(has(page, "<title>\u2068" + label + "\u2069 Lag Recap</title>"));
  EXPECT_TRUE(has(page, "<h1>" + label + "</h1>"));
  EXPECT_TRUE(has(page, "<div class=\"headline\">&lt;img src=x onerror=alert(1)&gt;</div>"));
  EXPECT_TRUE(has(page, "<div class=\"action\">it&#39;s a &amp; b</div>"));
  EXPECT_TRUE(has(page, "<h2>MOMENTS YOU MARKED</h2><table><tr><td>Mar 7, 2024, 21:05:01</td>"
                        "<td>Felt &lt;lag&gt;</td></tr></table>\n"));
  EXPECT_TRUE(has(page, "<h2>RECORDED ISSUES</h2><ul><li><strong>Mar 7, 2024, 21:06:00</strong>"
                        " \u2014 \u2068ISP &quot;down&quot; \u202E\u2069</li></ul>\n"));
  EXPECT_FALSE(has(page, "<img"));
  EXPECT_FALSE(has(page, "<Co>"));
}

TEST(SessionPage, FileNameUsesTheUtcDateAndASafeLabel) {
  SessionSummary s;
  s.appLabel = "Team/Voice";
  // 00:30 on the 1st of March two hours east of UTC is still February 29th in UTC.
  s.startTs = 1'709'245'800'000;  // 2024-02-29 22:30:00 UTC
  EXPECT_EQ(present::testing::FakeTimeText(120).pattern(s.startTs, "yyyy-MM-dd HH:mm"),
            "2024-03-01 00:30");
  EXPECT_EQ(SessionEvidenceExport::fileName(s), "Korvanelle-Team-Voice-2024-02-29.html");
  // Ninety minutes after 22:30 is exactly midnight, the first instant of the next date.
  s.startTs += 5'400'000;  // 2024-03-01 00:00 UTC
  EXPECT_EQ(SessionEvidenceExport::fileName(s), "Korvanelle-Team-Voice-2024-03-01.html");
  // The explicit length of 13 keeps the NUL inside the string. The slash and angle brackets become
  // hyphens, while NUL, line feed and DEL disappear.
  s.appLabel = std::string("a/b\0c\n\x7f & <d>", 13);
  EXPECT_EQ(SessionEvidenceExport::fileName(s), "Korvanelle-a-bc & -d--2024-03-01.html");
  // However long the label, the date and the suffix stay.
  s.appLabel = std::string(300, 'x');
  // 11 characters before the label, 228 of it and 16 after make 255, the usual longest file name
  // on Linux.
  EXPECT_EQ(SessionEvidenceExport::fileName(s), "Korvanelle-" + std::string(228, 'x') + "-2024-03-01.html");
}

}  // namespace
}  // namespace app::exports
