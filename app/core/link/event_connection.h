// The one long-lived connection on which the service streams its events.
// A dedicated thread opens it, handshakes, asks for the current status,
// subscribes for the events after the last one seen, and reads frames until
// the connection fails; then it pauses and starts over, for as long as the
// connection is not stopped. The status answer reaches the decoder like any
// other frame, as a fresh status.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/link/frame_decoder.h"

namespace app::link {

enum class ConnectionLink { connected, reconnecting, down };
// "connected", "reconnecting", "down".
std::string_view linkName(ConnectionLink link);

class EventConnection {
 public:
  // Receives every link state on the event thread, in order; the caller
  // hands it on to the main thread. `reconnecting` starts every attempt,
  // `connected` follows the written subscription, `down` ends the thread.
  using LinkSink = std::function<void(ConnectionLink)>;

  // Stack of the event thread; its name fits Linux's 15 characters.
  static constexpr size_t kStackSize = 512 * 1024;
  static constexpr const char* kThreadName = "korvanelle.sock";

  EventConnection(std::string socketPath, std::shared_ptr<FrameDecoder> decoder,
                  std::chrono::milliseconds reconnectDelay, LinkSink onLink = {});
  // Stops and joins: a thread still running at exit would abort the program.
  ~EventConnection();
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;

  // Starts the event thread; later calls do nothing. False when the thread
  // could not be created.
  bool start();
  // Ends the loop (shutting the socket down wakes a blocked read, the pause
  // is cut short) and joins the thread. Idempotent.
  void stop();

  // The sequence number the decoder reported last (the latest, not the
  // largest: a restarted service starts counting again).
  uint64_t lastSeenEventSeq() const { return lastSeenEventSeq_.load(); }

 private:
  static void* threadMain(void* self);
  void runLoop();
  void attempt();
  void readFrames(int fd);
  bool stopping();
  bool setFileDescriptor(int fd);  // false when stopping (fd not taken)
  void closeSocket();
  void notifyLink(ConnectionLink link);

  const std::string socketPath_;
  const std::shared_ptr<FrameDecoder> decoder_;
  const std::chrono::milliseconds reconnectDelay_;
  const LinkSink onLink_;

  std::mutex stopLock_;  // guards fileDescriptor_ and stopping_
  std::condition_variable wake_;
  int fileDescriptor_ = -1;
  bool stopping_ = false;

  std::mutex threadLock_;
  pthread_t thread_{};
  bool started_ = false;
  bool joined_ = false;

  std::atomic<uint64_t> lastSeenEventSeq_{0};
  bool loggedUndecodable_ = false;  // event thread only
};

}  // namespace app::link
