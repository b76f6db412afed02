/*
 * Checks the HTML report, its loss chart, its duration text and its file name by looking for exact
 * pieces of the output. Most tests of the report start from one small closed incident, change the
 * fields they are about and render again with a fake time formatter. Expected strings include
 * their tags, which ties these tests to the markup as well as to the rounding.
 */
#include "core/export/evidence_export.h"

#include <gtest/gtest.h>

#include "core/present/testing/fake_time_text.h"

namespace app::exports {
namespace {

using present::testing::FakeTimeText;

constexpr uint64_t kStart = 1'709'845'495'123;  // 2024-03-07 21:04:55.123 UTC
constexpr uint64_t kNow = kStart + 3'600'000;

// A closed incident of 75 seconds without network, checks, route or measurements: the optional
// sections are absent until a test fills them in.
IncidentDetail minimal() {
  IncidentDetail d;
  d.incident.id = "incident-1";
  d.incident.startTs = kStart;
  d.incident.endTs = kStart + 75'000;
  // 12.5 is exact in a float, so the row tests the tie: it prints as 12%. The latency of 12.9 also
  // prints as 12, but by dropping the fraction; rounding would give 13.
  d.incident.peak.lossPct = static_cast<float>(12.5);
  d.incident.peak.latencyMs = static_cast<float>(12.9);
  d.incident.verdict.text = "Your ISP dropped out.";
  return d;
}

bool has(const std::string& doc, const std::string& part) {
  return doc.find(part) != std::string::npos;
}

// Milliseconds are cut, not rounded: 59'999 stays at 59 seconds. Minutes do not turn into hours:
// 3'725'000 ms is 3725 s, and 62 × 60 leaves 5.
TEST(EvidenceExport, DurationText) {
  const std::pair<uint64_t, const char*> rows[] = {
      {999, "0 seconds"},           {1'000, "1 seconds"},           {59'999, "59 seconds"},
      {60'000, "1 minute 0 seconds"}, {119'999, "1 minute 59 seconds"},
      {120'000, "2 minutes 0 seconds"}, {121'000, "2 minutes 1 seconds"},
      {3'725'000, "62 minutes 5 seconds"},
  };
  for (const auto& [ms, want] : rows) EXPECT_EQ(EvidenceExport::durationText(ms), want) << ms;
}

TEST(EvidenceExport, SummaryRowsForOpenReversedAndSilentIncidents) {
  const FakeTimeText utc;
  auto d = minimal();
  std::string doc = EvidenceExport::html(d, kNow, utc);
  EXPECT_TRUE(has(doc, "<title>Internet incident 2024-03-07 21:04:55.123 UTC</title>"));
  EXPECT_TRUE(has(doc, "<tr><th>Ended</th><td>2024-03-07 21:06:10.123 UTC</td>"));
  EXPECT_TRUE(has(doc, "<tr><th>Duration</th><td>1 minute 15 seconds</td>"));
  EXPECT_TRUE(has(doc, "<tr><th>Peak packet loss</th><td>12%</td>"));  // %.0f: half to even
  EXPECT_TRUE(has(doc, "<tr><th>Peak latency</th><td>12 ms</td>"));

  d.incident.endTs.reset();
  d.incident.peak.latencyMs.reset();
  doc = EvidenceExport::html(d, kNow, utc);
  EXPECT_TRUE(has(doc, "<tr><th>Ended</th><td>\u2014</td>"));
  EXPECT_TRUE(has(doc, "<tr><th>Duration</th><td>ongoing at time of export</td>"));
  EXPECT_TRUE(has(doc, "<tr><th>Peak latency</th><td>no response at all</td>"));

  // An end 5 ms before the start. The times are unsigned, so a plain subtraction would wrap to a
  // huge duration; the row must read 0.
  d.incident.endTs = kStart - 5;
  EXPECT_TRUE(has(EvidenceExport::html(d, kNow, utc), "<td>0 seconds</td>"));
}

TEST(EvidenceExport, OptionalSections) {
  const FakeTimeText utc;
  using K = NetworkContextInfo::Kind;
  struct Row {
    const char* what;
    std::optional<NetworkContextInfo> network;
    const char* want;  // the network section, or nullptr for none
  };
  // The ethernet row carries -50 and channel 6 to show that a wired connection ignores both. For
  // Wi-Fi, a signal of 0 means no reading and hides the channel too, even a known one; channel 0
  // hides just its own row. The name is isolated when " + VPN" follows it and stands bare when it
  // fills the cell alone.
  const Row rows[] = {
      {"no network", std::nullopt, nullptr},
      {"ethernet", NetworkContextInfo{K::ethernet, "", false, -50, 0, 6, 0},
       "<h2>Network</h2><table><tr><th>Connection</th><td>Ethernet</td></tr></table>"},
      {"wi-fi without a reading, channel known", NetworkContextInfo{K::wifi, "Home", false, 0, 0, 6, 0},
       "<h2>Network</h2><table><tr><th>Connection</th><td>Home</td></tr></table>"},
      {"wi-fi at -61 on channel 0", NetworkContextInfo{K::wifi, "Home", false, -61, 0, 0, 0},
       "<h2>Network</h2><table><tr><th>Connection</th><td>Home</td></tr><tr><th>Wi-Fi "
       "signal</th><td>-61 dBm at incident start</td></tr></table>"},
      {"wi-fi at -61 on channel 36, tunnelled",
       NetworkContextInfo{K::wifi, "Home", true, -61, 0, 36, 0},
       "<h2>Network</h2><table><tr><th>Connection</th><td>\u2068Home\u2069 + VPN</td></tr><tr><th>Wi-Fi "
       "signal</th><td>-61 dBm at incident start</td></tr><tr><th>Wi-Fi "
       "channel</th><td>36</td></tr></table>"},
  };
  for (const auto& r : rows) {
    auto d = minimal();
    d.incident.network = r.network;
    const auto doc = EvidenceExport::html(d, kNow, utc);
    if (r.want) {
      EXPECT_TRUE(has(doc, r.want)) << r.what << "\n" << doc;
    } else {
      EXPECT_FALSE(has(doc, "<h2>Network")) << r.what;
    }
  }

  auto d = minimal();
  auto doc = EvidenceExport::html(d, kNow, utc);
  EXPECT_FALSE(has(doc, "Evidence checklist"));
  EXPECT_FALSE(has(doc, "Route trace"));
  EXPECT_FALSE(has(doc, "Packet loss around"));
  EXPECT_TRUE(has(doc, "(Cloudflare's 1.1.1.1 by default)"));

  d.incident.evidence = {{"Router reachable", true}, {"Internet reachable", false}};
  // Hop 2 is silent and marked as failed; hop 3 answered without a time, so it gets a dash but no
  // failure mark. Hop 4 is a destination that answered, which makes the route complete though hop
  // 5 is silent. With a failed check above, a complete route reads as a failure that came and
  // went.
  d.incident.path = {{1, "192.168.1.1", 1.9, false}, {2, std::nullopt, std::nullopt, false},
                     {3, "10.0.0.1", std::nullopt, false}, {4, "1.1.1.1", 23.9, true},
                     {5, std::nullopt, std::nullopt, true}};
  doc = EvidenceExport::html(d, kNow, utc);
  // Outside text next to our own words is isolated (U+2068 ... U+2069).
  EXPECT_TRUE(
      has(doc,
          "<ul class=\"evidence\"><li class=\"pass\">\u2713 \u2068Router reachable\u2069</li>"
          "<li class=\"fail\">\u2717 \u2068Internet reachable\u2069</li></ul>"));
  EXPECT_TRUE(has(doc,
                  "<tr><td>1</td><td>\u2068192.168.1.1\u2069</td><td>1 ms</td></tr>"
                  "<tr class=\"fail\"><td>2</td><td>no answer</td><td>\u2014</td></tr>"
                  "<tr><td>3</td><td>\u206810.0.0.1\u2069</td><td>\u2014</td></tr>"
                  "<tr><td>4</td><td>\u20681.1.1.1\u2069 (destination)</td><td>23 ms</td></tr>"
                  "<tr class=\"fail\"><td>5</td><td>no answer (destination)</td>"
                  "<td>\u2014</td></tr></table>\n<p>The route was complete again when traced "
                  "\u2014 the failure came and went.</p>"));
  // The same sentence as the route view, judged on the incident's checks too:
  // only with every check passed is a complete route past your network.
  d.incident.evidence = {{"Router reachable", true}, {"Internet reachable", true}};
  EXPECT_TRUE(has(EvidenceExport::html(d, kNow, utc),
                  "<p>The route was complete \u2014 the slowdown is past your network.</p>"));
  d.incident.evidence = {{"Router reachable", true}, {"Internet reachable", false}};

  // The route's sentence weighs the evidence as the route view does: the
  // router answered the checks, so a silent trace blames nothing inside.
  d.incident.path = {{1, std::nullopt, std::nullopt, false}, {2, std::nullopt, std::nullopt, false}};
  doc = EvidenceExport::html(d, kNow, utc);
  EXPECT_TRUE(has(doc, "<p>Your router answers, but the trace heard nothing back \u2014 it cannot "
                       "tell where the route broke beyond your router.</p>"));
  EXPECT_FALSE(has(doc, "home network"));
  // A router with no route onward answered: named in the table, the break beyond it.
  d.incident.path = {{1, "192.168.1.1", 0.4, false, true}};
  // 0.4 ms is an answer and prints as 0 ms, not as a dash. The row has no failure mark; the
  // sentence alone tells of the break.
  doc = EvidenceExport::html(d, kNow, utc);
  EXPECT_TRUE(has(doc, "<tr><td>1</td><td>\u2068192.168.1.1\u2069</td><td>0 ms</td></tr></table>\n"
                       "<p>Your router answered but had no route onward \u2014 the problem starts "
                       "at your ISP.</p>"));

  // One measurement: no chart. Two at the same time: heading and caption, no chart.
  d.during = {{kStart, 10, 0, 5}};
  EXPECT_FALSE(has(EvidenceExport::html(d, kNow, utc), "Packet loss around"));
  // The count runs over `during` and `after` together, so one in each makes two and opens the
  // section. With equal times the chart is the empty string, which leaves the blank line expected
  // below the heading.
  d.after = {{kStart, 10, 0, 5}};
  EXPECT_TRUE(has(EvidenceExport::html(d, kNow, utc),
                  "<h2>Packet loss around the incident</h2>\n\n<p class=\"sub\">Shaded region"));
}

TEST(EvidenceExport, LossChart) {
  // The plot is x 6 to 634 and y 6 to 134, over 4000 ms. 2'000 lies a quarter along: 6 + 628 / 4 =
  // 163; its 50 % loss is halfway up: 134 - 64 = 70. The 250 % point is clamped to 100 and lands
  // on y 6. The band ends at 3'000, x 320, so it is 314 wide.
  const std::vector<IncidentMeasurement> series = {
      {1'000, 0, 0, 0}, {2'000, 0, 0, 50}, {3'000, 0, 0, 250}, {5'000, 0, 0, 0}};
  // Starts before the first measurement: the band's left edge is the plot's.
  EXPECT_EQ(EvidenceExport::lossChartSvg(series, 500, 3'000),
            "<svg viewBox=\"0 0 640 140\" xmlns=\"http://www.w3.org/2000/svg\">\n"
            "  <rect x=\"6.0\" y=\"0\" width=\"314.0\" height=\"140.0\" fill=\"#d70015\" "
            "opacity=\"0.08\"/>\n"
            "  <line x1=\"6.0\" y1=\"134.0\" x2=\"634.0\" y2=\"134.0\" stroke=\"#d2d2d7\" "
            "stroke-width=\"1\"/>\n"
            "  <text x=\"6.0\" y=\"12\" font-size=\"9\" fill=\"#6e6e73\">100% loss</text>\n"
            "  <polyline points=\"6.0,134.0 163.0,70.0 320.0,6.0 634.0,134.0\" fill=\"none\" "
            "stroke=\"#d70015\" stroke-width=\"1.5\"/>\n</svg>");
  // Open: the band runs to the last measurement; a zero-length one is 1 wide.
  EXPECT_TRUE(has(EvidenceExport::lossChartSvg(series, 3'000, std::nullopt),
                  "<rect x=\"320.0\" y=\"0\" width=\"314.0\""));
  // Both ends lie after the last measurement and are clamped to x 634, which leaves no width; the
  // minimum of 1 keeps the band visible.
  EXPECT_TRUE(has(EvidenceExport::lossChartSvg(series, 9'000, 9'500),
                  "<rect x=\"634.0\" y=\"0\" width=\"1.0\""));
  EXPECT_EQ(EvidenceExport::lossChartSvg({}, 0, 1), "");
  // Equal times give a span of 0, and the x positions are shares of that span, so there is nothing
  // to draw.
  EXPECT_EQ(EvidenceExport::lossChartSvg({{5, 0, 0, 1}, {5, 0, 0, 2}}, 0, 1), "");
}

// What each character becomes is the escaper's table (text_test.cpp); here,
// that every data value goes through it: one value with all five.
TEST(EvidenceExport, EveryDataValueIsEscaped) {
  const FakeTimeText utc;
  // Ends in text that already looks like an entity: its ampersand has to be escaped again, or the
  // reader would see a less-than sign the data does not hold.
  const std::string raw = "<img src=x onerror=\"alert('1')\"> &lt;";
  const std::string escaped = "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt; &amp;lt;";
  auto d = minimal();
  d.incident.verdict.text = raw;
  d.incident.network = NetworkContextInfo{NetworkContextInfo::Kind::wifi, raw, false, -61, 0, 1, 0};
  d.incident.evidence = {{raw, false}};
  d.incident.path = {{1, raw, 1, false}};
  const auto doc = EvidenceExport::html(d, kNow, utc);
  EXPECT_TRUE(has(doc, "<tr><th>Conclusion</th><td>" + escaped + "</td>"));
  EXPECT_TRUE(has(doc, "<tr><th>Connection</th><td>" + escaped + "</td>"));
  EXPECT_TRUE(has(doc, "\u2717 \u2068" + escaped + "\u2069</li>"));
  EXPECT_TRUE(has(doc, "<td>1</td><td>\u2068" + escaped + "\u2069</td>"));
  EXPECT_FALSE(has(doc, raw));
}

TEST(EvidenceExport, TwoDocumentsDifferOnlyInTheGeneratedTime) {
  const FakeTimeText utc;
  const auto d = minimal();
  const auto a = EvidenceExport::html(d, kNow, utc);
  auto b = EvidenceExport::html(d, kNow + 61'000, utc);
  const std::string first = "Generated by Korvanelle on 2024-03-07 22:04:55.123 UTC";
  const std::string second = "Generated by Korvanelle on 2024-03-07 22:05:56.123 UTC";
  ASSERT_TRUE(has(a, first));
  // Also guards the replace below: find gives npos when the text is missing, and replace would
  // throw.
  ASSERT_TRUE(has(b, second));
  // With the time made equal the documents must match byte for byte, so nothing else may depend on
  // the moment of export.
  b.replace(b.find(second), second.size(), first);
  EXPECT_EQ(a, b);
}

TEST(EvidenceExport, FileName) {
  Incident i;
  i.startTs = kStart;
  EXPECT_EQ(EvidenceExport::fileName(i, FakeTimeText()), "Korvanelle incident 2024-03-07 21.04.html");
  // At 180 minutes east of UTC, 21:04 becomes 00:04 and the date moves on a day with it: date and
  // time have to come from the same zone.
  EXPECT_EQ(EvidenceExport::fileName(i, FakeTimeText(180)), "Korvanelle incident 2024-03-08 00.04.html");
}

}  // namespace
}  // namespace app::exports
