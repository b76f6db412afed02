// zr-netmon-watch: runs the application's network-context monitor and
// prints every record it reports, one line each, stamped with milliseconds
// since start:
//       271 report kind=ethernet name="Ethernet" vpn=true rssi=0 noise=0 channel=0 tx=0
// Options:
//   --seconds N     stop after N seconds (default: run until killed)
//   --push SOCKET   also send each record to the service listening on
//                   SOCKET, as the application does (set_network_context),
//                   and print "push ok" or "push failed"
// A test tool: it only reads routes and interface state; nothing is sent
// on the network.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/link/requests.h"
#include "core/live/direct_client.h"
#include "core/live/service_requests.h"
#include "core/netmon/context_message.h"
#include "qt/netmon/network_monitor.h"
#include "tool_usage.h"

namespace {

QElapsedTimer g_clock;

void say(const std::string& line) {
  std::printf("%8lld %s\n", static_cast<long long>(g_clock.elapsed()), line.c_str());
  std::fflush(stdout);
}

std::string describe(const app::netmon::Context& c) {
  char figures[160];
  std::snprintf(figures, sizeof figures, " vpn=%s rssi=%d noise=%d channel=%d tx=%g",
                c.vpn ? "true" : "false", c.rssiDbm, c.noiseDbm, c.channel, c.txRateMbps);
  return "kind=" + std::string(app::netmon::caseName(c.kind)) + " name=\"" + c.name + "\"" +
         figures;
}

constexpr const char kUsage[] =
    "usage: zr-netmon-watch [--seconds N] [--push SOCKET]\n"
    "Prints the network changes the application sees, for N seconds (default: until\n"
    "stopped); with --push, also sends them to the service on SOCKET.\n";

int usage(const char* arg) { tool::refuse("zr-netmon-watch", kUsage, std::string("unknown argument ") + arg); }

}  // namespace

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  int seconds = 0;
  std::string pushSocket;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--push") == 0 && i + 1 < argc) {
      pushSocket = argv[++i];
    } else {
      return usage(argv[i]);
    }
  }
  QCoreApplication qapp(argc, argv);
  g_clock.start();

  std::unique_ptr<app::live::DirectClient> requests;
  if (!pushSocket.empty()) requests = std::make_unique<app::live::DirectClient>(pushSocket);

  app::qt::NetworkMonitor monitor;
  monitor.onChange = [&](const app::netmon::Context& c) {
    say("report " + describe(c));
    if (!requests) return;
    auto message = app::netmon::networkContextMessage(app::netmon::toNetworkContextInfo(c));
    app::live::send(*requests, app::link::command::SetNetworkContext{*message},
                    [](bool ok) { say(ok ? "push ok" : "push failed"); });
  };
  monitor.start();
  if (seconds > 0) QTimer::singleShot(seconds * 1000, &qapp, &QCoreApplication::quit);
  return qapp.exec();
}
