/*
 * Diverts the runtime's log messages into a slot per thread, through one handler installed once
 * for the process, so that parses on different threads do not mix up their reasons.
 */
#include "frame/quiet_log.h"

#include <google/protobuf/stubs/logging.h>

#include <mutex>

#include "frame/frame.h"

namespace zr::frame {
namespace {

thread_local std::string last_log;

void keep_quietly(google::protobuf::LogLevel level, const char* /*file*/,
                  int /*line*/, const std::string& message) {
  // A later message replaces an earlier one; lower levels are dropped.
  if (level >= google::protobuf::LOGLEVEL_WARNING) last_log = message;
}

}  // namespace

void install_quiet_log_handler() {
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::SetLogHandler(&keep_quietly); });
}

namespace detail {

void clear_last_log() { last_log.clear(); }

std::string take_last_log() {
  std::string out;
  // Swapping empties the slot, so a reason is handed out once.
  out.swap(last_log);
  // The runtime ends some messages with a blank.
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

}  // namespace detail
}  // namespace zr::frame
