// While the application object is made: Qt that finds no display it can
// open says so in several lines, ending in "Reinstalling the application may
// fix this problem", and aborts. This turns that into one line on standard
// error, "Korvanelle: no display: <Qt's first word on it>", and exit status
// 1. Qt's other messages during that time are held and passed on once the
// application object stands. One guard at a time, on the main thread.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace app::shellapp {

class DisplayGuard {
 public:
  explicit DisplayGuard(std::string program);
  // Passes the held messages on and puts the earlier handler back.
  ~DisplayGuard();

  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

  // The line printed for a fatal message, given the messages held before
  // it (the display's own complaint comes first, the fatal one is generic).
  static std::string noDisplayLine(const std::string& program, const std::vector<std::string>& held,
                                   const std::string& fatal);

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

  struct Held {
    QtMsgType type;
    std::string category;
    QString message;
  };
  std::string program_;
  QtMessageHandler previous_ = nullptr;
  std::vector<Held> held_;
};

}  // namespace app::shellapp
