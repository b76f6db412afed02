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

#include "qtreadiness/down_server.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using Mode = app::qt::testing::DownServer::Mode;
  std::string listen = "127.0.0.1:0", mode = "ok";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--listen") && i + 1 < argc) {
      listen = argv[++i];
    } else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
      mode = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zr-down-server [--listen ADDRESS:PORT] [--mode ok|500|404|reset|stall]\n");
      return 2;
    }
  }
  const auto colon = listen.rfind(':');
  QHostAddress address(QString::fromStdString(listen.substr(0, colon)));
  const int port = colon == std::string::npos ? 0 : std::atoi(listen.c_str() + colon + 1);
  app::qt::testing::DownServer server;
  if (mode == "500") server.setMode(Mode::serverError);
  else if (mode == "404") server.setMode(Mode::notFound);
  else if (mode == "reset") server.setMode(Mode::resetMidBody);
  else if (mode == "stall") server.setMode(Mode::stall);
  else if (mode != "ok") return 2;
  if (address.isNull() || port < 0 || port > 65535 ||
      !server.listen(address, static_cast<quint16>(port))) {
    std::fprintf(stderr, "zr-down-server: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  std::printf("listening %s:%u\n", address.toString().toStdString().c_str(), server.port());
  std::fflush(stdout);
  return app.exec();
}
