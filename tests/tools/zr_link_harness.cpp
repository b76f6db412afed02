// zr-link-harness: the application's link to the service without any view,
// for trying it against the real service (inside a lab only: the service
// probes). Starts zr-daemon (found next to this program, as the application
// finds it) through the supervisor, subscribes, and prints one line per
// event, stamped with the wall clock in epoch milliseconds:
//   1718000000123 [link: connected]
//   1718000000125 [ack ok=true]
//   1718000000311 [tick 0.2 ms]
//   1718000004000 [app] daemon exited (status 9) after 4s
// Lines of the supervisor and of the service's standard error are printed
// as they arrive. Commands on standard input, one per line:
//   requests   settings, incidents, sessions and the report, one line each
//   restart    the supervisor's forced restart
//   stop       the supervisor's stop (the link keeps reconnecting)
//   start      the supervisor's start
//   pid        the child's process id (0 when none is held)
//   quit       stop, then report how the child ended, wait 2 s and exit
// End of input counts as quit.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/link/event_connection.h"
#include "core/link/frame_decoder.h"
#include "core/link/transport.h"
#include "core/live/direct_client.h"
#include "core/live/service_requests.h"
#include "core/logs/decimal_text.h"
#include "frame/frame.h"
#include "qt/link/daemon_process.h"
#include "qt/link/main_thread.h"
#include "qt/link/stdin_lines.h"
#include "tool_usage.h"
#include "util/clock.h"

namespace {

using namespace app;

void say(const std::string& line) {
  std::printf("%llu %s\n", static_cast<unsigned long long>(zr::util::epoch_ms()), line.c_str());
  std::fflush(stdout);
}

void sayOnMain(std::string line) {
  qt::postTo(QCoreApplication::instance(), [line = std::move(line)] { say(line); });
}

// Prints the subscription's Ack, then decodes as the application does.
class PrintingDecoder : public link::FrameDecoder {
 public:
  explicit PrintingDecoder(link::ProtoFrameDecoder::Sink sink) : inner_(std::move(sink)) {}
  zr::util::Result<std::optional<uint64_t>> decode(std::string_view body) override {
    auto env = zr::frame::decode_lenient(body);
    if (env.ok() && env->has_response() && env->response().has_ack()) {
      sayOnMain(std::string("[ack ok=") + (env->response().ack().ok() ? "true" : "false") + "]");
    }
    return inner_.decode(body);
  }

 private:
  link::ProtoFrameDecoder inner_;
};

std::string describe(const link::DecodedEvent& e) {
  if (auto* s = std::get_if<link::StatusUpdate>(&e)) {
    return "[status " + std::string(rawText(s->status.state)) + " health " +
           std::to_string(s->status.health) + " uptime " + std::to_string(s->status.uptimeMs) +
           (s->isStale ? " stale" : "") + "]";
  }
  if (auto* m = std::get_if<link::LatencySample>(&e)) {
    return "[tick " + logs::fixedDecimals(m->latencyMs, 1) + " ms]";
  }
  if (auto* l = std::get_if<link::IncidentListUpdate>(&e)) {
    return "[incidents " + std::to_string(l->incidents.size()) + "]";
  }
  if (auto* n = std::get_if<link::NetmonLine>(&e)) return "[netmon " + n->line + "]";
  return "[incident activity]";
}

// How child `pid` ended, waiting at most `limit` for it; the child is left
// for its QProcess to reap (WNOWAIT), so this must run outside the event
// loop.
std::string awaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return "gone before it could be watched";
  auto start = std::chrono::steady_clock::now();
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  std::string out;
  siginfo_t info{};
  if (ready <= 0) {
    out = "still running after " + std::to_string(ms) + " ms";
  } else if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info,
                      WEXITED | WNOWAIT) != 0) {
    out = "ended after " + std::to_string(ms) + " ms (status not readable)";
  } else if (info.si_code == CLD_EXITED) {
    out = "exited with status " + std::to_string(info.si_status) + " after " +
          std::to_string(ms) + " ms";
  } else {
    out = "killed by signal " + std::to_string(info.si_status) + " after " +
          std::to_string(ms) + " ms";
  }
  ::close(fd);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
    "usage: zr-link-harness\n"
    "The application's link to the service without a view (inside a lab only): starts\n"
    "zr-daemon and prints one line per event. Commands on standard input: requests,\n"
    "restart, stop, start, pid, quit.\n";
  tool::answer_help(argc, argv, kUsage);
  if (argc > 1) tool::refuse("zr-link-harness", kUsage, std::string("unknown argument ") + argv[1]);
  QCoreApplication qapp(argc, argv);

  qt::DaemonProcess daemon;
  daemon.onLogLine = [](const std::string& l) { say(l); };
  daemon.onStreamToken = [](const std::string& t) { say("[token " + t + "]"); };
  daemon.start();
  say("[child pid " + std::to_string(daemon.childPid()) + "]");

  const std::string path = link::defaultSocketPath();
  auto decoder = std::make_shared<PrintingDecoder>(
      [](link::DecodedEvent e) { sayOnMain(describe(e)); });
  link::EventConnection events(path, decoder, std::chrono::seconds(2), [](link::ConnectionLink l) {
    sayOnMain("[link: " + std::string(link::linkName(l)) + "]");
  });
  events.start();
  live::DirectClient requests(path);

  auto runRequests = [&] {
    live::fetchConfig(requests, [](std::optional<korvanelle::v1::Config> c) {
      sayOnMain(c ? "[settings interval_ms " + std::to_string(c->monitoring().interval_ms()) +
                        " retention_hours " + std::to_string(c->logs().retention_hours()) + "]"
                  : "[settings: none]");
    });
    live::fetchIncidents(requests, 0, [](std::optional<std::vector<Incident>> v) {
      sayOnMain(v ? "[incidents " + std::to_string(v->size()) + "]" : "[incidents: none]");
    });
    live::fetchSessions(requests, 0, [](std::optional<std::vector<SessionSummary>> v) {
      sayOnMain(v ? "[sessions " + std::to_string(v->size()) + "]" : "[sessions: none]");
    });
    live::fetchReport(requests, 0, [](std::optional<NetworkReport> r) {
      sayOnMain(r ? "[report uptime " + logs::fixedDecimals(r->uptimePct, 1) + "% from " +
                        std::to_string(r->fromTs) + " to " + std::to_string(r->toTs) + "]"
                  : "[report: none]");
    });
  };

  auto quit = [&] {
    pid_t child = static_cast<pid_t>(daemon.childPid());
    daemon.stop();
    say("[quit]");
    if (child > 0) {
      say("[service " + std::to_string(child) + " " +
          awaitExit(child, std::chrono::seconds(5)) + "]");
    }
    // Long enough for any relaunch the supervisor might still make.
    QTimer::singleShot(2000, &qapp, [&] {
      say("[child pid " + std::to_string(daemon.childPid()) + "]");
      qapp.quit();
    });
  };

  bool quitting = false;
  qt::StdinLines input(
      [&](const std::string& cmd) {
        if (cmd == "restart") {
          daemon.restart();
        } else if (cmd == "requests") {
          runRequests();
        } else if (cmd == "stop") {
          daemon.stop();
        } else if (cmd == "start") {
          daemon.start();
        } else if (cmd == "pid") {
          say("[child pid " + std::to_string(daemon.childPid()) + "]");
        } else if (cmd == "quit") {
          quitting = true;
          quit();
        } else if (!cmd.empty()) {
          say("[unknown command " + cmd + "]");
        }
      },
      [&] { return !quitting; });

  int rc = qapp.exec();
  events.stop();
  return rc;
}
