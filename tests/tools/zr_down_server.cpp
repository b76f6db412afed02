// zr-down-server: the readiness check's download endpoint for the lab:
// answers "GET /__down?bytes=N" with N zero bytes (the test server of the
// application's readiness tests). Prints "listening ADDRESS:PORT" once
// bound, then runs until killed.
//   zr-down-server --listen 203.0.113.3:8080 [--mode ok|500|404|reset|stall]
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>
#include <cstring>
#include <string>

#include "qt/readiness/down_server.h"
#include "tool_usage.h"

// Turns the command line into a listening address and a response mode, then hands control to Qt's
// event loop, which serves the requests. Arguments are checked before the application object and
// the server are created, and the ready line is printed only after listening has succeeded.
int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: zr-down-server [--listen ADDRESS:PORT] [--mode ok|500|404|reset|stall]\n"
      "Answers GET /__down?bytes=N with N zero bytes, as the readiness check's\n"
      "download endpoint; prints \"listening ADDRESS:PORT\" once bound.\n";
  tool::answer_help(argc, argv, kUsage);
  using Mode = app::qt::testing::DownServer::Mode;
  // Port 0 lets the system pick a free port, so the ready line prints the server's port, not the
  // requested one.
  std::string listen = "127.0.0.1:0", mode = "ok";
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, falls through to the unknown argument branch.
    if (!std::strcmp(argv[i], "--listen") && i + 1 < argc) {
      listen = argv[++i];
    } else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
      mode = argv[++i];
    } else {
      tool::refuse("zr-down-server", kUsage, std::string("unknown argument ") + argv[i]);
    }
  }
  const bool known = mode == "ok" || mode == "500" || mode == "404" || mode == "reset" || mode == "stall";
  if (!known) tool::refuse("zr-down-server", kUsage, "unknown mode " + mode);
  QCoreApplication app(argc, argv);
  const auto colon = listen.rfind(':');
  QHostAddress address(QString::fromStdString(listen.substr(0, colon)));
  const int port = colon == std::string::npos ? 0 : std::atoi(listen.c_str() + colon + 1);
  app::qt::testing::DownServer server;
  if (mode == "500") server.setMode(Mode::serverError);
  else if (mode == "404") server.setMode(Mode::notFound);
  else if (mode == "reset") server.setMode(Mode::resetMidBody);
  else if (mode == "stall") server.setMode(Mode::stall);
  // The range is tested before the cast, which would otherwise wrap 70000 to 4464.
  if (address.isNull() || port < 0 || port > 65535 ||
      !server.listen(address, static_cast<quint16>(port))) {
    std::fprintf(stderr, "zr-down-server: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  std::printf("listening %s:%u\n", address.toString().toStdString().c_str(), server.port());
  // Output to a pipe is buffered, so without the flush a waiting script would not see the line
  // while exec() runs.
  std::fflush(stdout);
  return app.exec();
}
