// The service's request handler, as one connection reaches it: the input is
// what a peer writes on the socket, frames of envelopes one after another,
// read as the connection task reads them (it closes at a bad length, a cut
// body or an envelope that does not decode; it drops envelopes that carry
// no request; a subscribe request ends the requests). Every request goes to
// a real handler over a store with a little history (handler_rig.h), so one
// input can open a session, mark a lag moment, change the settings and then
// read them all back.
//
// Every answer must carry its request's id and the one body its kind is
// answered with, or an error with code 5 (4 for a refused handshake) whose
// text is in both places; and it must fit in a frame the application's
// decoder reads back.
//
// The custom mutator works on the requests, not on their bytes (see
// proto_mutator.h); one mutation in eight is libFuzzer's own on the raw
// bytes, so broken frames and other payloads still come by.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "frame/frame.h"
#include "frame_stream.h"
#include "handler_rig.h"
#include "proto_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

namespace pb = korvanelle::v1;
using zr::fuzz::HandlerRig;
using zr::fuzz::ProtoMutator;

// Enough for a session's whole story, few enough to keep runs quick.
constexpr size_t kMaxFrames = 16;

// The clock of tests/fixtures/history.sql.
constexpr uint64_t kHistoryNow = 1'765'000'000'000;

// What the history and the handler know by name.
const std::vector<std::string>& known_texts() {
  // Grouped by meaning, not one to a line.
  // clang-format off
  static const std::vector<std::string> texts = {
      "session-1764997000000-100", "session-1764999990000-100", "session-1764995000000-100", "session-bad",
      "incident-1764997010000-1", "incident-1764999400000-2", "incident-1764992800000-3", "incident-bad-start",
      "incident-1764950000000-4",
      "com.example.game", "com.example.call", "Example Game", "Felt lag", "high", "medium", "low", "Home", "Cafe",
      "192.0.2.1", "203.0.113.10", "198.51.100.20", "0.0.0.0", "255.255.255.255", "010.1.1.1", "1.1.1.1.",
      "2001:db8::1", "::1", "::", "::ffff:192.0.2.1", "fe80::1%eth0", "[2001:db8::1]",
      "example.com", "game.example", "unreachable.invalid", "localhost",
      "compact", "expanded", "0.1.0", "\xe2\x80\xae" "evil"};
  // clang-format on
  return texts;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz_request_handler: cannot read %s\n", path);
    std::abort();
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

HandlerRig& rig() {
  static HandlerRig* const instance = new HandlerRig(read_file(ZR_HISTORY_SQL), kHistoryNow);
  return *instance;
}

// Standard error as it was at the start: scripts/fuzz has libFuzzer close
// it for the service's own lines, and what this target finds must still be
// read.
int report_fd = STDERR_FILENO;

[[noreturn]] void wrong(const pb::Request& request, const pb::Response& response, const char* why) {
  dprintf(report_fd, "wrong answer: %s\nrequest: %s\nresponse: %.2000s\n", why,
          request.ShortDebugString().c_str(), response.ShortDebugString().c_str());
  std::abort();
}

// The body a successful answer to `request` has.
pb::Response::BodyCase answer_body(const pb::Request& request) {
  using R = pb::Request;
  using A = pb::Response;
  switch (request.body_case()) {
    case R::kGetCurrentStatus:
      return A::kStatus;
    case R::kGetRecentMeasurements:
      return A::kMeasurements;
    case R::kGetIncidents:
      return A::kIncidents;
    case R::kGetIncident:
      return A::kIncident;
    case R::kGetSettings:
    case R::kUpdateSettings:
      return A::kConfig;
    case R::kGetEventBacklog:
      return A::kEvents;
    case R::kExportDiagnostics:
      return A::kExportResult;
    case R::kGetReport:
      return A::kReport;
    case R::kGetSessions:
      return A::kSessions;
    case R::kGetSession:
      return A::kSession;
    case R::kHandshake:
      return A::kHandshake;
    case R::kPauseMonitoring:
    case R::kResumeMonitoring:
    case R::kClearHistory:
    case R::kSetServerTarget:
    case R::kSetNetworkContext:
    case R::kSetRealtimeSession:
    case R::kMarkLag:
      return A::kAck;
    default:
      return A::BODY_NOT_SET;  // answered with an error only
  }
}

void check(const pb::Request& request, const pb::Response& response) {
  if (response.id() != request.id()) wrong(request, response, "another id");
  if (response.body_case() == pb::Response::kErrorDetail) {
    const auto& e = response.error_detail();
    if (!response.has_error() || response.error() != e.message())
      wrong(request, response, "error texts differ");
    if (e.message().empty()) wrong(request, response, "error without text");
    const bool refused_handshake =
        request.body_case() == pb::Request::kHandshake && e.code() == pb::ERROR_CODE_UNSUPPORTED;
    if (e.code() != pb::ERROR_CODE_INTERNAL && !refused_handshake)
      wrong(request, response, "unexpected error code");
    if (e.retryable()) wrong(request, response, "retryable error");
  } else {
    if (response.has_error()) wrong(request, response, "error text beside a result");
    if (response.body_case() != answer_body(request))
      wrong(request, response, "body of another kind");
    if (response.body_case() == pb::Response::kAck && !response.ack().ok())
      wrong(request, response, "ack not ok");
  }
  pb::Envelope env;
  *env.mutable_response() = response;
  auto frame = zr::frame::encode_frame(env);
  if (!frame) wrong(request, response, "does not fit in a frame");
  auto back = zr::frame::decode_lenient(std::string_view(*frame).substr(zr::frame::kHeaderLen));
  if (!back || !back->has_response()) wrong(request, response, "the application cannot read it");
}

void check_backlog(const pb::Request& request, const std::vector<pb::Event>& events) {
  uint64_t last = request.subscribe().since_seq();
  for (const auto& e : events) {
    if (e.seq() <= last) {
      dprintf(report_fd, "backlog out of order after %llu: %llu\n",
              static_cast<unsigned long long>(last), static_cast<unsigned long long>(e.seq()));
      std::abort();
    }
    last = e.seq();
  }
}

std::vector<pb::Envelope> envelopes_of(const uint8_t* data, size_t size) {
  return zr::fuzz::read_frames(std::string_view(reinterpret_cast<const char*>(data), size),
                               kMaxFrames);
}

size_t write_input(const std::vector<pb::Envelope>& envelopes, uint8_t* data, size_t max_size) {
  const std::string out = zr::fuzz::write_frames(envelopes);
  if (out.empty() || out.size() > max_size) return 0;
  std::copy(out.begin(), out.end(), data);
  return out.size();
}

pb::Envelope fresh_request(ProtoMutator& m) {
  pb::Envelope env;
  auto* request = env.mutable_request();
  request->set_id(m.rng()());
  m.pick_oneof(*request, "body");
  return env;
}

}  // namespace

