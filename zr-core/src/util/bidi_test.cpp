#include "util/bidi.h"

#include <gtest/gtest.h>

namespace {

// Readable stand-ins: [ is U+2068 (first strong isolate), ] is U+2069 (pop
// isolate), < is U+2067 (right-to-left isolate), > is U+202E (right-to-left
// override).
std::string expand(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '[': out += "\u2068"; break;
      case ']': out += "\u2069"; break;
      case '<': out += "\u2067"; break;
      case '>': out += "\u202E"; break;
      default: out += c;
    }
  }
  return out;
}

TEST(Isolate, WrapsTheTextSoNothingInsideCanReachOutside) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "[]"},
      {"Lab Arena", "[Lab Arena]"},
      {"\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xf0\x9f\x8e\xae",
       "[\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xf0\x9f\x8e\xae]"},
      // Its own override stays: the final pop ends it.
      {">gnp.exe", "[>gnp.exe]"},
      // A pop it did not open would close our isolate and let the
      // override after it run over the rest of the sentence.
      {"a]>b", "[a>b]"},
      {"]]x", "[x]"},
      // Its own isolates stay, balanced; one left open is closed.
      {"<x]y", "[<x]y]"},
      {"<<x", "[<<x]]]"},
      // A line break would end the paragraph and every isolate with it.
      {"a\r\nb\xe2\x80\xa9" "c", "[a  b c]"},
      // Not UTF-8: left as it is for the reader to replace.
      {"a\xff", "[a\xff]"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::util::isolate(expand(c.in)), expand(c.out)) << c.in;
}

TEST(Isolate, BidiControlsAreTheFormattingCharactersOnly) {
  for (char32_t c : {0x061C, 0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069}) {
    EXPECT_TRUE(zr::util::is_bidi_control(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x200D, 0x2028, 0x2065, 0x206A, 0x05D0, 0x41}) {
    EXPECT_FALSE(zr::util::is_bidi_control(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
