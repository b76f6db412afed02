/*
 * Checks that the encoded comparison and the field-by-field one give the same answer. The first
 * test states expected results for chosen edits around the rounding and minute boundaries. The
 * second takes its cases from the message descriptors, so it follows the schema without a
 * hand-kept list. There the encoding serves as the reference, and display_equal() has to match it
 * for each trial value and in both directions.
 */
#include "engine/status_compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

using korvanelle::v1::Status;

namespace {

// The server metrics are present but empty, so the cases can edit one field against defaults. The
// uptime sits exactly at the start of minute 1.
Status base() {
  Status s;
  s.mutable_metrics()->set_latency_ms(23.0f);
  s.mutable_metrics()->set_jitter_ms(2.0f);
  s.mutable_server_metrics();
  s.mutable_verdict()->set_text("Monitoring controls are healthy.");
  s.set_confidence(0.7f);
  s.set_uptime_ms(60'000);
  return s;
}

using Edit = std::function<void(Status&)>;

}  // namespace

// In each case `before` edits the last published status and `after` edits the next one, both
// starting from base(). An empty edit leaves that side at the base values.
TEST(StatusDiffers, DisplayPrecisionTable) {
  const struct {
    const char* name;
    Edit before, after;
    bool differs;
  } cases[] = {
      {"same minute", [](Status& s) { s.set_uptime_ms(60'000); }, [](Status& s) { s.set_uptime_ms(119'999); }, false},
      {"next minute", [](Status& s) { s.set_uptime_ms(119'999); }, [](Status& s) { s.set_uptime_ms(120'000); }, true},
      {"latency 23.4 to 23.6", [](Status& s) { s.mutable_metrics()->set_latency_ms(23.4f); },
       [](Status& s) { s.mutable_metrics()->set_latency_ms(23.6f); }, true},
      {"latency 23.4 to 22.6", [](Status& s) { s.mutable_metrics()->set_latency_ms(23.4f); },
       [](Status& s) { s.mutable_metrics()->set_latency_ms(22.6f); }, false},
      {"latency half rounds away from zero", [](Status& s) { s.mutable_metrics()->set_latency_ms(22.5f); },
       [](Status& s) { s.mutable_metrics()->set_latency_ms(23.4f); }, false},
      {"loss 1.04 to 1.06", [](Status& s) { s.mutable_metrics()->set_loss_pct(1.04f); },
       [](Status& s) { s.mutable_metrics()->set_loss_pct(1.06f); }, true},
      {"server loss counts too", [](Status& s) { s.mutable_server_metrics()->set_loss_pct(1.04f); },
       [](Status& s) { s.mutable_server_metrics()->set_loss_pct(1.06f); }, true},
      {"confidence 0.851 to 0.849", [](Status& s) { s.set_confidence(0.851f); },
       [](Status& s) { s.set_confidence(0.849f); }, false},
      {"ewma 0.1234 to 0.1236", [](Status& s) { s.set_ewma_loss(0.1234f); },
       [](Status& s) { s.set_ewma_loss(0.1236f); }, true},
      {"latency appears", [](Status& s) { s.mutable_metrics()->clear_latency_ms(); }, [](Status&) {}, true},
      {"tiny negative jitter rounds to zero", [](Status& s) { s.mutable_metrics()->set_jitter_ms(-0.1f); },
       [](Status& s) { s.mutable_metrics()->set_jitter_ms(0.0f); }, false},
      {"a flag", [](Status&) {}, [](Status& s) { s.set_monitoring_paused(true); }, true},
      {"the network's signal", [](Status& s) { s.mutable_network()->set_rssi_dbm(-60); },
       [](Status& s) { s.mutable_network()->set_rssi_dbm(-61); }, true},
      {"a verdict text", [](Status&) {}, [](Status& s) { s.mutable_verdict()->set_text("x"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status a = base(), b = base();
    c.before(a);
    c.after(b);
    // Taken after the edits and before the comparisons, so that a change made by either function
    // to its argument would show up.
    const Status a_copy = a;
    EXPECT_EQ(zr::engine::status_differs(b, a), c.differs);
    EXPECT_EQ(zr::engine::display_equal(b, a), !c.differs);
    EXPECT_EQ(a.SerializeAsString(), a_copy.SerializeAsString());  // inputs untouched
  }
}

// The field-by-field comparison against the encoding, on every field of
// the status and of its parts, each set to a few values on one side: a
// field added to the schema but not to the comparison fails here.
TEST(StatusDiffers, FieldByFieldAgreesWithTheEncodingOnEveryField) {
  using google::protobuf::FieldDescriptor;
  using google::protobuf::Message;
  using Path = std::vector<const FieldDescriptor*>;

  // Each path lists the fields from Status down to one field, so a nested field can be reached
  // again in any message.
  std::vector<Path> leaves;
  std::function<void(const google::protobuf::Descriptor*, Path)> walk = [&](const auto* d, Path path) {
    for (int i = 0; i < d->field_count(); ++i) {
      Path p = path;
      p.push_back(d->field(i));
      // Descends by message type, not by value, so parts absent from a message are covered too.
      // The recursion ends only because the message types do not contain themselves.
      if (d->field(i)->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) walk(d->field(i)->message_type(), p);
      leaves.push_back(p);  // a message field alone: present but empty
    }
  };
  walk(Status::descriptor(), {});

  // Sets the field at the end of `path` (creating the parts on the way) to
  // its `n`th trial value, or clears it for n = -1; false when it has no
  // more values.
  auto set = [](Status& s, const Path& path, int n) {
    Message* m = &s;
    // Stops one short of the end: the last entry is the field itself, the earlier ones are the
    // parts that hold it.
    for (size_t i = 0; i + 1 < path.size(); ++i) m = m->GetReflection()->MutableMessage(m, path[i]);
    const FieldDescriptor* f = path.back();
    const auto* r = m->GetReflection();
    // The parents have already been created here, so clearing a nested field of an absent part
    // leaves that part present but empty.
    if (n < 0) {
      r->ClearField(m, f);
      return true;
    }
    // A branch returns false together with its last value, so the caller stops before at() would
    // throw. Three int32 values mean true for n = 0 and 1, and false for 2.
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, std::vector<int32_t>{0, -61, 7}.at(n)); return n < 2;
      case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, std::vector<int64_t>{0, 9}.at(n)); return n < 1;
      case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, std::vector<uint32_t>{0, 1, 99}.at(n)); return n < 2;
      case FieldDescriptor::CPPTYPE_UINT64:
        // Minutes 0, 1, 1 and 2: the middle pair differs in value but not on display.
        r->SetUInt64(m, f, std::vector<uint64_t>{0, 60'001, 119'999, 120'000}.at(n));
        return n < 3;
      case FieldDescriptor::CPPTYPE_FLOAT:
        // The small values fall on either side of the rounding steps: 0.0004 vanishes at 0.001,
        // 0.004 survives there but vanishes at 0.01, 0.04 vanishes at 0.1, and 0.4 vanishes at 1
        // while 0.6 becomes 1.
        r->SetFloat(m, f, std::vector<float>{0.0f, -0.0f, 0.0004f, 0.004f, 0.04f, 0.4f, 0.6f, 23.4f, 1e9f}.at(n));
        return n < 8;
      case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, n == 1); return n < 1;
      case FieldDescriptor::CPPTYPE_STRING: r->SetString(m, f, std::vector<std::string>{"", "x"}.at(n)); return n < 1;
      case FieldDescriptor::CPPTYPE_ENUM: {
        const int count = f->enum_type()->value_count();
        // The modulo keeps index 1 valid for an enum with a single value, since the full status
        // below asks for value 1 of every field.
        r->SetEnum(m, f, f->enum_type()->value(n % count));
        return n + 1 < count;
      }
      // Presence is the only thing to try here; the fields inside have paths of their own.
      case FieldDescriptor::CPPTYPE_MESSAGE: r->MutableMessage(m, f); return false;
      // A field type without trial values fails the test instead of being passed over.
      default: ADD_FAILURE() << "no trial values for " << f->full_name(); return false;
    }
  };

  // Every field set, so that each is also compared with a value of its own,
  // and every field set to its default, so that presence alone is compared.
  Status full, defaults;
  for (const Path& path : leaves) {
    set(full, path, 1);
    set(defaults, path, 0);
  }

  // The same edit meets different neighbours: typical values, nothing set, everything set, and
  // everything present at its default.
  for (const Status& start : {base(), Status(), full, defaults}) {
    for (const Path& path : leaves) {
      bool more = true;
      // Starts at -1, the cleared field, which always reports more values and so leads on to value
      // 0.
      for (int n = -1; more; ++n) {
        Status a = start, b = start;
        more = set(b, path, n);
        SCOPED_TRACE(path.back()->full_name() + " value " + std::to_string(n));
        const bool equal = zr::engine::display_encoding(b, a.uptime_ms()) == zr::engine::display_encoding(a);
        EXPECT_EQ(zr::engine::display_equal(b, a), equal);
        // The roles are swapped because the uptime is borrowed from one side only.
        EXPECT_EQ(zr::engine::display_equal(a, b), zr::engine::display_encoding(a, b.uptime_ms()) ==
                                                        zr::engine::display_encoding(b));
      }
    }
  }
}
