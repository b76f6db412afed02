#include "store/evidence.h"

#include <gtest/gtest.h>

#include "incident/incident.h"

namespace zr::store {
namespace {

using Items = std::vector<model::EvidenceItem>;

TEST(ParseEvidenceText, KeepsWellFormedLinesAndSkipsTheRest) {
  struct {
    const char* name;
    std::string text;
    Items want;
  } cases[] = {
      {"two items in order", "1|Router reachable\n0|Internet reachable",
       {{"Router reachable", true}, {"Internet reachable", false}}},
      {"carriage return before line feed dropped", "1|A\r\n0|B\r\n", {{"A", true}, {"B", false}}},
      {"final line feed makes no empty line", "1|A\n", {{"A", true}}},
      {"mark and bar alone: empty label", "1|", {{"", true}}},
      {"label keeps further bars", "0|a|b", {{"a|b", false}}},
      {"first byte neither 0 nor 1", "2|x\nx|y", {}},
      {"bar not the second byte", "1 |x\n10|x", {}},
      {"bar first", "|1x", {}},
      {"empty lines", "\n\n1|A\n\n", {{"A", true}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_evidence_text(c.text), c.want) << c.name;
}

// What the engine stores beside an incident reads back as it was, and the
// malformed lines an older or damaged row may hold are passed over.
TEST(ParseEvidenceText, ReadsBackWhatTheIncidentStores) {
  const Items items = {{"Router reachable", true}, {"DNS resolving", false}, {"ok|fine", false}};
  EXPECT_EQ(parse_evidence_text(incident::evidence_text(items)), items);
  EXPECT_EQ(parse_evidence_text("2|x\n1\n\n0|ok|fine"), (Items{{"ok|fine", false}}));
}

}  // namespace
}  // namespace zr::store
