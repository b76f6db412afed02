/*
 * Checks the supervisor's rules without starting a service: relaunch delays, splitting of error
 * output, the stream-token file and the stopped reason. The delay, splitter and reason tests work
 * on values in memory. The TokenFile tests use real files in a temporary folder of their own and
 * pass in a substitute random source to force failures and races at a chosen moment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/supervisor/backoff.h"
#include "core/supervisor/line_splitter.h"
#include "core/supervisor/stopped_reason.h"
#include "core/supervisor/stream_token_writer.h"

namespace app::supervisor {
namespace {

using Lines = std::vector<std::string>;

TEST(RelaunchBackoff, DoublesFromHalfASecondUpToThirty) {
  RelaunchBackoff b;
  // The delay doubles from 0.5, so the seventh value would be 0.5 × 64 = 32 and is held at 30.
  const double expected[] = {0.5, 1, 2, 4, 8, 16, 30, 30, 30};
  for (double d : expected) EXPECT_EQ(b.next(), d);
  EXPECT_EQ(relaunchDelaySeconds(1000), 30.0) << "no overflow for a long streak";

  // The streak stands at 9 here, so the next delay shows directly whether noteExit kept it or
  // cleared it.
  b.noteExit(19.9);
  EXPECT_EQ(b.next(), 30.0) << "19.9 s of uptime continues the streak";
  b.noteExit(20.0);
  EXPECT_EQ(b.next(), 0.5) << "20 s of uptime resets it";
}

TEST(RelaunchBackoff, MessageFormats) {
  EXPECT_EQ(exitedMessage(0, 0.4), "daemon exited (status 0) after 0s");
  // The uptime is rounded, not cut: 19.6 s is printed as 20s, although such a run is still too
  // short to reset the streak.
  EXPECT_EQ(exitedMessage(9, 19.6), "daemon exited (status 9) after 20s");
  EXPECT_EQ(restartingMessage(0.5), "restarting daemon in 0.5s");
  EXPECT_EQ(restartingMessage(30), "restarting daemon in 30.0s");
  EXPECT_EQ(std::string(kLogPrefix) + kRestartRequestedMessage,
            "[app] restart requested — relaunching daemon");
}

TEST(StderrLineSplitter, SplitsChunksCarryingPartialLinesOver) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Lines expected;  // including what finish() flushes
  };
  // After "x\r" the line x is returned at once, and the "\n" opening the next chunk only ends an
  // empty line, which is dropped. A half-received character or separator matches no break and
  // waits in the splitter for its remaining bytes. Some literals are split in two because a hex
  // escape would otherwise take in a following letter such as e.
  const Case cases[] = {
      {"line split across reads", {"a\nb", "c\n"}, {"a", "bc"}},
      {"CR LF is one break", {"x\r\ny\n"}, {"x", "y"}},
      {"CR LF split across reads", {"x\r", "\ny\n"}, {"x", "y"}},
      {"blank lines dropped", {"\n\n  \n\r\n", "a\n\n"}, {"  ", "a"}},
      {"every break kind", {"a\vb\fc\rd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g\n"},
       {"a", "b", "c", "d", "e", "f", "g"}},
      {"multibyte character split across reads", {"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}},
      {"separator split across reads", {"a\xE2\x80", "\xA8" "b\n"}, {"a", "b"}},
      {"invalid UTF-8 replaced, line kept", {"bad \xFF byte\n"}, {"bad \xEF\xBF\xBD byte"}},
      {"truncated sequence replaced once", {"x\xE2\x82y\n"}, {"x\xEF\xBF\xBDy"}},
      {"unfinished last line flushed at end", {"done\npartial"}, {"done", "partial"}},
  };
  for (const auto& c : cases) {
    StderrLineSplitter s;
    Lines got;
    for (const auto& chunk : c.chunks) {
      for (auto& l : s.feed(chunk)) got.push_back(l);
    }
    // Flushing after the last chunk adds text that no break ended; the rows that end in a break
    // gain nothing from it.
    for (auto& l : s.finish()) got.push_back(l);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(StderrLineSplitter, EndlessLineIsCutNotHoarded) {
  StderrLineSplitter s;
  // The 64 KiB limit is tested after the whole chunk has been appended, so 70 KiB comes out as one
  // line of full length and nothing is left for finish().
  Lines got = s.feed(std::string(70 * 1024, 'z'));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 70u * 1024);
  EXPECT_TRUE(s.finish().empty());
}

TEST(DecodeUtf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
  EXPECT_EQ(decodeUtf8Lossy("ok"), "ok");
  // C0 can never start a character, and AF is a continuation byte without a start, so each gets
  // its own replacement.
  EXPECT_EQ(decodeUtf8Lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong";
  // After ED the second byte may be at most 9F. A0 fails that, so ED is replaced alone, then A0
  // and 80 one by one.
  EXPECT_EQ(decodeUtf8Lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")
      << "surrogate";
  EXPECT_EQ(decodeUtf8Lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

class TokenFile : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart. The folder is removed and not created
  // again, so a test that writes nothing also exercises the creation of parent folders.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv-token-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    file_ = dir_ / "Korvanelle" / "stream-token";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& content) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << content;
  }
  std::string read() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The mask drops the file-type bits that st_mode also holds, leaving the permissions to compare
  // with 0600.
  unsigned mode() const {
    struct stat st {};
    ::stat(file_.c_str(), &st);
    return st.st_mode & 0777;
  }
  static bool isLowerHex(const std::string& s) {
    return s.find_first_not_of("0123456789abcdef") == std::string::npos;
  }

  std::filesystem::path dir_, file_;
};

TEST_F(TokenFile, ValidFileIsUsedLowerCasedAndLeftAlone) {
  // Line breaks around the digits and upper-case letters are both accepted on reading. The
  // comparison with content below proves that the file is not rewritten in normalised form.
  const std::string content = "\n" + std::string(40, 'D') + "\n";
  write(content);
  EXPECT_EQ(loadOrCreateStreamToken(file_), std::string(40, 'd'));
  EXPECT_EQ(read(), content);
}

TEST_F(TokenFile, InvalidOrMissingFileIsReplacedWith48Digits) {
  // Each file breaks one rule: 31 digits is one short of the accepted 32, and the 40-character
  // text has a valid length but ends in a non-hex x.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"missing", std::nullopt},
      {"31 digits", std::string(31, 'a')},
      {"non-hex character", std::string(39, 'a') + "x"},
      {"empty", std::string()},
  };
  for (const auto& [name, content] : cases) {
    // Clearing the folder keeps the token stored by one case from being accepted as valid in the
    // next.
    std::filesystem::remove_all(dir_);
    if (content) write(*content);
    std::string token = loadOrCreateStreamToken(file_);
    EXPECT_EQ(token.size(), 48u) << name;
    EXPECT_TRUE(isLowerHex(token)) << name;
    EXPECT_EQ(read(), token) << name << ": stored without a line break";
    EXPECT_EQ(mode(), 0600u) << name;
  }
}

TEST_F(TokenFile, RandomSourceFailureFallsBackToUuidDigits) {
  auto failing = [](uint8_t*, size_t) { return false; };
  std::string token = loadOrCreateStreamToken(file_, failing);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_TRUE(isLowerHex(token)) << "used lower-cased";
  std::string stored = read();
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos)
      << "stored upper-case: " << stored;
  // Two fallback tokens must differ, which rules out a fixed value when the random source fails.
  EXPECT_NE(makeStreamToken(failing), makeStreamToken(failing));
}

TEST_F(TokenFile, LosingTheExclusiveCreateRaceAdoptsTheWinner) {
  const std::string winner(48, 'e');
  // The other writer creates the file while we make our token.
  auto racing = [&](uint8_t* buf, size_t len) {
    // The fill callback runs after the old file was read and removed but before the exclusive
    // create. Writing here makes that create fail, so the second read finds this token.
    write(winner);
    // These bytes would give 48 times the digit 1, so our own token cannot be mistaken for the
    // winner's.
    std::memset(buf, 0x11, len);
    return true;
  };
  EXPECT_EQ(loadOrCreateStreamToken(file_, racing), winner);
  EXPECT_EQ(read(), winner) << "never overwritten";

  // A winner whose file is not valid: ours is kept in memory only.
  std::filesystem::remove_all(dir_);
  auto racingInvalid = [&](uint8_t* buf, size_t len) {
    // The exclusive create fails again, but this text is no valid token, so the second read finds
    // none and the bytes 0x22 come back as 48 times the digit 2.
    write("short");
    std::memset(buf, 0x22, len);
    return true;
  };
  EXPECT_EQ(loadOrCreateStreamToken(file_, racingInvalid), std::string(48, '2'));
  EXPECT_EQ(read(), "short");
}

TEST_F(TokenFile, UnwritableFolderStillYieldsAToken) {
  write("");  // makes the folder
  std::filesystem::remove(file_);
  // A plain file where the folder should be: nothing can be created there.
  std::filesystem::remove_all(file_.parent_path());
  // With a file in the folder's place the token can be neither stored nor read back, so the caller
  // gets the one made in memory.
  std::ofstream(file_.parent_path()) << "not a folder";
  std::string token = loadOrCreateStreamToken(file_);
  EXPECT_EQ(token.size(), 48u);
}

}  // namespace
}  // namespace app::supervisor

namespace app::supervisor {
namespace {

// How the service ended, and its own last line only when it exited by
// itself (a killed service's last line is routine, not a reason).
TEST(StoppedReason, HowItEndedThenWhyWhenItSaidSo) {
  struct Row {
    ChildExit exit;
    std::string lastLine, reason;
  };
  // The first row supplies a last line to prove that a signal suppresses it. Status 0 still
  // carries its line, since a service that stops without an error code may also have said why.
  const Row rows[] = {
      {{true, 9},
       "[zr-ipc] listening on /run/user/1000/Korvanelle/zr.sock",
       "zr-daemon was ended by signal 9 (SIGKILL)"},
      {{true, 11}, "", "zr-daemon was ended by signal 11 (SIGSEGV)"},
      {{false, 1},
       "[zr-daemon] cannot open database: disk I/O error",
       "zr-daemon exited with status 1: [zr-daemon] cannot open database: disk I/O error"},
      {{false, 0},
       "[zr-daemon] another instance already holds the lock file",
       "zr-daemon exited with status 0: [zr-daemon] another instance already holds the lock file"},
      {{false, 3}, "", "zr-daemon exited with status 3"},
  };
  for (const Row& r : rows) EXPECT_EQ(stoppedReason(r.exit, r.lastLine), r.reason);
}

}  // namespace
}  // namespace app::supervisor
