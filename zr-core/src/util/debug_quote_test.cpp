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
      // Valid UTF-8 that acts on the line: a C1 CSI, a right-to-left
      // override and an isolate, the line and paragraph separators.
      {"\xc2\x9b" "31m", "\"\\u{9b}31m\""},
      {"\xe2\x80\xae" "gnp.exe", "\"\\u{202e}gnp.exe\""},
      {"a\xe2\x81\xa8" "b\xe2\x81\xa9", "\"a\\u{2068}b\\u{2069}\""},
      {"x\xe2\x80\xa8y\xe2\x80\xa9z", "\"x\\u{2028}y\\u{2029}z\""},
      {"\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xf0\x9f\x8e\xae", "\"\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xf0\x9f\x8e\xae\""},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::util::debug_quote(c.in), c.out) << c.in;
}

}  // namespace
