#include "util/stream_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

const std::string k48 = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(StreamToken, ParsesByTheSharedRule) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"48 lowercase", k48, k48},
      {"trailing line break", k48 + "\n", k48},
      {"surrounded by blanks and CRLF", " \t" + k48 + "\r\n", k48},
      {"64 uppercase lower-cased", std::string(64, 'A'), std::string(64, 'a')},
      {"exactly 32", std::string(32, 'f'), std::string(32, 'f')},
      {"31 digits", std::string(31, 'f'), std::nullopt},
      {"one non-hex character", std::string(39, 'a') + "g", std::nullopt},
      {"inner blank", std::string(20, 'a') + " " + std::string(20, 'a'), std::nullopt},
      {"empty", "", std::nullopt},
      {"only white space", " \n\t ", std::nullopt},
      {"unicode white space trimmed", "\xC2\xA0" + k48 + "\xE2\x80\xA8", k48},
      {"invalid utf-8", k48 + "\xff", std::nullopt},
      {"non-ascii digit-like", std::string(32, 'a') + "\xEF\xBC\x91", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::parse_stream_token(c.content), c.expected) << c.name;
  }
}

TEST(StreamToken, ReadsAFileWithoutChangingIt) {
  auto dir = std::filesystem::temp_directory_path() / ("zr-token-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "stream-token";
  EXPECT_EQ(util::read_stream_token(path), std::nullopt) << "missing file";

  const std::string upper = "\n" + std::string(40, 'C') + "\n";
  { std::ofstream(path, std::ios::binary) << upper; }
  EXPECT_EQ(util::read_stream_token(path), std::string(40, 'c'));
  std::ifstream in(path, std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, upper);
  std::filesystem::remove_all(dir);
}

}  // namespace
