// zr-client: a small protocol client for tests. It speaks the service's
// socket protocol (length-prefixed Envelope frames) and prints answers in
// protobuf text format. Not installed; not part of the product. Its
// commands and options: kUsage below, or zr-client --help.
#include <arpa/inet.h>
#include <google/protobuf/text_format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "tool_usage.h"
#include "util/support_dir.h"

namespace {

namespace pb = korvanelle::v1;

// Values of the options before the command, with the defaults the usage text promises. The three
// version numbers go into the handshake unchecked, so a test can send a mismatched set. `id` goes
// on the ordinary request; the handshake uses 0 and subscribe uses 1.
struct Options {
  std::string socket_path;
  bool handshake = true;
  uint32_t major = 1, minor = 1, min = 1;
  uint64_t id = 7;
  int timeout_ms = 5000;
  bool time = false;
};

constexpr const char kUsage[] =
    "usage: zr-client [options] COMMAND [args]\n"
    "\n"
    "Options (before the command):\n"
    "  --socket PATH        socket path (default: the service's own, zr.sock in\n"
    "                       $XDG_RUNTIME_DIR/Korvanelle or ~/.local/share/Korvanelle)\n"
    "  --no-handshake       send the request without a handshake first\n"
    "  --major N --minor N --min N   versions of the handshake (default 1 1 1)\n"
    "  --id N               request id (default 7; subscribe uses 1)\n"
    "  --timeout-ms N       receive time-out (default 5000)\n"
    "  --time               print to stderr the milliseconds from connecting to\n"
    "                       the answer read (what a panel waits, without this\n"
    "                       program's own start)\n"
    "\n"
    "Commands:\n"
    "  handshake                       only the handshake; prints its answer\n"
    "  status | settings | pause | resume | clear\n"
    "  update-settings [PATCH]         PATCH: a ConfigPatch in text format;\n"
    "                                  without it the request has no patch\n"
    "  backlog [--since N]\n"
    "  subscribe [--since N] [--count K]   prints the Ack, then K events (each\n"
    "                                  on one line), or events until killed\n"
    "  recent [--window MS] [--points N]\n"
    "  server-target [--label L] [--host H] [--port P] | server-target --none\n"
    "  network-context [CONTEXT]       CONTEXT: a NetworkContext in text format;\n"
    "                                  without it the context is cleared\n"
    "  incidents [--window MS] | incident ID\n"
    "  sessions [--hours N] | session ID\n"
    "  report [--hours N]\n"
    "  realtime [ACTIVITY]             ACTIVITY: a RealtimeSessionActivity in text\n"
    "                                  format; without it the request has none\n"
    "  mark-lag [--note TEXT]          the note defaults to \"Felt lag\"\n"
    "  export                          the diagnostics archive (export_result\n"
    "                                  holds its path)\n"
    "  raw HEX [HEX...] [--gap-ms N]   sends the bytes as given (each argument a\n"
    "                                  chunk, N ms apart), then prints every\n"
    "                                  frame read back until the peer closes or\n"
    "                                  the time-out passes\n"
    "\n"
    "Exit status: 0 on an answer without error, 1 on an error answer, 2 on a\n"
    "usage, connection or protocol failure.\n";

// Ends the program with status 2, which keeps a failure to talk apart from an error answer (1). As
// it does not return, callers use their results after a failed check without another branch.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "zr-client: %s\n", what.c_str());
  std::exit(2);
}

// Single-line mode gives one line per message, so a reader of a piped stream can take each newline
// as the end of a message; the several-line form is for a single answer.
std::string text_of(const google::protobuf::Message& m, bool single_line) {
  std::string out;
  google::protobuf::TextFormat::Printer p;
  p.SetSingleLineMode(single_line);
  p.PrintToString(m, &out);
  return out;
}

