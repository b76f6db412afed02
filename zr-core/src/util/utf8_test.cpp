/*
 * Runs the validator over a table of byte strings whose rejected rows reach its lead-byte, length
 * and range checks.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  struct {
    std::string s;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x80\x94", true},          // em dash
      {"\xf0\x9f\x98\x80", true},      // emoji
      {"\xff", false},
      {"\xc0\xaf", false},             // overlong
      {"\xed\xa0\x80", false},         // surrogate
      {"\xe2\x80", false},             // truncated
      {"\xf4\x90\x80\x80", false},     // above U+10FFFF
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row.
  for (const auto& c : cases) EXPECT_EQ(zr::util::is_valid_utf8(c.s), c.valid) << c.s;
}