// As in scripts/sanitize: Asio chooses between aligned_alloc and operator
// new by a check that comes out differently in different files, so a block
// one file took from one may be given back by another through the other's
// release; harmless with glibc, whose operator new is malloc.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

// Runs before libFuzzer reads its flags, so before it closes standard
// error; the history is seeded here, where a failure can still be read.
//
// Entropic scheduling is off unless asked for (-entropic=1): it weighs
// every feature an input reaches after each run, and an input here reaches
// the whole service (engine, store, history, messages), so the weighing
// took more time than the requests.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  report_fd = dup(STDERR_FILENO);
  if (report_fd < 0) report_fd = STDERR_FILENO;
  static std::vector<char*> args(*argv, *argv + *argc);
  static char entropic_off[] = "-entropic=0";
  const bool asked = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::string_view(a).rfind("-entropic=", 0) == 0;
  });
  if (!asked) {
    args.insert(args.begin() + 1, entropic_off);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
  }
  rig();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HandlerRig& service = rig();
  service.begin_input();
  for (auto& env : envelopes_of(data, size)) {
    if (!env.has_request()) continue;
    const pb::Request& request = env.request();
    if (request.body_case() == pb::Request::kSubscribe) {
      check_backlog(request, service.subscribe(request.subscribe().since_seq()));
      break;
    }
    check(request, service.ask(request));
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  ProtoMutator m(seed, known_texts());
  if (m.below(8) == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::vector<pb::Envelope> envs = envelopes_of(data, size);
  std::vector<size_t> requests;
  for (size_t i = 0; i < envs.size(); ++i) {
    if (envs[i].has_request()) requests.push_back(i);
  }
  if (requests.empty()) {
    envs.push_back(fresh_request(m));
    requests.push_back(envs.size() - 1);
  }
  const size_t pick = requests[m.below(requests.size())];
  switch (m.below(16)) {
    case 0:
      if (envs.size() < kMaxFrames)
        envs.insert(envs.begin() + static_cast<long>(m.below(envs.size() + 1)), envs[pick]);
      break;
    case 1:
      if (envs.size() < kMaxFrames)
        envs.insert(envs.begin() + static_cast<long>(m.below(envs.size() + 1)), fresh_request(m));
      break;
    case 2:
      if (envs.size() > 1) envs.erase(envs.begin() + static_cast<long>(pick));
      break;
    case 3:
      std::swap(envs[pick], envs[m.below(envs.size())]);
      break;
    case 4:
      m.pick_oneof(*envs[pick].mutable_request(), "body");
      break;
    default:
      m.mutate(*envs[pick].mutable_request());
      break;
  }
  if (size_t n = write_input(envs, data, max_size)) return n;
  return LLVMFuzzerMutate(data, size, max_size);
}

// Splices two inputs' requests: the start of one, the end of the other.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  std::mt19937 rng(seed);
  auto a = envelopes_of(data1, size1);
  auto b = envelopes_of(data2, size2);
  std::vector<pb::Envelope> spliced(
      a.begin(), a.begin() + static_cast<long>(a.empty() ? 0 : rng() % (a.size() + 1)));
  const size_t from = b.empty() ? 0 : rng() % b.size();
  for (size_t i = from; i < b.size() && spliced.size() < kMaxFrames; ++i) spliced.push_back(b[i]);
  return write_input(spliced, out, max_out_size);
}