// Returns a connected stream socket or exits. Nothing closes the descriptor: each command runs on
// one connection that lasts until the process ends.
int connect_to(const Options& o) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equality is refused too, to keep room for the terminating zero that the zeroed `addr`
  // supplies. With Linux's 108-byte sun_path, the longest path accepted is 107 bytes.
  if (o.socket_path.size() >= sizeof addr.sun_path) fail("socket path too long");
  std::memcpy(addr.sun_path, o.socket_path.data(), o.socket_path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    fail("connect " + o.socket_path + ": " + std::strerror(errno));
  // tv_usec has to stay below one million, hence the split: 1500 ms becomes 1 s and 500000 us. The
  // limit holds for each recv, not for a whole frame or answer, and 0 makes recv wait without
  // limit.
  timeval tv{o.timeout_ms / 1000, (o.timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// send may take just part of the bytes, so the loop goes on from `off`. MSG_NOSIGNAL turns a
// closed peer into an EPIPE error; otherwise SIGPIPE would kill the program before it could print
// why and exit 2.
void write_all(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(std::string("write: ") + std::strerror(errno));
    off += static_cast<size_t>(n);
  }
}

// Reads exactly n bytes. Returns false at a clean end of stream before any
// byte; fails on a time-out or an end inside the bytes.
bool read_exact(int fd, char* buf, size_t n, bool eof_ok) {
  size_t off = 0;
  while (off < n) {
    ssize_t r = ::recv(fd, buf + off, n - off, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) fail("timed out waiting for the service");
      fail(std::string("read: ") + std::strerror(errno));
    }
    if (r == 0) {
      // A close is clean only between frames. The header read passes eof_ok; the body read does
      // not, because once a length was announced even a close before the first body byte cuts a
      // frame short.
      if (off == 0 && eof_ok) return false;
      fail("the service closed inside a frame");
    }
    off += static_cast<size_t>(r);
  }
  return true;
}

// One envelope, or nothing at a clean end of stream.
std::optional<pb::Envelope> read_envelope(int fd) {
  unsigned char hdr[zr::frame::kHeaderLen];
  if (!read_exact(fd, reinterpret_cast<char*>(hdr), sizeof hdr, true)) return std::nullopt;
  uint32_t n = zr::frame::read_length(hdr);
  // The length comes from the peer, so it is checked before a buffer of that size is allocated.
  if (!zr::frame::length_ok(n)) fail("the service announced a frame of " + std::to_string(n) + " bytes");
  std::string body(n, '\0');
  // The result needs no check: with eof_ok false the call either fills the body or exits. For n =
  // 0 it returns at once without reading.
  read_exact(fd, body.data(), n, false);
  auto env = zr::frame::decode_lenient(body);
  if (!env.ok()) fail("undecodable frame: " + env.error().detail);
  return std::move(env).value();
}

void send_request(int fd, const pb::Request& req) {
  pb::Envelope env;
  *env.mutable_request() = req;
  auto bytes = zr::frame::encode_frame(env);
  if (!bytes.ok()) fail(bytes.error().text());
  write_all(fd, bytes.value());
}

// Returns the next response and drops envelopes that carry none, such as events. Ids are not
// compared, so the pairing rests on order: send one request, then read its answer before sending
// the next.
pb::Response read_response(int fd) {
  for (;;) {
    auto env = read_envelope(fd);
    if (!env) fail("the service closed the connection");
    if (env->has_response()) return env->response();
  }
}

// The returned value is the program's exit status: an error answer is still printed on standard
// output, but gives 1.
int print_response(const pb::Response& r) {
  std::fputs(text_of(r, false).c_str(), stdout);
  std::fflush(stdout);
  return r.has_error() ? 1 : 0;
}

// Must come first on a connection, before the command's request. With `print` it shows the answer
// and exits, so it does not return; without it, it returns only when the handshake was accepted,
// and a refusal is printed and ends the program with 1 before the real request is sent.
void do_handshake(int fd, const Options& o, bool print) {
  pb::Request req;
  req.set_id(0);
  auto* h = req.mutable_handshake();
  h->set_protocol_major(o.major);
  h->set_protocol_minor(o.minor);
  h->set_minimum_compatible_minor(o.min);
  h->set_client_version("zr-client");
  for (auto c : {pb::PROTOCOL_CAPABILITY_EVENT_BACKFILL, pb::PROTOCOL_CAPABILITY_STRUCTURED_ERRORS,
                 pb::PROTOCOL_CAPABILITY_TYPED_CONFIG})
    h->add_capabilities(c);
  send_request(fd, req);
  auto r = read_response(fd);
  if (print) std::exit(print_response(r));
  if (r.has_error()) {
    print_response(r);
    std::exit(1);
  }
}

// `what` names the argument in the error message. In main this runs while the request is being
// built, so malformed text exits with 2 before any connection is made.
template <typename M>
M parse_text(const std::string& text, const char* what) {
  M m;
  if (!google::protobuf::TextFormat::ParseFromString(text, &m)) fail(std::string("cannot parse ") + what);
  return m;
}

// Flags of a command: "--name value" pairs after the command word.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> flags;
  // Names include their dashes. The first match wins: "--since 3 --since 9" gives 3.
  std::optional<std::string> get(const std::string& name) const {
    for (auto& [k, v] : flags)
      if (k == name) return v;
    return std::nullopt;
  }
  uint64_t num(const std::string& name, uint64_t dflt) const {
    auto v = get(name);
    return v ? std::stoull(*v) : dflt;
  }
};

