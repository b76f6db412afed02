/*
 * Exercises the token functions on in-memory text and on real files in temporary folders. The
 * parsing cases need no disk; the fixture gives its tests a new folder with a token path that
 * starts out missing, and helpers that look at the raw file without going through the code under
 * test. The loader tests adopt a valid file, replace an invalid one, give up without folder or
 * randomness, and settle a race between threads.
 */
#include "util/stream_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

const std::string k48 = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(StreamToken, ParsesByTheSharedRule) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
  };
  // The last row has 32 good digits followed by a three-byte character: it is valid UTF-8 and long
  // enough, so only the ASCII hex check turns it down. The row before it fails earlier, in the
  // UTF-8 check.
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
    EXPECT_EQ(zr::util::parse_stream_token(c.content), c.expected) << c.name;
  }
}

TEST(StreamToken, ReadsAFileWithoutChangingIt) {
  auto dir = std::filesystem::temp_directory_path() / ("zr-token-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "stream-token";
  EXPECT_EQ(zr::util::read_stream_token(path), std::nullopt) << "missing file";

  // Upper case and line breaks both differ from the parsed form, so a reader that wrote its result
  // back would show up in the comparison below.
  const std::string upper = "\n" + std::string(40, 'C') + "\n";
  { std::ofstream(path, std::ios::binary) << upper; }
  EXPECT_EQ(zr::util::read_stream_token(path), std::string(40, 'c'));
  std::ifstream in(path, std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, upper);
  std::filesystem::remove_all(dir);
}

namespace fs = std::filesystem;

class StreamTokenFile : public ::testing::Test {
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
    // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and cannot be used
    // in a function that has a result. After a failed stat the zeroed struct yields mode 0.
    EXPECT_EQ(::stat(path_.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  // Stricter than is_valid_stream_token: exactly 48 digits and no capitals, which is what 24
  // random bytes must give.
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

TEST_F(StreamTokenFile, ValidFilesAreAdoptedAndNeverRewritten) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(48, 'a') + "\n", std::string(48, 'a')},
      {std::string(64, 'C'), std::string(64, 'c')},
      {"\n" + std::string(40, 'F') + "\n", std::string(40, 'f')},
  };
  for (const auto& [file, expected] : cases) {
    write(file);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    EXPECT_EQ(zr::util::load_or_create_stream_token(path_), expected);
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    // The same inode rules out a new file linked into its place, which equal content alone would
    // not.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(content(), file);
  }
}

TEST_F(StreamTokenFile, InvalidFilesAreReplacedWithA48DigitPrivateFile) {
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
    // Clears the token the previous case left, so the nullopt case really starts without a file.
    fs::remove(path_);
    if (c) write(*c);
    EXPECT_EQ(zr::util::read_stream_token(path_), std::nullopt);
    auto token = zr::util::load_or_create_stream_token(path_);
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(is_fresh_token(*token)) << *token;
    EXPECT_EQ(content(), *token) << "written without a line break";
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(zr::util::read_stream_token(path_), token);
  }
}

TEST_F(StreamTokenFile, TokensAreFreshEachTime) {
  auto a = zr::util::new_stream_token();
  auto b = zr::util::new_stream_token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(is_fresh_token(*a));
  EXPECT_NE(*a, *b);
}

TEST_F(StreamTokenFile, NoTokenWhenFolderOrRandomnessIsMissing) {
  // The folder cannot be created: its parent is a regular file.
  std::ofstream(dir_ / "plain") << "x";
  // Opening fails with ENOTDIR, not ENOENT, so the loader takes something to be there and tries an
  // unlink, which fails too; create_directories then reports the error that ends the call.
  EXPECT_EQ(zr::util::load_or_create_stream_token(dir_ / "plain" / "sub" / "stream-token"),
            std::nullopt);
  // The random source is missing, or ends before 24 bytes.
  EXPECT_EQ(zr::util::load_or_create_stream_token(path_, "/nonexistent/urandom"), std::nullopt);
  // /dev/null gives end of file on the first read, so 0 of 24 bytes arrive.
  EXPECT_EQ(zr::util::load_or_create_stream_token(path_, "/dev/null"), std::nullopt);
  // Randomness is drawn before the file is created, so a failure leaves no file at path_.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(StreamTokenFile, MissingFoldersAreCreated) {
  fs::path deep = dir_ / ".local" / "share" / "Korvanelle" / "stream-token";
  auto token = zr::util::load_or_create_stream_token(deep);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(zr::util::read_stream_token(deep), token);
}

TEST_F(StreamTokenFile, ExclusiveCreateNeverReplacesAnotherWritersFile) {
  write(std::string(48, 'b'));
  EXPECT_EQ(zr::util::create_stream_token_file(path_, std::string(48, 'c')), zr::util::TokenFileWrite::kExists);
  EXPECT_EQ(content(), std::string(48, 'b'));
}

// Writers racing on a missing file must all come away with the one token the
// file holds, including those that find the winner's file still empty.
TEST_F(StreamTokenFile, RacingWritersAgreeOnTheWinnersToken) {
  for (int round = 0; round < 20; ++round) {
    // Without this, later rounds would just read the earlier token and race on nothing.
    fs::remove(path_);
    constexpr int kWriters = 8;
    // Sized before the threads start: each writes its own element, and the vector does not
    // reallocate under them.
    std::vector<std::optional<std::string>> results(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      threads.emplace_back([&, i] { results[i] = zr::util::load_or_create_stream_token(path_); });
    }
    // The results may be read only after the joins, which order the threads' writes before the
    // checks.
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

}  // namespace
