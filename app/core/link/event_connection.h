// The one long-lived connection on which the service streams its events.
// A dedicated thread opens it, handshakes, asks for the current status,
// subscribes for the events after the last one seen, and reads frames until
// the connection fails; then it pauses and starts over, for as long as the
// connection is not stopped. The status answer reaches the decoder like any
// other frame, as a fresh status.
//
// The frames may instead be read on another thread that already waits for
// other things (the application's main thread): then the event thread only
// connects and subscribes, hands the descriptor over and sleeps until that
// reader says the connection is over. An event then wakes one thread, not
// the event thread and then the one it hands each value to.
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

  // Reading elsewhere. Set before start(): every subscribed connection's
  // descriptor, made non-blocking, goes to `handOff` on the event thread;
  // the reader calls readAvailable() whenever it is readable and, once
  // that returns false, stops watching it and calls readingEnded(). The
  // descriptor stays the event thread's: it closes it after readingEnded()
  // or stop(), so stop() is called on the reading thread (or after it
  // stopped watching).
  using ReadHandOff = std::function<void(int fd)>;
  void readElsewhere(ReadHandOff handOff) { handOff_ = std::move(handOff); }

  // On the reading thread: reads what has arrived without waiting and hands
  // every whole frame to the decoder; the reader must watch the descriptor
  // level-triggered (a poll, a socket notifier), as bytes may remain. False when the connection is over
  // (end of stream, an error, a bad length, or stop()). Reads at most about
  // a megabyte a call, so a flood cannot hold the reader; the rest stays
  // readable.
  bool readAvailable(int fd);
  // The reader stopped watching: the connection is closed and, after the
  // pause, made again.
  void readingEnded();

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
  void handOffAndWait(int fd);
  bool takeFrames();
  void handleFrame(std::string_view body);
  bool stopping();
  bool setFileDescriptor(int fd);  // false when stopping (fd not taken)
  void closeSocket();
  void notifyLink(ConnectionLink link);

  const std::string socketPath_;
  const std::shared_ptr<FrameDecoder> decoder_;
  const std::chrono::milliseconds reconnectDelay_;
  const LinkSink onLink_;

  ReadHandOff handOff_;

  std::mutex stopLock_;  // guards fileDescriptor_, stopping_ and readerDone_
  std::condition_variable wake_;
  int fileDescriptor_ = -1;
  bool stopping_ = false;
  bool readerDone_ = false;
  // Bytes read elsewhere and not yet a whole frame; the reader's alone
  // while it watches, the event thread's before it hands over.
  std::string inbox_;

  std::mutex threadLock_;
  pthread_t thread_{};
  bool started_ = false;
  bool joined_ = false;

  std::atomic<uint64_t> lastSeenEventSeq_{0};
  bool loggedUndecodable_ = false;  // whichever thread reads frames
};

}  // namespace app::link
