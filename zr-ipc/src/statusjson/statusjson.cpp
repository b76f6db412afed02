/*
 * Turns one Status message into a compact JSON object without a JSON library. status_document
 * calls the Writer once per key, and the order of those calls is the order in the document.
 * Strings pass through json_escape and floats through fixed, while integers and booleans are
 * written directly; the enumeration helpers map numbers to fixed names. The Writer appends to a
 * single string, which finish closes and moves out.
 */
#include "statusjson/statusjson.h"

#include <charconv>
#include <cmath>

#include "korvanelle/v1/korvanelle.pb.h"
#include "util/utf8.h"

namespace zr::statusjson {
namespace {

namespace pb = korvanelle::v1;

// Length of the UTF-8 sequence a lead byte announces; 1 for anything else.
size_t sequence_length(unsigned char lead) {
  // Only a guess from the lead byte: a stray continuation byte such as 0x80 gets 1 and 0xFF gets
  // 4. json_escape validates the resulting slice, so neither is copied through.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// This and the helpers below take an int, so a number the schema has no name for reaches the
// default branch.
const char* connection_state(int v) {
  switch (v) {
    case pb::CONNECTION_STATE_HEALTHY: return "HEALTHY";
    case pb::CONNECTION_STATE_DEGRADED: return "DEGRADED";
    case pb::CONNECTION_STATE_INCIDENT: return "INCIDENT";
    default: return "UNKNOWN";
  }
}

const char* net_state(int v) {
  switch (v) {
    case pb::NETWORK_STATE_KIND_HEALTHY: return "HEALTHY";
    case pb::NETWORK_STATE_KIND_UNSTABLE: return "UNSTABLE";
    case pb::NETWORK_STATE_KIND_DOWN: return "DOWN";
    case pb::NETWORK_STATE_KIND_RECOVERING: return "RECOVERING";
    default: return "UNKNOWN";
  }
}

const char* culprit(int v) {
  switch (v) {
    case pb::CULPRIT_LOCAL: return "LOCAL";
    // The name in the document differs from the enumerator here; readers of the document depend on
    // the written one.
    case pb::CULPRIT_SERVER: return "LEGACY_OUTSIDE";
    case pb::CULPRIT_ISP_OR_UPSTREAM: return "ISP_OR_UPSTREAM";
    case pb::CULPRIT_REMOTE_SERVICE: return "REMOTE_SERVICE";
    case pb::CULPRIT_DNS_RESOLVER: return "DNS_RESOLVER";
    case pb::CULPRIT_INCONCLUSIVE: return "INCONCLUSIVE";
    default: return "UNKNOWN";
  }
}

const char* probe_state(int v) {
  switch (v) {
    case pb::ENDPOINT_PROBE_STATE_VALIDATING: return "VALIDATING";
    case pb::ENDPOINT_PROBE_STATE_REACHABLE: return "REACHABLE";
    case pb::ENDPOINT_PROBE_STATE_UNAVAILABLE: return "UNAVAILABLE";
    default: return "UNSPECIFIED";
  }
}

// Appends "key": with the separating comma for every key but the first.
class Writer {
 public:
  // The opening brace must be the first character, because key() tells the first key by the length
  // of the buffer.
  Writer() { out_.reserve(640); out_ += '{'; }

  void str(const char* key, std::string_view value) {
    this->key(key);
    out_ += '"';
    out_ += json_escape(value);
    out_ += '"';
  }
  // The value goes in unquoted and unescaped, so it must already be a complete JSON value, such as
  // the result of fixed or "null".
  void raw(const char* key, std::string_view value) {
    this->key(key);
    out_ += value;
  }
  void uint(const char* key, uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion always fits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    raw(key, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  void boolean(const char* key, bool value) { raw(key, value ? "true" : "false"); }

  // Callable only on an rvalue, since it gives the buffer away and the writer is spent afterwards.
  std::string finish() && {
    out_ += '}';
    return std::move(out_);
  }

 private:
  void key(const char* k) {
    // A length of 1 means only the brace is there, so no comma is due yet.
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += k;
    out_ += "\":";
  }
  std::string out_;
};

}  // namespace

std::string json_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t len = sequence_length(c);
      // The length test comes first because substr would silently shorten a sequence cut off by
      // the end of the text.
      if (i + len <= text.size() && util::is_valid_utf8(text.substr(i, len))) {
        out.append(text, i, len);
        i += len;
      } else {
        // Only one byte is skipped, so a valid character right after a bad byte is still found.
        // The cut-off pair E2 82 therefore gives two replacement characters.
        out += "\xEF\xBF\xBD";
        ++i;
      }
      continue;
    }
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

std::string fixed(float value, int decimals) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char buf[64];  // the largest float has 39 integer digits
  // Rounds the exact binary value, ties to even: 0.25 with one decimal gives "0.2". With 39
  // digits, a sign and the point, 23 decimals still fit in the buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, static_cast<size_t>(r.ptr - buf));
}

std::string status_document(const pb::Status& s) {
  // Presence of the sub-messages is kept apart from their values, because a missing latency must
  // read null rather than 0.
  const bool m = s.has_metrics();
  const bool sm = s.has_server_metrics();
  const bool v = s.has_verdict();
  Writer w;
  w.str("state", connection_state(s.state()));
  w.str("net_state", net_state(s.net_state()));
  w.uint("health", s.health());
  // Null both when the metrics are missing and when they are there without a latency. Jitter and
  // loss have no such distinction and fall back to 0.0.
  w.raw("latency_ms",
        m && s.metrics().has_latency_ms() ? fixed(s.metrics().latency_ms(), 1) : "null");
  w.raw("jitter_ms", fixed(m ? s.metrics().jitter_ms() : 0.0f, 1));
  w.raw("loss_pct", fixed(m ? s.metrics().loss_pct() : 0.0f, 1));
  w.uint("current_loss_run", s.current_loss_run());
  w.raw("ewma_loss", fixed(s.ewma_loss(), 4));
  w.uint("internet_controls_up", s.internet_controls_up());
  w.uint("internet_controls_total", s.internet_controls_total());
  w.uint("uptime_ms", s.uptime_ms());
  w.boolean("monitoring_paused", s.monitoring_paused());
  // Without a verdict the key stays, with an empty text, and the culprit below reads UNKNOWN, so
  // the set of keys never varies.
  w.str("verdict", v ? s.verdict().text() : std::string());
  w.str("culprit", v ? culprit(s.verdict().culprit()) : "UNKNOWN");
  w.raw("confidence", fixed(s.confidence(), 2));
  w.boolean("incident_active", s.incident_active());
  w.boolean("server_present", s.server_present());
  w.str("server_label", s.server_label());
  w.str("server_probe_state", probe_state(s.server_probe_state()));
  w.str("server_state", connection_state(s.server_state()));
  w.raw("server_latency_ms", sm && s.server_metrics().has_latency_ms()
                                 ? fixed(s.server_metrics().latency_ms(), 1)
                                 : "null");
  w.raw("server_jitter_ms", fixed(sm ? s.server_metrics().jitter_ms() : 0.0f, 1));
  w.raw("server_loss_pct", fixed(sm ? s.server_metrics().loss_pct() : 0.0f, 1));
  w.str("engine_version", s.daemon_version());
  return std::move(w).finish();
}

}  // namespace zr::statusjson
