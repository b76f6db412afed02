#include "probe/dns_check.h"

#include <netdb.h>
#include <sys/socket.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include "runtime/pool.h"

#include "runtime/runtime.h"

namespace zr::probe {

using Clock = std::chrono::steady_clock;

bool system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), "80", &hints, &res);
  bool ok = rc == 0 && res != nullptr;
  if (res) ::freeaddrinfo(res);
  return ok;
}

DnsHealth::DnsHealth(runtime::Runtime& rt, std::string host, Lookup lookup, Timing timing)
    : rt_(rt), host_(std::move(host)), lookup_(std::move(lookup)), timing_(timing) {}

bool DnsHealth::tick_flag() {
  std::lock_guard lock(shared_->mu);
  auto& c = shared_->cache;
  auto now = Clock::now();
  bool stale = !c.checked_at || (now >= *c.checked_at && now - *c.checked_at >= timing_.stale_after);
  if (stale && !c.in_flight) {
    c.in_flight = true;
    start_check();
  }
  return c.ok;
}

DnsCache DnsHealth::cache() const {
  std::lock_guard lock(shared_->mu);
  return shared_->cache;
}

void DnsHealth::start_check() {
  // Whether this check's lookup has recorded its answer; guarded by mu.
  auto answered = std::make_shared<bool>(false);
  auto shared = shared_;
  auto timer = std::make_shared<asio::steady_timer>(rt_.io(), timing_.limit);
  timer->async_wait([shared, answered, timer](const std::error_code& ec) {
    if (ec) return;
    std::lock_guard lock(shared->mu);
    if (*answered) return;
    // Too slow: failing from now on; in_flight stays set until the lookup
    // returns, so no second lookup piles up behind a hung one.
    shared->cache.ok = false;
    shared->cache.checked_at = Clock::now();
  });
  asio::post(rt_.monitoring(), [shared, answered, host = host_, lookup = lookup_] {
    bool ok = false;
    try {
      ok = lookup(host);
    } catch (...) {
    }
    std::lock_guard lock(shared->mu);
    *answered = true;
    shared->cache.ok = ok;
    shared->cache.checked_at = Clock::now();
    shared->cache.in_flight = false;
  });
}

}  // namespace zr::probe
