#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "error/ipc_error.h"
#include "frame/frame.h"
#include "server/server.h"

namespace zr::server {
namespace {

namespace pb = korvanelle::v1;
using error::IpcError;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// A body is read as it arrives, at most this much per read, into a buffer
// that grows with what was received: an announced length alone never makes
// the service allocate it (idle peers announcing 16 MiB would otherwise
// pin gigabytes). What the buffer holds beyond FrameBudget::kFreeBytes is
// charged to the shared budget while the frame is read.
constexpr std::size_t kReadChunk = 64 * 1024;

// The part of one body's buffer charged to the budget; given back when the
// frame is done with, however that happens.
class BudgetCharge {
 public:
  explicit BudgetCharge(FrameBudget& budget) : budget_(budget) {}
  ~BudgetCharge() { budget_.give_back(charged_); }
  BudgetCharge(const BudgetCharge&) = delete;
  BudgetCharge& operator=(const BudgetCharge&) = delete;

  // Covers a buffer of `capacity` bytes; false when the budget cannot.
  bool cover(std::size_t capacity) {
    const std::size_t needed = capacity > FrameBudget::kFreeBytes ? capacity - FrameBudget::kFreeBytes : 0;
    if (needed <= charged_) return true;
    if (!budget_.try_take(needed - charged_)) return false;
    charged_ = needed;
    return true;
  }

