/*
 * Tests the token rules, the choice between environment and file, and the running endpoint over
 * real loopback sockets. The first two tests call the functions directly. The Served tests start a
 * server on an io_context, run it on two threads and send plain HTTP requests from the test
 * thread. The status they serve sits behind a mutex, because the test changes it while those
 * threads may be reading it.
 */
#include "httpapi/httpapi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "korvanelle/v1/korvanelle.pb.h"
#include "log_capture.h"

namespace {

namespace fs = std::filesystem;
namespace pb = korvanelle::v1;

// Reads until the peer closes the connection, so the result is the whole response, head and body.
// A refused connection gives an empty string.
std::string get(uint16_t port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Bounds each recv at ten seconds, so a connection left open ends the loop with what has arrived
  // instead of hanging the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// The 4 skips the CR LF CR LF that ends the head. A response without that blank line gives an
// empty body.
std::string body_of(const std::string& response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// A port that was free a moment ago, for code that cannot be given port 0.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, which asks the kernel to pick an unused port; getsockname then reads back
  // the one it chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zr-http-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(TokenFromEnv, UsedAsGivenOnlyWhenLongEnoughAndHex) {
  const std::string upper40(40, 'A');
  struct Case {
    const char* value;
    std::optional<std::string> token;
  };
  // The table below keeps bare pointers into these strings, so they must be named locals that
  // outlive it.
  const std::string hex31(31, '1'), hex32(32, 'f'), spaced = " " + upper40, nl = upper40 + "\n";
  // Both are long enough, at 40 and 42 bytes, so only the characters after the leading hex digits
  // can get them refused.
  const std::string bad = std::string(39, 'a') + "g", utf = std::string(40, 'a') + "\xc3\xa9";
  const Case cases[] = {
      {nullptr, std::nullopt},       {"", std::nullopt},
      {hex31.c_str(), std::nullopt}, {hex32.c_str(), hex32},
      {upper40.c_str(), upper40},    {spaced.c_str(), std::nullopt},
      {nl.c_str(), std::nullopt},    {bad.c_str(), std::nullopt},
      {utf.c_str(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zr::httpapi::token_from_env(c.value), c.token) << (c.value ? c.value : "(unset)");
  }
}

TEST(ChooseToken, EnvironmentFirstThenTheFileThenNothing) {
  TempDir dir;
  const fs::path file = dir.path() / "Korvanelle" / "stream-token";
  const std::string upper40(40, 'B');
  {
    testlog::LogCapture log;
    EXPECT_EQ(zr::httpapi::choose_token(upper40.c_str(), file, 8787, log.sink()), upper40);
    EXPECT_TRUE(log.lines().empty()) << "no manual URL for a token from the environment";
    EXPECT_FALSE(fs::exists(file));
  }
  {
    fs::create_directories(file.parent_path());
    // One digit short of 32. The 48 characters expected below show that this content is not used
    // as the token.
    std::ofstream(file) << std::string(31, '7');
    testlog::LogCapture log;
    auto token = zr::httpapi::choose_token(nullptr, file, 9000, log.sink());
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 48u);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits: the owner may read and write, nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[zr-daemon] manual stream URL: http://127.0.0.1:9000/overlay?token=" +
                             *token});
  }
  {
    // A regular file stands where a directory would be needed, so the token file can be neither
    // read nor created, even by root. "short" fails the environment check as well, which leaves no
    // source.
    std::ofstream(dir.path() / "plain") << "x";
    testlog::LogCapture log;
    EXPECT_EQ(zr::httpapi::choose_token("short", dir.path() / "plain" / "stream-token", 8787, log.sink()),
              std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[zr-daemon] http api disabled: secure token generation failed"});
  }
}

// Fixture for a live endpoint. A test calls serve or start first and run() second, because
// io_context::run returns at once when the context has no work.
class Served : public ::testing::Test {
 protected:
  void TearDown() override {
    // stop makes run() return in both threads. They are joined here, before the mutex and status
    // that the handlers use are destroyed. If a test ended before run(), the list is empty and
    // nothing is joined.
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  void run() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void set_status(const pb::Status& s) {
    std::lock_guard lock(mu_);
    status_ = s;
  }
  zr::httpapi::StatusFn status_fn() {
    // The copy is made while the lock is held, so a request sees the status before or after a
    // set_status, not a mixture.
    return [this] {
      std::lock_guard lock(mu_);
      return status_;
    };
  }

  asio::io_context io_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  pb::Status status_;
};

TEST_F(Served, StatusDocumentFollowsTheLiveStatus) {
  const std::string token(48, 'e');
  pb::Status s;
  s.set_net_state(pb::NETWORK_STATE_KIND_HEALTHY);
  s.mutable_metrics()->set_latency_ms(12.34f);
  set_status(s);
  testlog::LogCapture log;
  auto port = zr::httpapi::serve(io_, 0, token, status_fn(), log.sink());
  ASSERT_TRUE(port.has_value());
  run();

  std::string first = get(*port, "/status.json?a=1&token=" + token);
  // The head is compared whole, up to and including the blank line, with a length taken from the
  // body received.
  EXPECT_EQ(first.substr(0, first.find("\r\n\r\n") + 4),
            zr::httpapi::format_head("200 OK", "application/json; charset=utf-8",
                                 body_of(first).size()));
  // ordered_json keeps the document's own key order, which the check for "state" as first key
  // depends on.
  auto doc = nlohmann::ordered_json::parse(body_of(first));
  EXPECT_EQ(doc.size(), 24u);
  EXPECT_EQ(doc.begin().key(), "state");
  EXPECT_EQ(doc["net_state"], "HEALTHY");
  // 12.34 went in, so the document carries one decimal place.
  EXPECT_DOUBLE_EQ(doc["latency_ms"].get<double>(), 12.3);

  s.set_net_state(pb::NETWORK_STATE_KIND_DOWN);
  // Without metrics there is no latency to report, and the document must say null instead of 0.
  s.clear_metrics();
  set_status(s);
  doc = nlohmann::ordered_json::parse(body_of(get(*port, "/status.json?token=" + token)));
  EXPECT_EQ(doc["net_state"], "DOWN");
  EXPECT_TRUE(doc["latency_ms"].is_null());

  std::string page = body_of(get(*port, "/overlay?token=" + token));
  EXPECT_NE(page.find("const TOKEN = \"" + token + "\";"), std::string::npos);
  EXPECT_EQ(body_of(get(*port, "/overlay")), "missing or invalid token");
}

TEST_F(Served, StartUsesAnUpperCaseEnvironmentTokenExactlyAsGiven) {
  const std::string token = std::string(20, 'A') + std::string(20, '0');
  const char* saved = std::getenv("ZR_STREAM_TOKEN");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  std::string old = saved ? saved : "";
  ::setenv("ZR_STREAM_TOKEN", token.c_str(), 1);
  const uint16_t port = free_port();
  testlog::LogCapture log;
  zr::httpapi::start(io_, port, status_fn(), log.sink());
  // start has read the variable by the time it returns, so it is restored here, before the server
  // threads exist.
  if (saved) ::setenv("ZR_STREAM_TOKEN", old.c_str(), 1); else ::unsetenv("ZR_STREAM_TOKEN");
  run();
  // An exact match on one line also shows that no manual URL is logged for an environment token.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[zr-daemon] protected http api on 127.0.0.1:" +
                                                std::to_string(port)});
  EXPECT_EQ(get(port, "/status.json?token=" + token).substr(0, 15), "HTTP/1.1 200 OK");
  std::string lower = token;
  // The twenty letters change and the zeros do not, so this token differs from the configured one
  // by case alone.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(body_of(get(port, "/status.json?token=" + lower)), "missing or invalid token");
}

}  // namespace
