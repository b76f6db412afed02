/*
 * Compares painted figures, scores and labels with the words a screen reader should say, including
 * the placeholders, empty text and endings that must pass through unchanged.
 */
#include "core/present/shell/spoken.h"

#include <gtest/gtest.h>

namespace app::present::shell {
namespace {

TEST(Spoken, FiguresWithTheirUnitsInWords) {
  // "1ms" and "1m" check the singular, and "12m" next to "23ms" checks that the two endings are
  // not confused.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"23ms", "23 milliseconds"},
      {"1ms", "1 millisecond"},
      {"0ms", "0 milliseconds"},
      {"+40ms", "plus 40 milliseconds"},
      {"0%", "0 percent"},
      {"97.5%", "97.5 percent"},
      {"12m", "12 minutes"},
      {"1m", "1 minute"},
      {"3", "3"},
      {"87", "87"},
      {"---", "not measured"},
      {"\u2014", "not measured"},
      {"", "not measured"},
      {"ms", "ms"},            // no number: read as shown
      {"4.2 MB", "4.2 MB"},    // an ending it does not know
  };
  for (const auto& [shown, said] : rows) EXPECT_EQ(spokenFigure(shown), said) << shown;

  EXPECT_EQ(spokenScore("87"), "87 of 100");
  EXPECT_EQ(spokenScore("\u2014"), "not measured");
}

TEST(Spoken, LabelsAsWords) {
  // "P95 PING" keeps its digits and only the first letter stays a capital; the empty label must
  // give empty text.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"PING", "Ping"},
      {"JITTER", "Jitter"},
      {"AVG PING", "Average ping"},
      {"P95 PING", "P95 ping"},
      {"UNDER LOAD", "Under load"},
      {"", ""},
  };
  for (const auto& [label, said] : rows) EXPECT_EQ(spokenLabel(label), said) << label;
}

}  // namespace
}  // namespace app::present::shell
