#include "httpapi/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace zr::httpapi {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr size_t kMaxRequest = 2048;
constexpr int kBacklog = 128;
constexpr auto kAcceptBackoff = 100ms;

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

void set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool is_out_of_resources(const asio::error_code& ec) {
  if (ec.category() != asio::system_category()) return false;
  int e = ec.value();
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

struct Conn {
  explicit Conn(tcp::socket s) : sock(std::move(s)), timer(sock.get_executor()) {}

  tcp::socket sock;
  asio::steady_timer timer;
  bool deadline_passed = false;  // touched only on the connection's strand
  // False while the answer is being written: dropping it then would waste
  // work already done.
  std::atomic<bool> evictable{true};

  // Guarded by the tracker's mutex.
  std::list<std::weak_ptr<Conn>>::iterator slot;
  bool listed = false;
};

void close_conn(Conn& c) {
  asio::error_code ignored;
  c.sock.close(ignored);
  c.timer.cancel();
}

// Open connections in accept order, oldest first.
class Tracker {
 public:
  explicit Tracker(size_t cap) : cap_(cap == 0 ? 1 : cap) {}

  // Registers `c`. When full, the oldest connection not busy writing is
  // dropped to make room; false when there is none (then `c` is refused).
  bool admit(const std::shared_ptr<Conn>& c) {
    std::shared_ptr<Conn> victim;
    {
      std::lock_guard lock(mu_);
      if (open_.size() >= cap_) {
        for (auto it = open_.begin(); it != open_.end(); ++it) {
          auto old = it->lock();
          if (old && old->evictable) {
            old->listed = false;
            open_.erase(it);
            victim = std::move(old);
            break;
          }
        }
        if (!victim) return false;
      }
      c->slot = open_.insert(open_.end(), c);
      c->listed = true;
    }
    if (victim) {
      asio::post(victim->sock.get_executor(), [victim] {
        if (victim->evictable) close_conn(*victim);
      });
    }
    return true;
  }

  void release(Conn& c) {
    std::lock_guard lock(mu_);
    if (c.listed) {
      open_.erase(c.slot);
      c.listed = false;
    }
  }

 private:
  const size_t cap_;
  std::mutex mu_;
  std::list<std::weak_ptr<Conn>> open_;
};

struct Shared {
  Shared(asio::io_context& io, Site s, Limits l)
      : io(io), acceptor(io), site(std::move(s)), limits(l), tracker(l.max_connections) {}

  asio::io_context& io;
  tcp::acceptor acceptor;
  const Site site;
  const Limits limits;
  Tracker tracker;
};

// Cancels the connection's pending operation when `after` passes; a new
// call replaces the previous deadline.
void arm_deadline(const std::shared_ptr<Conn>& c, std::chrono::milliseconds after) {
  c->deadline_passed = false;
  c->timer.expires_after(after);
  c->timer.async_wait([c](const asio::error_code& ec) {
    if (ec) return;
    c->deadline_passed = true;
    asio::error_code ignored;
    c->sock.cancel(ignored);
  });
}

asio::awaitable<void> handle_conn(std::shared_ptr<Shared> sh, std::shared_ptr<Conn> c) {
  struct Release {
    Tracker& t;
    Conn& c;
    ~Release() {
      t.release(c);
      close_conn(c);
    }
  } release{sh->tracker, *c};

  // Read until the request line is complete, the buffer is full, the peer
  // stops sending or the deadline passes: a request line that arrives in
  // several segments is judged whole, and a silent client costs one slot
  // for a bounded time.
  std::array<char, kMaxRequest> buf;
  size_t got = 0;
  arm_deadline(c, sh->limits.read_deadline);
  for (;;) {
    auto [ec, n] = co_await c->sock.async_read_some(asio::buffer(buf.data() + got, kMaxRequest - got), kTuple);
    got += n;
    if (ec == asio::error::eof) break;
    if (ec) {
      if (c->deadline_passed) break;
      co_return;  // read error, or dropped to make room
    }
    if (got == kMaxRequest || std::memchr(buf.data() + got - n, '\n', n) != nullptr) break;
  }
  if (!c->sock.is_open()) co_return;

  c->evictable = false;
  Response res = respond(std::string_view(buf.data(), got), sh->site);
  std::string head = format_head(res.status, res.content_type, res.body.size());
  arm_deadline(c, sh->limits.write_deadline);
  std::array<asio::const_buffer, 2> out{asio::buffer(head), asio::buffer(res.body)};
  auto [wec, written] = co_await asio::async_write(c->sock, out, kTuple);
  (void)written;
  if (wec) co_return;
  // End the answer with a FIN before closing: closing with request bytes
  // still unread sends only a reset, which clients report as an error.
  asio::error_code ignored;
  c->sock.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_loop(std::shared_ptr<Shared> sh) {
  asio::steady_timer backoff(sh->acceptor.get_executor());
  for (;;) {
    auto [ec, sock] = co_await sh->acceptor.async_accept(
        asio::any_io_executor(asio::make_strand(sh->io)), kTuple);
    if (ec) {
      if (!sh->acceptor.is_open()) co_return;
      // Out of descriptors the pending connection stays queued and accept
      // fails again at once: wait instead of spinning.
      if (is_out_of_resources(ec)) {
        backoff.expires_after(kAcceptBackoff);
        co_await backoff.async_wait(kTuple);
      }
      continue;
    }
    set_cloexec(sock.native_handle());
    auto c = std::make_shared<Conn>(std::move(sock));
    if (!sh->tracker.admit(c)) {
      close_conn(*c);
      continue;
    }
    asio::co_spawn(c->sock.get_executor(), handle_conn(sh, c), asio::detached);
  }
}

}  // namespace

std::optional<uint16_t> serve_site(asio::io_context& io, uint16_t port, Site site, LogFn log,
                                   Limits limits) {
  auto sh = std::make_shared<Shared>(io, std::move(site), limits);
  asio::error_code ec;
  auto& acc = sh->acceptor;
  acc.open(tcp::v4(), ec);
  if (!ec) set_cloexec(acc.native_handle());
  if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acc.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (!ec) acc.listen(kBacklog, ec);
  uint16_t bound = port;
  if (!ec) {
    auto local = acc.local_endpoint(ec);
    if (!ec) bound = local.port();
  }
  if (ec) {
    log("[zr-daemon] http api failed to start on " + std::to_string(port) + ": " + ec.message());
    return std::nullopt;
  }
  log("[zr-daemon] protected http api on 127.0.0.1:" + std::to_string(bound));
  asio::co_spawn(io, accept_loop(std::move(sh)), asio::detached);
  return bound;
}

}  // namespace zr::httpapi
