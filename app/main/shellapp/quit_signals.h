// SIGTERM and SIGINT (a logout, a kill, Ctrl+C in a terminal) end the
// application the ordinary way, through the event loop, so quitting stops
// the service as it does from the menu. The handler only writes the signal
// number into a pipe; the main thread reads it and calls `onSignal`.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace app::shellapp {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers for SIGTERM and SIGINT; one object at a time.
  explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  // Puts the default handlers back.
  ~QuitSignals() override;

 private:
  void drain();

  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app::shellapp
