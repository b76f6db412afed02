/*
 * Collects Qt's messages through a handler that the constructor installs and the destructor takes
 * out. Qt accepts only a plain function there, so the handler finds its object through g_guard.
 * Ordinary messages queue in held_ until the destructor replays them. A fatal one ends the process
 * instead, and the queue then serves noDisplayLine as the place to look for the real cause.
 */
#include "main/shellapp/display_guard.h"

#include <unistd.h>

#include <QString>

#include <cstdio>

namespace app::shellapp {

namespace {

DisplayGuard* g_guard = nullptr;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

DisplayGuard::DisplayGuard(std::string program) : program_(std::move(program)) {
  g_guard = this;
  previous_ = qInstallMessageHandler(&DisplayGuard::handle);
}

DisplayGuard::~DisplayGuard() {
  qInstallMessageHandler(previous_);
  g_guard = nullptr;
  // The earlier handler is back by now, so the replay reaches it and cannot grow held_ during the
  // loop.
  for (const Held& h : held_) {
    const QByteArray category = QByteArray::fromStdString(h.category);
    QMessageLogContext context(nullptr, 0, nullptr,
                               category.isEmpty() ? nullptr : category.constData());
    qt_message_output(h.type, context, h.message);
  }
}

std::string DisplayGuard::noDisplayLine(const std::string& program,
                                        const std::vector<std::string>& held,
                                        const std::string& fatal) {
  // The first held message that mentions a display wins: "could not connect to display :97" is
  // chosen over a plugin error queued after it.
  for (const std::string& m : held) {
    if (m.find("display") != std::string::npos) return program + ": no display: " + firstLine(m);
  }
  // Qt's own fatal text is about reinstalling, which would not help.
  if (fatal.find("platform plugin") != std::string::npos) {
    return program +
           ": no display: Qt could not open its display platform (QT_DEBUG_PLUGINS=1 says why)";
  }
  return program + ": no display: " + firstLine(fatal);
}

void DisplayGuard::handle(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
  DisplayGuard* guard = g_guard;
  if (guard == nullptr) return;
  if (type != QtFatalMsg) {
    // The category is copied as text because the context is only good during this call.
    guard->held_.push_back({type, context.category ? context.category : "", message});
    return;
  }
  std::vector<std::string> held;
  for (const Held& h : guard->held_) held.push_back(h.message.toStdString());
  const std::string line = noDisplayLine(guard->program_, held, message.toStdString()) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Qt aborts after a fatal message returns, and nothing of ours has been
  // built that would need a tidy end: the kernel releases the lock.
  ::_exit(1);
}

}  // namespace app::shellapp
