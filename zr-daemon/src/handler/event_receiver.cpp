/*
 * Turns an engine subscription, which is polled and announces news through a callback, into
 * something a coroutine can await. recv() polls first and waits on the channel only when nothing
 * is there; the waker puts a token into the channel, and the loop polls again. The token carries
 * no data: events, lag and closing all come from the poll.
 */
#include "handler/event_receiver.h"

#include <cstdint>
#include <limits>
#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace zr::handler {

namespace {

// One slot: a wake-up that arrives before the wait is kept, further ones
// coalesce (the receiver drains everything after each wake-up).
using Signal = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

class LogReceiver : public server::EventReceiver {
 public:
  LogReceiver(std::unique_ptr<engine::Subscription> sub, asio::any_io_executor ex,
              std::function<void(korvanelle::v1::Status&)> amend)
      : signal_(std::make_shared<Signal>(ex, 1)), sub_(std::move(sub)), amend_(std::move(amend)) {
    // try_send() does not block, and a refusal because the slot is full loses nothing, as the
    // token already there causes a poll. The callback holds its own reference to the channel and
    // none to this object.
    sub_->set_waker([signal = signal_] { signal->try_send(std::error_code{}, true); });
  }

  ~LogReceiver() override {
    // Removing the waker waits for a wake-up in progress; only then may the
    // signal go.
    sub_.reset();
  }

  asio::awaitable<server::Received> recv() override {
    for (;;) {
      auto next = sub_->try_next();
      using Kind = engine::Subscription::Next::Kind;
      switch (next.kind) {
        case Kind::Event:
          co_return server::Received::of(amended(std::move(next.event.event)));
        case Kind::Lagged:
          co_return server::Received::lagged(next.lost);
        case Kind::Closed:
          co_return server::Received::closed();
        case Kind::Empty:
          // Leaves the switch, not the loop. A leftover token may wake the wait below with nothing
          // new, which costs one more empty poll.
          break;
      }
      auto [ec, woken] = co_await signal_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      (void)woken;
      if (ec) co_return server::Received::closed();
    }
  }

 private:
  std::shared_ptr<const korvanelle::v1::Event> amended(
      std::shared_ptr<const korvanelle::v1::Event> event) const {
    // Other events are passed on as the same shared object; only a status change with amend_ set
    // pays for a deep copy.
    if (!amend_ || !event || !event->has_status_changed()) return event;
    auto copy = std::make_shared<korvanelle::v1::Event>(*event);
    amend_(*copy->mutable_status_changed()->mutable_status());
    return copy;
  }

  std::shared_ptr<Signal> signal_;
  std::unique_ptr<engine::Subscription> sub_;
  std::function<void(korvanelle::v1::Status&)> amend_;
};

}  // namespace

std::unique_ptr<server::EventReceiver> make_event_receiver(
    std::unique_ptr<engine::Subscription> subscription, asio::any_io_executor ex,
    std::function<void(korvanelle::v1::Status&)> amend) {
  return std::make_unique<LogReceiver>(std::move(subscription), ex, std::move(amend));
}

// With events 1 and 2 already in the log, the first event received is 3.
std::unique_ptr<server::EventReceiver> make_event_receiver(engine::EventLog& log, asio::any_io_executor ex) {
  // The log caps the position at its newest event.
  return make_event_receiver(log.subscribe(std::numeric_limits<uint64_t>::max()), ex);
}

}  // namespace zr::handler
