// The two HTML exports, whole, against golden files: a small fixture in
// en_US and UTC with a fixed "now". Run once as the machine is and once
// under LC_ALL=de_DE.UTF-8 (see CMakeLists.txt): the documents must not
// change, numbers keep their full stops.
//
// After an intended change of a document: KORVANELLE_WRITE_GOLDEN=1 runs
// write the golden files instead of comparing; review the diff.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/export/evidence_export.h"
#include "core/export/session_export.h"
#include "qt/format/qt_time_text.h"

namespace app::qt {
namespace {

constexpr uint64_t kStart = 1'709'845'495'123;  // 2024-03-07 21:04:55.123 UTC
constexpr uint64_t kNow = 1'709'852'400'000;    // 2024-03-07 23:00:00.000 UTC

class ExportGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the application does at start (QCoreApplication on Unix).
    const char* active = std::setlocale(LC_ALL, "");
    if (const char* expected = std::getenv("KORVANELLE_EXPECT_LOCALE")) {
      ASSERT_TRUE(active && std::string(active) == expected)
          << expected << " is not available: scripts/setup generates it";
      char probe[16];
      std::snprintf(probe, sizeof probe, "%.1f", 0.5);
      ASSERT_STREQ(probe, "0,5") << "the locale's decimal comma is not in effect";
    }
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  static void compare(const std::string& name, const std::string& doc) {
    const std::string path = std::string(EXPORT_GOLDEN_DIR) + "/" + name;
    if (std::getenv("KORVANELLE_WRITE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << doc;
      GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(doc, golden.str()) << "differs from " << path;
  }

  const QtTimeText tt_{QLocale(QStringLiteral("en_US")), QTimeZone(QByteArrayLiteral("UTC"))};
};

float f(double v) { return static_cast<float>(v); }

TEST_F(ExportGolden, EvidenceReport) {
  IncidentDetail d;
  Incident& i = d.incident;
  i.id = "incident-1709845495123";
  i.startTs = kStart;
  i.endTs = kStart + 83'400;
  i.classification = IncidentClass::ispOrUpstream;
  i.confidence = f(0.29);
  i.peak.lossPct = f(100);
  i.peak.latencyMs = f(812.7);
  i.verdict.text = "Your router answered, but the internet did not. The outage is past your home network.";
  i.evidence = {{"Router answered", true}, {"Internet controls answered", false},
                {"DNS lookups answered", false}};
  i.network = NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Home Wi-Fi", false, -61, -92, 36, 585.5};
  i.path = {{1, "192.168.1.1", f(1.8), false},
            {2, std::nullopt, std::nullopt, false},
            {3, "100.64.0.1", f(9.6), false},
            {4, "1.1.1.1", f(23.9), true}};
  for (int k = 0; k < 3; ++k) d.before.push_back({kStart - 3'000 + k * 1000ULL, f(21.5), f(1.2), 0});
  d.during = {{kStart, f(0), 0, f(40)}, {kStart + 40'000, f(0), 0, f(250)},  // clamped to 100 %
              {kStart + 83'000, f(0), 0, f(66.7)}};
  d.after = {{kStart + 84'000, f(22.1), f(0.9), f(3.3)}, {kStart + 85'000, f(20.4), f(0.8), 0}};
  compare("evidence-report.html", exports::EvidenceExport::html(d, kNow, tt_));
  EXPECT_EQ(exports::EvidenceExport::fileName(i, tt_), "Korvanelle incident 2024-03-07 21.04.html");
}

TEST_F(ExportGolden, SessionPage) {
  SessionDetail d;
  SessionSummary& s = d.summary;
  s.id = "session-1709845440000-7";
  s.appLabel = "Team/Voice & <Co> \"x\"";
  s.kind = SessionActivityKind::call;
  s.startTs = 1'709'855'400'000;  // 2024-03-07 23:50:00 UTC
  s.endTs = s.startTs + 1'260'000;  // 00:11:00 the next day
  s.enoughData = true;
  s.score = 74;
  s.stablePct = f(96.4);
  s.p95LatencyMs = f(58.9);
  s.avgLossPct = f(1.25);
  s.dominantCulprit = Culprit::ispOrUpstream;
  s.headline = "One outage of 20 s broke the call.";
  s.recommendation = "If it happens again, save the incident report for your provider.";
  d.timeline = {{s.startTs + 60'000, f(31), f(2), 0}, {s.startTs + 600'000, f(0), 0, f(100)}};
  d.markers = {{"marker-1709856000000-0", s.startTs + 600'500, "Felt lag"}};
  Incident i;
  i.startTs = s.startTs + 590'000;
  i.endTs = s.startTs + 610'000;
  i.verdict.text = "Your router answered, but the internet did not.";
  d.incidents = {i};
  compare("session-page.html", exports::SessionEvidenceExport::render(d, tt_));
  // Started late on the 7th in UTC: the name carries the 7th even where it
  // was already the 8th.
  EXPECT_EQ(exports::SessionEvidenceExport::fileName(s),
            "Korvanelle-Team-Voice & -Co- x-2024-03-07.html");
  s.startTs += 600'000;  // 2024-03-08 00:00:00 UTC
  EXPECT_EQ(exports::SessionEvidenceExport::fileName(s),
            "Korvanelle-Team-Voice & -Co- x-2024-03-08.html");
}

}  // namespace
}  // namespace app::qt
