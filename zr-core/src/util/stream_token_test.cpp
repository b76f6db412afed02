#include "util/stream_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StreamToken : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zr-token-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "stream-token";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& content) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
  }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  unsigned mode() const {
    struct stat st {};
    EXPECT_EQ(::stat(path_.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  static bool is_fresh_token(const std::string& t) {
    if (t.size() != 48) return false;
    for (char c : t) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(StreamToken, ValidFilesAreUsedLowerCasedAndLeftAlone) {
  const std::string lower48(48, 'a');
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"48 lowercase with line break", lower48 + "\n", lower48},
      {"64 uppercase", std::string(64, 'C'), std::string(64, 'c')},
      {"40 uppercase in line breaks", "\r\n" + std::string(20, 'F') + std::string(20, '9') + "\n",
       std::string(20, 'f') + std::string(20, '9')},
      {"exactly 32 mixed", "0123456789abcdefABCDEF0123456789", "0123456789abcdefabcdef0123456789"},
  };
  for (const auto& c : cases) {
    write(c.file);
    EXPECT_EQ(util::read_access_token(path_), c.expected) << c.name;
    EXPECT_EQ(util::load_or_create_access_token(path_), c.expected) << c.name;
    EXPECT_EQ(content(), c.file) << c.name << ": a valid file is never rewritten";
  }
}

TEST_F(StreamToken, InvalidFilesAreReplacedWithA48DigitPrivateFile) {
  std::string one_bad = std::string(39, 'a');
  one_bad.insert(20, "g");
  const std::optional<std::string> cases[] = {
      std::string(31, '7'),     // too short
      one_bad,                  // 40 characters, one not hex
      std::string(),            // empty file: same as missing
      std::string("\xff") + std::string(40, 'a'),  // not UTF-8
      std::nullopt,             // no file at all
  };
  for (const auto& c : cases) {
    fs::remove(path_);
    if (c) write(*c);
    EXPECT_EQ(util::read_access_token(path_), std::nullopt);
    auto token = util::load_or_create_access_token(path_);
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(is_fresh_token(*token)) << *token;
    EXPECT_EQ(content(), *token) << "written without a line break";
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(util::read_access_token(path_), token);
  }
}

TEST_F(StreamToken, TokensAreFreshEachTime) {
  auto a = util::new_access_token();
  auto b = util::new_access_token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(is_fresh_token(*a));
  EXPECT_NE(*a, *b);
}

TEST_F(StreamToken, NoTokenWhenFolderOrRandomnessIsMissing) {
  // The folder cannot be created: its parent is a regular file.
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_EQ(util::load_or_create_access_token(dir_ / "plain" / "sub" / "stream-token"),
            std::nullopt);
  // The random source is missing, or ends before 24 bytes.
  EXPECT_EQ(util::load_or_create_access_token(path_, "/nonexistent/urandom"), std::nullopt);
  EXPECT_EQ(util::load_or_create_access_token(path_, "/dev/null"), std::nullopt);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(StreamToken, MissingFoldersAreCreated) {
  fs::path deep = dir_ / "Library" / "Application Support" / "Korvanelle" / "stream-token";
  auto token = util::load_or_create_access_token(deep);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(util::read_access_token(deep), token);
}

TEST_F(StreamToken, ExclusiveCreateNeverReplacesAnotherWritersFile) {
  write(std::string(48, 'b'));
  EXPECT_EQ(util::create_token_file(path_, std::string(48, 'c')), util::TokenFileWrite::kExists);
  EXPECT_EQ(content(), std::string(48, 'b'));
}

// Writers racing on a missing file must all come away with the one token the
// file holds, including those that find the winner's file still empty.
TEST_F(StreamToken, RacingWritersAgreeOnTheWinnersToken) {
  for (int round = 0; round < 20; ++round) {
    fs::remove(path_);
    constexpr int kWriters = 8;
    std::vector<std::optional<std::string>> results(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      threads.emplace_back([&, i] { results[i] = util::load_or_create_access_token(path_); });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> distinct;
    for (const auto& r : results) {
      ASSERT_TRUE(r.has_value()) << "round " << round;
      distinct.insert(*r);
    }
    ASSERT_EQ(distinct.size(), 1u) << "round " << round;
    EXPECT_EQ(content(), *distinct.begin());
    EXPECT_EQ(mode(), 0600u);
  }
}

TEST(StreamTokenPath, LivesInTheSupportFolder) {
  EXPECT_EQ(util::stream_token_path().filename(), "stream-token");
  EXPECT_EQ(util::stream_token_path().parent_path().filename(), "Korvanelle");
}

}  // namespace