// Splits the words after the command. A flag listed in `bool_flags` stands alone and is stored as
// "1"; another flag takes the next word as its value, even if that starts with dashes. Names are
// not checked against the command.
Args parse_args(int argc, char** argv, int from, const std::vector<std::string>& bool_flags) {
  Args a;
  for (int i = from; i < argc; ++i) {
    std::string s = argv[i];
    // Only a double dash marks a flag here, so a word such as "-5" is positional.
    if (s.rfind("--", 0) == 0) {
      bool is_bool = false;
      for (auto& b : bool_flags) is_bool |= (b == s);
      if (is_bool) {
        a.flags.emplace_back(s, "1");
      } else {
        if (i + 1 >= argc) fail("missing value for " + s);
        a.flags.emplace_back(s, argv[++i]);
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

std::string from_hex(const std::string& hex) {
  std::string clean;
  // Whitespace is dropped before the digits are paired, so a quoted "0a 1f" and "0a1f" both give
  // the two bytes 0x0a 0x1f.
  for (char c : hex)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.size() % 2 != 0) fail("odd number of hex digits");
  std::string out;
  for (size_t i = 0; i < clean.size(); i += 2) out += static_cast<char>(std::stoi(clean.substr(i, 2), nullptr, 16));
  return out;
}

// Sends the bytes with no handshake and no framing added, so the caller supplies the length prefix
// too, right or wrong.
int run_raw(const Options& o, const Args& a) {
  int fd = connect_to(o);
  auto gap = std::chrono::milliseconds(a.num("--gap-ms", 0));
  for (size_t i = 0; i < a.positional.size(); ++i) {
    // The pause falls between chunks, not before the first: three chunks with --gap-ms 50 sleep
    // twice, 100 ms in all. This lets a test deliver one frame in pieces.
    if (i > 0) std::this_thread::sleep_for(gap);
    write_all(fd, from_hex(a.positional[i]));
  }
  // Print whatever comes back. A time-out ends quietly here: silence is an
  // expected answer to many hand-made frames.
  for (;;) {
    // The header is read by hand because read_exact would exit with 2 on a time-out, which here is
    // a normal end with 0. Once a header is complete, a time-out or close inside the body is a
    // failure again.
    unsigned char hdr[zr::frame::kHeaderLen];
    size_t off = 0;
    while (off < sizeof hdr) {
      ssize_t r = ::recv(fd, hdr + off, sizeof hdr - off, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        // "#" starts a comment in protobuf text format, which sets these closing notes apart from
        // the printed frames.
        std::puts(errno == EAGAIN || errno == EWOULDBLOCK ? "# timeout" : "# read error");
        return 0;
      }
      if (r == 0) {
        std::puts("# closed");
        return 0;
      }
      off += static_cast<size_t>(r);
    }
    uint32_t n = zr::frame::read_length(hdr);
    if (!zr::frame::length_ok(n)) fail("bad length " + std::to_string(n));
    std::string body(n, '\0');
    read_exact(fd, body.data(), n, false);
    auto env = zr::frame::decode_lenient(body);
    if (!env.ok()) fail("undecodable frame: " + env.error().detail);
    std::printf("%s\n", text_of(env.value(), true).c_str());
    std::fflush(stdout);
  }
}

int run_subscribe(const Options& o, const Args& a) {
  int fd = connect_to(o);
  if (o.handshake) do_handshake(fd, o, false);
  pb::Request req;
  req.set_id(1);
  req.mutable_subscribe()->set_since_seq(a.num("--since", 0));
  send_request(fd, req);
  auto ack = read_response(fd);
  std::printf("%s\n", text_of(ack, true).c_str());
  // Standard output is fully buffered when piped; without a flush after each line a reader would
  // get events late, in blocks.
  std::fflush(stdout);
  if (ack.has_error()) return 1;
  const uint64_t count = a.num("--count", 0);
  // A count of 0 means no limit. Only events advance `got`: with --count 3, an Ack, one status
  // response and three events print five lines. Waiting for an event is subject to the receive
  // time-out as well.
  for (uint64_t got = 0; count == 0 || got < count;) {
    auto env = read_envelope(fd);
    if (!env) fail("the service closed the event stream");
    if (env->has_response()) {
      // The current status the service sends a new subscriber.
      std::printf("%s\n", text_of(env->response(), true).c_str());
      std::fflush(stdout);
      continue;
    }
    if (!env->has_event()) continue;
    std::printf("%s\n", text_of(env->event(), true).c_str());
    std::fflush(stdout);
    ++got;
  }
  return 0;
}

}  // namespace

// Options are read first, then the command and its own flags; the request is fully built before
// connecting, so usage mistakes show without a service running. Apart from raw, subscribe and
// handshake, the commands share the single exchange at the end.
int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string s = argv[i];
    // Advances the loop's own `i`, so the value is not read again as an option. For "--id 9
    // status" the loop stops with `i` at 3, the command.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value for " + s);
      return argv[++i];
    };
    if (s == "--socket") o.socket_path = next();
    else if (s == "--no-handshake") o.handshake = false;
    else if (s == "--major") o.major = std::stoul(next());
    else if (s == "--minor") o.minor = std::stoul(next());
    else if (s == "--min") o.min = std::stoul(next());
    else if (s == "--id") o.id = std::stoull(next());
    else if (s == "--timeout-ms") o.timeout_ms = std::stoi(next());
    else if (s == "--time") o.time = true;
    else if (s.rfind("-", 0) == 0) tool::refuse("zr-client", kUsage, "unknown option " + s);
    else break;
  }
  if (i >= argc) tool::refuse("zr-client", kUsage, "a COMMAND is needed");
  if (o.socket_path.empty()) o.socket_path = zr::util::socket_path().string();
  const std::string cmd = argv[i];
  const Args a = parse_args(argc, argv, i + 1, {"--none"});

  // These two manage their own connection and output, so --time has no effect on them.
  if (cmd == "raw") return run_raw(o, a);
  if (cmd == "subscribe") return run_subscribe(o, a);

  pb::Request req;
  req.set_id(o.id);
  if (cmd == "handshake") {
    int fd = connect_to(o);
    // Exits inside the call, so the shared exchange below is not reached with an empty request.
    do_handshake(fd, o, true);
  } else if (cmd == "status") {
    // Calling the mutable accessor is enough: it marks the empty message as present, and that
    // tells the service which request this is.
    req.mutable_get_current_status();
  } else if (cmd == "settings") {
    req.mutable_get_settings();
  } else if (cmd == "pause") {
    req.mutable_pause_monitoring();
  } else if (cmd == "resume") {
    req.mutable_resume_monitoring();
  } else if (cmd == "clear") {
    req.mutable_clear_history();
  } else if (cmd == "update-settings") {
    auto* u = req.mutable_update_settings();
    // Without an argument the patch stays absent, which differs on the wire from a patch that is
    // present but empty.
    if (!a.positional.empty()) *u->mutable_patch() = parse_text<pb::ConfigPatch>(a.positional[0], "patch");
  } else if (cmd == "backlog") {
    req.mutable_get_event_backlog()->set_since_seq(a.num("--since", 0));
  } else if (cmd == "recent") {
    auto* r = req.mutable_get_recent_measurements();
    r->set_window_ms(static_cast<uint32_t>(a.num("--window", 0)));
    r->set_max_points(static_cast<uint32_t>(a.num("--points", 0)));
  } else if (cmd == "server-target") {
    auto* s = req.mutable_set_server_target();
    // With --none the target field is left unset. Otherwise it is present even when no flag was
    // given, with empty texts and port 0.
    if (!a.get("--none")) {
      auto* t = s->mutable_target();
      t->set_label(a.get("--label").value_or(""));
      t->set_host(a.get("--host").value_or(""));
      t->set_port(static_cast<uint32_t>(a.num("--port", 0)));
    }
  } else if (cmd == "network-context") {
    auto* n = req.mutable_set_network_context();
    if (!a.positional.empty()) *n->mutable_context() = parse_text<pb::NetworkContext>(a.positional[0], "context");
  } else if (cmd == "incidents") {
    req.mutable_get_incidents()->set_window_ms(static_cast<uint32_t>(a.num("--window", 0)));
  } else if (cmd == "incident") {
    req.mutable_get_incident()->set_id(a.positional.empty() ? "" : a.positional[0]);
  } else if (cmd == "sessions") {
    req.mutable_get_sessions()->set_window_hours(static_cast<uint32_t>(a.num("--hours", 0)));
  } else if (cmd == "session") {
    req.mutable_get_session()->set_id(a.positional.empty() ? "" : a.positional[0]);
  } else if (cmd == "report") {
    req.mutable_get_report()->set_window_hours(static_cast<uint32_t>(a.num("--hours", 0)));
  } else if (cmd == "realtime") {
    auto* r = req.mutable_set_realtime_session();
    if (!a.positional.empty())
      *r->mutable_activity() = parse_text<pb::RealtimeSessionActivity>(a.positional[0], "activity");
  } else if (cmd == "mark-lag") {
    // The default applies when the flag is missing; --note "" sends an empty note.
    req.mutable_mark_lag()->set_note(a.get("--note").value_or("Felt lag"));
  } else if (cmd == "export") {
    req.mutable_export_diagnostics();
  } else {
    tool::refuse("zr-client", kUsage, "unknown command " + cmd);
  }
  // Started after the request is built and before connecting, so the figure covers connection,
  // handshake and answer. It goes to standard error to leave the answer alone on standard output.
  const auto started = std::chrono::steady_clock::now();
  int fd = connect_to(o);
  if (o.handshake) do_handshake(fd, o, false);
  send_request(fd, req);
  auto answer = read_response(fd);
  if (o.time) {
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr, "zr-client: answered in %.1f ms\n", took.count());
  }
  return print_response(answer);
}
