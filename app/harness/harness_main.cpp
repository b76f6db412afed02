// korvanelle-harness: the application's service link without any view, for
// trying it against the real service. Starts zr-daemon (next to this
// program) through the supervisor, subscribes, and prints, each line
// stamped with milliseconds since start: the supervisor's and the
// service's lines, link states, the subscription's Ack and decoded events.
// Commands on standard input, one per line: "restart", "requests", "pid",
// "quit" (also at end of input).
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "frame/frame.h"
#include "link/event_connection.h"
#include "link/frame_decoder.h"
#include "link/requests.h"
#include "link/transport.h"
#include "qtlink/daemon_process.h"
#include "qtlink/main_thread.h"

namespace {

using namespace app;

// Zero point of the stamps: main starts it before the daemon and the link, and say must not run
// earlier, since an unstarted QElapsedTimer gives no meaningful elapsed time.
QElapsedTimer g_clock;

void say(const std::string& line) {
  std::printf("%8lld %s\n", static_cast<long long>(g_clock.elapsed()), line.c_str());
  // Flushed per line because stdout is fully buffered when it goes to a pipe or a file, and a
  // reader there would see the lines late.
  std::fflush(stdout);
}

// Prints the subscription's Ack, then decodes as the application does.
class PrintingDecoder : public link::FrameDecoder {
 public:
  explicit PrintingDecoder(link::ProtoFrameDecoder::Sink sink) : inner_(std::move(sink)) {}
  util::Result<std::optional<uint64_t>> decode(std::string_view body) override {
    // The body is decoded twice. This first pass only looks for an Ack; whatever it finds, even a
    // failure, the same body goes on to inner_, whose result is returned unchanged.
    auto env = frame::decode_lenient(body);
    if (env.ok() && env->has_response() && env->response().has_ack()) {
      std::string text = "[ack ok=" + std::string(env->response().ack().ok() ? "true" : "false") + "]";
      QObject* app = QCoreApplication::instance();
      qt::postTo(app, [text] { say(text); });
    }
    return inner_.decode(body);
  }

 private:
  link::ProtoFrameDecoder inner_;
};

std::string describe(const link::DecodedEvent& e) {
  if (auto* s = std::get_if<link::StatusUpdate>(&e)) {
    return "[status " + std::string(rawText(s->status.state)) + " health " +
           std::to_string(s->status.health) + (s->isStale ? " stale" : "") + "]";
  }
  if (auto* m = std::get_if<link::LatencySample>(&e)) {
    return "[tick " + std::to_string(m->latencyMs) + " ms]";
  }
  if (auto* l = std::get_if<link::IncidentListUpdate>(&e)) {
    return "[incidents " + std::to_string(l->incidents.size()) + "]";
  }
  if (auto* n = std::get_if<link::NetmonLine>(&e)) return "[netmon " + n->line + "]";
  // Catches whatever the checks above did not match, so a kind added to DecodedEvent prints as
  // incident activity until it gets its own branch.
  return "[incident activity]";
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first and so destroyed last of main's locals, because the callbacks below keep its
  // address for posting.
  QCoreApplication qapp(argc, argv);
  g_clock.start();

  qt::DaemonProcess daemon;
  // Both slots are filled before start(), so that the child's first output already has somewhere
  // to go.
  daemon.onLogLine = [](const std::string& l) { say("[service] " + l); };
  daemon.onStreamToken = [](const std::string& t) { say("[token " + t + "]"); };
  daemon.start();
  say("[child pid " + std::to_string(daemon.childPid()) + "]");

  const std::string path = link::defaultSocketPath();
  auto decoder = std::make_shared<PrintingDecoder>([&](link::DecodedEvent e) {
    std::string text = describe(e);
    qt::postTo(&qapp, [text] { say(text); });
  });
  link::EventConnection events(path, decoder, std::chrono::seconds(2), [&](link::ConnectionLink l) {
    std::string text = "[link: " + std::string(link::linkName(l)) + "]";
    qt::postTo(&qapp, [text] { say(text); });
  });
  events.start();
  link::RequestClient requests(path);

  // Each answer is optional, and a missing one prints differently from an empty list: "[incidents:
  // none]" without an answer, "[incidents 0]" when the list came back with nothing in it.
  auto runRequests = [&] {
    requests.fetchConfig([&](std::optional<korvanelle::v1::Config> c) {
      std::string t = c ? "[settings " + c->ShortDebugString() + "]" : "[settings: none]";
      qt::postTo(&qapp, [t] { say(t); });
    });
    requests.fetchIncidents(0, [&](std::optional<std::vector<Incident>> v) {
      std::string t = v ? "[incidents " + std::to_string(v->size()) + "]" : "[incidents: none]";
      qt::postTo(&qapp, [t] { say(t); });
    });
    requests.fetchSessions(0, [&](std::optional<std::vector<SessionSummary>> v) {
      std::string t = v ? "[sessions " + std::to_string(v->size()) + "]" : "[sessions: none]";
      qt::postTo(&qapp, [t] { say(t); });
    });
    requests.fetchReport(0, [&](std::optional<NetworkReport> r) {
      std::string t = r ? "[report uptime " + std::to_string(r->uptimePct) + "%]" : "[report: none]";
      qt::postTo(&qapp, [t] { say(t); });
    });
  };

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      // At end of input the descriptor stays readable, so an enabled notifier would keep firing. A
      // read error is handled the same way.
      input.setEnabled(false);
      // Replaces any unfinished line; the newline lets the loop below run it like a typed command.
      pending = "quit\n";
    } else {
      pending.append(buf, static_cast<size_t>(n));
    }
    size_t nl;
    // One read may bring part of a line or several lines. From "pid\nres" the loop runs "pid" and
    // leaves "res" in pending until "tart\n" completes it.
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string cmd = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (cmd == "restart") {
        daemon.restart();
      } else if (cmd == "requests") {
        runRequests();
      } else if (cmd == "pid") {
        say("[child pid " + std::to_string(daemon.childPid()) + "]");
      } else if (cmd == "quit") {
        daemon.stop();
        say("[quit]");
        QTimer::singleShot(0, &qapp, &QCoreApplication::quit);
      }
    }
  });

  int rc = qapp.exec();
  events.stop();
  return rc;
}
