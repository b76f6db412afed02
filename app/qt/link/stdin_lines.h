// Standard input as a stream of command lines for the headless harnesses,
// read on the main thread without blocking it. End of input counts as one
// last "quit" line, so a harness fed from a pipe or a file ends by itself.
#pragma once

#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <string>

namespace app::qt {

class StdinLines : public QObject {
 public:
  // `onLine` gets each line without its line feed; it keeps being called
  // for the lines already read as long as `keepGoing` (when set) says so.
  StdinLines(std::function<void(const std::string&)> onLine, std::function<bool()> keepGoing = {},
             QObject* parent = nullptr)
      : QObject(parent),
        onLine_(std::move(onLine)),
        keepGoing_(std::move(keepGoing)),
        notifier_(STDIN_FILENO, QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { readSome(); });
  }

 private:
  void readSome() {
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      notifier_.setEnabled(false);
      pending_ += "\nquit\n";
    } else {
      pending_.append(buf, static_cast<size_t>(n));
    }
    size_t nl;
    while ((!keepGoing_ || keepGoing_()) && (nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      onLine_(line);
    }
  }

  std::function<void(const std::string&)> onLine_;
  std::function<bool()> keepGoing_;
  QSocketNotifier notifier_;
  std::string pending_;
};

}  // namespace app::qt
