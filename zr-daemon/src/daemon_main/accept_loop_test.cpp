// The accept loop out of descriptors: accept fails at once for every queued
// connection, so the loop must back off rather than spin, say so once per
// run of failures, and serve the queue once descriptors are free again.
#include "daemon_main/accept_loop.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "wait_until.h"
#include "unix_socket.h"

namespace {

using namespace std::chrono_literals;

double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Standard error goes to a file for the test's life.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) {
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    read_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(read_fd_);
  }
  // Read through a descriptor opened up front, so it works with none free.
  std::vector<std::string> lines() const {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::pread(read_fd_, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0) {
      text.append(buf, static_cast<size_t>(n));
    }
    // Split by hand, no stream: it runs with no descriptor free, and the
    // undefined-behaviour checker needs one (a pipe) the first time it
    // checks a stream's dynamic type, or it reports the stream as invalid.
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

 private:
  int saved_ = -1;
  int read_fd_ = -1;
};

class AcceptLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zr-accept-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/zr.sock";
    log_ = std::make_unique<StderrToFile>(dir_ + "/stderr");
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
          co_await zr::daemon_main::serve_unix(path_, [this](asio::local::stream_protocol::socket s) {
            ++accepted_;
            held_.push_back(std::move(s));
          });
        },
        asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    // Ready means a connection is served, not that the path exists: the path
    // appears at bind, before listen, and the acceptor's reactor (its epoll
    // and timer descriptors) is made after that. A test that took the
    // descriptors away in between would find a loop that never ran.
    probe_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(testwait::until([&] { return testsock::connect_unix(probe_, path_) == 0; }));
    ASSERT_TRUE(testwait::until([&] { return accepted_ == 1; }));
    accepted_ = 0;
  }
  void TearDown() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
    held_.clear();
    for (int fd : clients_) ::close(fd);
    if (probe_ >= 0) ::close(probe_);
    log_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Sockets are made while descriptors are free; connecting needs none.
  void make_clients(int n) {
    for (int i = 0; i < n; ++i) clients_.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  }
  void connect_clients(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      ASSERT_EQ(testsock::connect_unix(clients_[i], path_), 0);
    }
  }
  std::size_t accept_error_lines() {
    std::size_t n = 0;
    for (const auto& l : log_->lines()) {
      if (l == std::string("[zr-ipc] accept error: ") + std::strerror(EMFILE)) ++n;
    }
    return n;
  }
  // Runs `f` with no descriptor free in this process.
  template <typename F>
  void out_of_descriptors(F f) {
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    f();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  }
  bool accepted(int n) {
    testwait::until([&] { return accepted_ >= n; });
    return accepted_ == n;
  }

  std::string dir_, path_;
  std::unique_ptr<StderrToFile> log_;
  asio::io_context io_;
  std::thread thread_;
  std::atomic<int> accepted_{0};
  std::vector<asio::local::stream_protocol::socket> held_;  // touched only on io_'s thread
  std::vector<int> clients_;
  int probe_ = -1;  // the connection that showed the loop serving
};

TEST_F(AcceptLoop, OutOfDescriptorsBacksOffLogsOncePerBurstAndRecovers) {
  make_clients(12);
  for (int burst = 1; burst <= 2; ++burst) {
    SCOPED_TRACE(burst);
    double spent = 0;
    out_of_descriptors([&] {
      connect_clients(static_cast<std::size_t>(burst - 1) * 6, static_cast<std::size_t>(burst) * 6);
      // The loop meets the limit (and says so) however late it gets to run;
      // then a window in which a loop that spun would burn the CPU.
      ASSERT_TRUE(testwait::until([&] { return accept_error_lines() >= static_cast<std::size_t>(burst); }));
      const double cpu0 = cpu_seconds();
      std::this_thread::sleep_for(600ms);
      spent = cpu_seconds() - cpu0;
    });
    EXPECT_LT(spent, 0.2) << "the accept loop spun while out of descriptors";
    EXPECT_TRUE(accepted(burst * 6));
    EXPECT_EQ(accept_error_lines(), static_cast<std::size_t>(burst));
  }
}

}  // namespace
