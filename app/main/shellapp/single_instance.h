// One Korvanelle per user. A second copy would start a second service,
// which would lose the service's lock, exit, and be relaunched for ever.
//
// The first copy holds an exclusive lock on "korvanelle.lock" in the
// runtime folder for its whole life and listens on "korvanelle.sock" there.
// A later copy finds the lock taken, connects, sends "open" (or
// "open-route ROUTE" when launched with --open-route), waits for "ok" (the
// first copy has opened its popover, or the route's window) and exits. The lock is
// released by the kernel when its holder dies however it dies, so a stale
// socket file is simply replaced by the next first copy.
//
// The runtime folder is $XDG_RUNTIME_DIR; without it, /tmp/korvanelle-<uid>,
// which is used only when it is a folder of ours that nobody else may
// write to.
#pragma once

#include <QLocalServer>
#include <QObject>

#include <chrono>
#include <optional>
#include <string>

namespace app::shellapp {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The runtime folder, created when it is the fallback; nothing when no
  // safe folder is found.
  static std::optional<std::string> runtimeFolder();

  explicit SingleInstance(std::string folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock without waiting; true when this is the first copy.
  // Needs no application object.
  bool tryLock();
  // As a later copy: asks the first to open its popover. Retries the
  // connection until `timeout` (the first copy may still be starting);
  // true once the first copy answered. Needs no application object.
  bool forwardOpen(std::chrono::milliseconds timeout) const;
  // The same for `--open-route ROUTE`: the first copy opens the route's
  // window. `route` is the route's text form, one line.
  bool forwardOpenRoute(const std::string& route, std::chrono::milliseconds timeout) const;
  // As the first copy: listens for later copies (replacing a stale socket
  // file); false when the socket cannot be made.
  bool listen();

  std::string lockPath() const { return folder_ + "/korvanelle.lock"; }
  std::string socketPath() const { return folder_ + "/korvanelle.sock"; }

  static constexpr const char* kOpen = "open\n";
  static constexpr const char* kOpenRoute = "open-route ";
  static constexpr const char* kOk = "ok\n";
  // The longest request line taken.
  static constexpr int kMaxLine = 512;

 signals:
  // A later copy was launched.
  void openRequested();
  // A later copy was launched with --open-route; `route` as it was given.
  void openRouteRequested(const QString& route);

 private:
  void serve();
  bool forward(const std::string& request, std::chrono::milliseconds timeout) const;

  std::string folder_;
  int lockFd_ = -1;
  QLocalServer server_;
};

}  // namespace app::shellapp
