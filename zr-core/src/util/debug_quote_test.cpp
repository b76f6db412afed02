#include "util/debug_quote.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugQuote, EscapesLikeADebugForm) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"/home/ana/zr.sock", "\"/home/ana/zr.sock\""},
      {"/a b/Application Support", "\"/a b/Application Support\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"esc\x1b" "del\x7f", "\"esc\\u{1b}del\\u{7f}\""},
      {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},
      {"bad\xff\xc3", "\"bad\\xff\\xc3\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate is not UTF-8
      {"", "\"\""},
      {"a\\b\n\x01", "\"a\\\\b\\n\\u{1}\""},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::util::debug_quote(c.in), c.out) << c.in;
}

}  // namespace
