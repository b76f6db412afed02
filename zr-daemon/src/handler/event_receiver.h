// A socket connection's receiver of the engine's event broadcast: an engine
// subscription whose wake-ups resume an Asio task.
#pragma once

#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "engine/event_log.h"
#include "server/handler.h"

namespace zr::handler {

// Yields the events `subscription` reads, in order, a lag notice when it
// fell more than 512 events behind, and Closed once the log is closed and
// drained. recv() resumes on `ex` and never touches the engine's lock.
// `amend`, when set, is given the status of each status-changed event (on a
// copy; the log's event stays as it is).
std::unique_ptr<server::EventReceiver> make_event_receiver(
    std::unique_ptr<engine::Subscription> subscription, asio::any_io_executor ex,
    std::function<void(korvanelle::v1::Status&)> amend = {});

// A receiver positioned after the newest event already in `log`.
std::unique_ptr<server::EventReceiver> make_event_receiver(engine::EventLog& log, asio::any_io_executor ex);

}  // namespace zr::handler