 private:
  FrameBudget& budget_;
  std::size_t charged_ = 0;
};

// "10 s", or "0.25 s" for the short limits of tests.
std::string seconds_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  std::string out = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string frac = std::to_string(1000 + ms % 1000).substr(1);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + " s";
}

// Outcome of reading one frame: an envelope, the end of the stream at a
// frame boundary (neither set), or an error.
struct ReadFrame {
  std::optional<pb::Envelope> envelope;
  std::optional<IpcError> error;
};

// Reads what has arrived of a body, at most up to `deadline`. Bytes already
// waiting are taken by a plain non-blocking read, without a timer, so a
// frame that comes whole (every frame the application sends) costs no
// more than before. An operation_aborted error code means the deadline
// passed, also for a peer that trickles its bytes without ever pausing.
// The socket is in non-blocking mode (serve).
asio::awaitable<std::size_t> read_body_part(Socket& sock, asio::steady_timer& timer, Clock::time_point deadline,
                                            asio::mutable_buffer into, std::error_code& ec) {
  if (Clock::now() >= deadline) {
    ec = asio::error::operation_aborted;
    co_return 0;
  }
  const std::size_t ready = sock.read_some(into, ec);
  if (ec != asio::error::would_block && ec != asio::error::try_again) co_return ready;
  ec.clear();
  timer.expires_at(deadline);
  auto read = sock.async_read_some(into, asio::experimental::as_tuple(asio::use_awaitable));
  auto wait = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  auto first = co_await (std::move(read) || std::move(wait));
  if (first.index() == 1) {
    ec = asio::error::operation_aborted;
    co_return 0;
  }
  auto [read_ec, got] = std::get<0>(first);
  ec = read_ec;
  co_return got;
}

asio::awaitable<ReadFrame> read_frame(Socket& sock, FrameBudget& budget, asio::steady_timer& timer,
                                      std::chrono::milliseconds body_timeout) {
  std::array<unsigned char, frame::kHeaderLen> header{};
  std::error_code ec;
  co_await asio::async_read(sock, asio::buffer(header),
                            asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::eof) co_return ReadFrame{};  // between frames or inside the prefix
  if (ec) co_return ReadFrame{{}, IpcError::io(ec.message())};

  const std::uint32_t n = frame::read_length(header.data());
  if (!frame::length_ok(n)) co_return ReadFrame{{}, IpcError::io(error::invalid_frame_size(n))};

  // The whole body must be there within body_timeout of its length: a peer
  // that announces a large frame and stalls would otherwise keep its share
  // of the budget, and with it other peers' large frames out, for ever.
  const Clock::time_point deadline = Clock::now() + body_timeout;
  std::string body;
  BudgetCharge charge(budget);
  while (body.size() < n) {
    const std::size_t have = body.size();
    const std::size_t want = std::min<std::size_t>(n - have, kReadChunk);
    if (body.capacity() < have + want) {
      // Doubling keeps the copies few; never past the announced length.
      const std::size_t grown = std::min<std::size_t>(n, std::max(have + want, 2 * body.capacity()));
      if (!charge.cover(grown)) {
        co_return ReadFrame{{}, IpcError::io("busy: " + std::to_string(budget.limit() >> 20) +
                                             " MiB of incoming frames are being read; refusing a frame of " +
                                             std::to_string(n) + " bytes")};
      }
      body.reserve(grown);
    }
    body.resize(have + want);
    const std::size_t got =
        co_await read_body_part(sock, timer, deadline, asio::buffer(body.data() + have, want), ec);
    body.resize(have + got);
    if (ec == asio::error::operation_aborted) {
      co_return ReadFrame{{}, IpcError::io("frame body not received within " + seconds_text(body_timeout) +
                                           ": " + std::to_string(body.size()) + " of " + std::to_string(n) +
                                           " bytes arrived")};
    }
    if (ec == asio::error::eof) {
      co_return ReadFrame{{}, IpcError::io("stream ended inside a frame after " +
                                           std::to_string(body.size()) + " of " +
                                           std::to_string(n) + " body bytes")};
    }
    if (ec) co_return ReadFrame{{}, IpcError::io(ec.message())};
  }

  auto env = frame::decode_strict(body);
  if (!env) co_return ReadFrame{{}, frame::to_ipc_error(env.error())};
  co_return ReadFrame{std::move(*env), {}};
}

asio::awaitable<std::optional<IpcError>> write_envelope(Socket& sock, const pb::Envelope& env) {
  std::string buf;
  if (auto r = frame::append_frame(buf, env); !r) co_return r.error();
  std::error_code ec;
  co_await asio::async_write(sock, asio::buffer(buf),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return IpcError::io(ec.message());
  co_return std::nullopt;
}

asio::awaitable<std::optional<IpcError>> write_event(Socket& sock, const pb::Event& event) {
  pb::Envelope env;
  *env.mutable_event() = event;
  co_return co_await write_envelope(sock, env);
}

// The live status a new subscriber starts from. It goes out as the answer
// to get_current_status, not as an event: an event needs a sequence number,
// and one made up for a single subscriber (or broadcast to every other one)
// would make `since_seq` name something the backlog never held. A response
// leaves the numbering alone, and every client already reads it as the
// current status.
asio::awaitable<std::optional<IpcError>> write_status(Socket& sock, std::uint64_t request_id,
                                                      const pb::Status& status) {
  pb::Envelope env;
  env.mutable_response()->set_id(request_id);
  *env.mutable_response()->mutable_status() = status;
  co_return co_await write_envelope(sock, env);
}

// Subscription mode. Only the Ack's failure is reported; afterwards a peer
// that went away simply ends the stream.
asio::awaitable<std::optional<IpcError>> stream_events(Socket& sock, Handler& handler,
                                                       std::uint64_t request_id,
                                                       std::uint64_t since_seq, const LogFn& log) {
  pb::Envelope ack;
  ack.mutable_response()->set_id(request_id);
  ack.mutable_response()->mutable_ack()->set_ok(true);
  if (auto e = co_await write_envelope(sock, ack)) co_return e;

  // The receiver exists before the backlog is read, so nothing broadcast in
  // between is missed; the seq filter below drops what the replay sent.
  Subscribed sub = co_await handler.subscribe();
  std::unique_ptr<EventReceiver>& receiver = sub.receiver;
  // The status stands where it was taken: after the replayed events up to
  // the receiver's position and before every later one, so a client never
  // sees an older status after it.
  bool status_due = sub.status.has_value();
  std::uint64_t last_replayed = 0;
  if (since_seq != 0) {
    for (const pb::Event& event : co_await handler.events_since(since_seq)) {
      if (status_due && event.seq() > sub.position) {
        status_due = false;
        if (co_await write_status(sock, request_id, *sub.status)) co_return std::nullopt;
      }
      if (co_await write_event(sock, event)) co_return std::nullopt;
      last_replayed = event.seq();
    }
  }
  if (status_due) {
    if (co_await write_status(sock, request_id, *sub.status)) co_return std::nullopt;
  }
  if (!receiver) co_return std::nullopt;

  for (;;) {
    Received got = co_await receiver->recv();
    switch (got.kind) {
      case Received::Kind::kClosed:
        co_return std::nullopt;
      case Received::Kind::kLagged:
        log("[zr-ipc] subscriber lagged by " + std::to_string(got.lost) + " events");
        break;
      case Received::Kind::kEvent:
        if (!got.event || got.event->seq() <= last_replayed) break;
        if (co_await write_event(sock, *got.event)) co_return std::nullopt;
        break;
    }
  }
}

asio::awaitable<std::optional<IpcError>> serve(Socket& sock, Handler& handler, const LogFn& log,
                                               FrameBudget& budget, std::chrono::milliseconds body_timeout) {
  asio::steady_timer timer(sock.get_executor());
  // Only for the reads of what has already arrived (read_body_part); the
  // asynchronous operations wait as they always do.
  std::error_code ignored;
  sock.non_blocking(true, ignored);
  for (;;) {
    ReadFrame in = co_await read_frame(sock, budget, timer, body_timeout);
    if (in.error) co_return in.error;
    if (!in.envelope) co_return std::nullopt;
    if (!in.envelope->has_request()) continue;  // responses, events, no payload

    pb::Request& request = *in.envelope->mutable_request();
    if (request.has_subscribe()) {
      co_return co_await stream_events(sock, handler, request.id(),
                                       request.subscribe().since_seq(), log);
    }
    pb::Envelope out;
    *out.mutable_response() = co_await handler.handle(std::move(request));
    if (auto e = co_await write_envelope(sock, out)) co_return e;
  }
}

}  // namespace

asio::awaitable<void> handle_connection(Socket socket, std::shared_ptr<Handler> handler, LogFn log,
                                        FrameBudget& budget, std::chrono::milliseconds body_timeout) {
  std::optional<IpcError> failure;
  // One connection's fault, whatever it is, must never reach the runtime.
  try {
    failure = co_await serve(socket, *handler, log, budget, body_timeout);
  } catch (const std::system_error& e) {
    if (e.code() != asio::error::operation_aborted) failure = IpcError::io(e.what());
  } catch (const std::exception& e) {
    failure = IpcError::server(e.what());
  } catch (...) {
    failure = IpcError::server("unknown exception");
  }
  if (failure) {
    try {
      log("[zr-ipc] connection error: " + failure->text());
    } catch (...) {
    }
  }
  std::error_code ignored;
  socket.shutdown(Socket::shutdown_both, ignored);
  socket.close(ignored);
}

void spawn_connection(Socket socket, std::shared_ptr<Handler> handler, LogFn log, FrameBudget& budget,
                      std::chrono::milliseconds body_timeout) {
  auto ex = socket.get_executor();
  asio::co_spawn(ex, handle_connection(std::move(socket), std::move(handler), std::move(log), budget, body_timeout),
                 [](std::exception_ptr) {});
}

}  // namespace zr::server
