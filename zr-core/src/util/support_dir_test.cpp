#include "util/support_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Case {
  const char* name;
  std::optional<std::string> home;
  std::string expected;
};

TEST(SupportDir, JoinsHomeByTheSharedRule) {
  const Case cases[] = {
      {"normal", "/Users/ana", "/Users/ana/Library/Application Support/Korvanelle"},
      {"trailing slash", "/Users/ana/", "/Users/ana/Library/Application Support/Korvanelle"},
      {"unset", std::nullopt, "/tmp/Library/Application Support/Korvanelle"},
      {"invalid utf-8", std::string("/home/\xff\xfe"), "/tmp/Library/Application Support/Korvanelle"},
      {"empty is relative", "", "Library/Application Support/Korvanelle"},
      {"lone slash", "/", "/Library/Application Support/Korvanelle"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zr::util::support_dir_for(c.home).string(), c.expected) << c.name;
  }
}

TEST(SupportDir, ReadsHomeFromTheEnvironment) {
  const char* saved = std::getenv("HOME");
  std::string old = saved ? saved : "";
  setenv("HOME", "/h/x", 1);
  EXPECT_EQ(zr::util::support_dir().string(), "/h/x/Library/Application Support/Korvanelle");
  EXPECT_EQ(zr::util::home_dir(), "/h/x");
  unsetenv("HOME");
  EXPECT_EQ(zr::util::support_dir().string(), "/tmp/Library/Application Support/Korvanelle");
  EXPECT_EQ(zr::util::home_dir(), "/tmp");
  if (saved) setenv("HOME", old.c_str(), 1);
}

}  // namespace
