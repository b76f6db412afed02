// An in-process service for tests and benchmarks that talk to the socket:
// a real engine whose store writer target, tasks, clock and probe are the
// fakes of engine/testing/test_fakes.h (it never probes), the request handler over
// a given store, and an accept loop on a Unix socket in a temporary folder
// of its own that hands every connection to the real connection task.
// Link zr_handler and zr_engine_testing.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include "runtime/pool.h"
#include <asio/use_awaitable.hpp>

#include "engine/testing/test_fakes.h"
#include "handler/daemon_handler.h"
#include "server/server.h"
#include "store/store.h"

namespace zr::handler::testing {

struct ServiceOptions {
  // The retention in milliseconds (the probe interval is 200).
  uint64_t retention_ms = 7'200'000;
  // The handler's clock for query windows; empty: the wall clock.
  std::function<uint64_t()> now_ms;
  // Receives the connection tasks' log lines; they are dropped by default.
  server::LogFn connection_log = [](std::string_view) {};
  // Threads running the accept loop and the connection tasks.
  int io_threads = 1;
  // Threads of the handler's blocking pool.
  int blocking_threads = 2;
};

class TestService {
 public:
  // Makes the folder, "<temporary directory>/<folder_prefix>-XXXXXX";
  // throws std::runtime_error when it cannot.
  explicit TestService(const std::string& folder_prefix, ServiceOptions options = {})
      : options_(std::move(options)), blocking_(static_cast<std::size_t>(options_.blocking_threads)) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (folder_prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp " + tmpl + " failed");
    dir_ = tmpl;
    socket_path_ = dir_ + "/zr.sock";
  }
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;
  ~TestService() { stop(); }

  // Builds the engine and the handler over `db`, binds the socket and
  // starts accepting.
  void start(store::Store db) {
    engine::EngineDeps deps;
    deps.store = std::make_shared<engine::testing::FakeStore>();
    deps.tasks = std::make_shared<engine::testing::FakeTasks>();
    deps.clock = std::make_shared<engine::testing::FakeClock>();
    deps.probe = std::make_shared<engine::testing::FakeProbe>();
    deps.log = log_.sink();
    engine_ = std::make_shared<engine::Engine>(std::move(deps));
    HandlerHooks hooks;
    hooks.now_ms = options_.now_ms;
    handler_ = std::make_shared<DaemonHandler>(
        engine_, std::make_shared<store::SharedStore>(std::move(db)), engine_->status_watch(),
        std::make_shared<engine::RuntimeSettings>(200, options_.retention_ms), engine_->event_log(), blocking_,
        hooks);

    acceptor_.emplace(io_, asio::local::stream_protocol::endpoint(socket_path_));
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
          for (;;) {
            auto s = co_await acceptor_->async_accept(asio::use_awaitable);
            server::spawn_connection(std::move(s), handler_, options_.connection_log);
          }
        },
        asio::detached);
    for (int i = 0; i < options_.io_threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  // Stops accepting and serving, lets the blocking pool finish, drops the
  // engine and removes the folder. Once; later calls do nothing.
  void stop() {
    if (dir_.empty()) return;
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    acceptor_.reset();
    handler_.reset();
    blocking_.join();
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

  // The folder, with the socket in it as "zr.sock"; until stop().
  const std::string& dir() const { return dir_; }
  const std::string& socket_path() const { return socket_path_; }
  // Valid after start() and before stop().
  engine::Engine& engine() { return *engine_; }
  // The engine's log lines.
  engine::testing::LogLines& log() { return log_; }

 private:
  ServiceOptions options_;
  std::string dir_, socket_path_;
  engine::testing::LogLines log_;
  std::shared_ptr<engine::Engine> engine_;
  zr::runtime::Pool blocking_;
  std::shared_ptr<DaemonHandler> handler_;
  asio::io_context io_;
  std::optional<asio::local::stream_protocol::acceptor> acceptor_;
  std::vector<std::thread> threads_;
};

}  // namespace zr::handler::testing
