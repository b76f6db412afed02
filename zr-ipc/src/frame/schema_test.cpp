// The compiled schema itself: shape, presence and packing as both programs
// rely on them.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include "korvanelle/v1/korvanelle.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Totals gathered over the whole message tree by count().
struct Counts {
  int enums = 0, messages = 0, empty_messages = 0, oneofs = 0;
  std::vector<std::string> optionals;
};

// Visits a message and then its nested types, adding to the totals, so the caller can run it over
// each top-level message with the same Counts.
void count(const Descriptor* d, Counts& c) {
  ++c.messages;
  if (d->field_count() == 0) ++c.empty_messages;
  // Proto3 implements each optional field as a synthetic oneof. This call leaves those out; with
  // them, the 14 optional fields listed below would raise the total from 4 to 18.
  c.oneofs += d->real_oneof_decl_count();
  c.enums += d->enum_type_count();
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->has_optional_keyword()) c.optionals.push_back(d->field(i)->full_name());
  }
  for (int i = 0; i < d->nested_type_count(); ++i) count(d->nested_type(i), c);
}

// Any message leads to its file descriptor; Envelope is just the way in.
const FileDescriptor* schema() { return korvanelle::v1::Envelope::descriptor()->file(); }

TEST(Schema, FileShape) {
  const FileDescriptor* f = schema();
  EXPECT_EQ(f->package(), "korvanelle.v1");
  EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(f->dependency_count(), 0);
  EXPECT_EQ(f->extension_count(), 0);

  Counts c;
  // count() sees only enumerations nested in messages, so those at file level are put in first.
  // The total then goes from 13 to 14 through the one nested enumeration, NetmonEvent.Kind.
  c.enums = f->enum_type_count();
  EXPECT_EQ(c.enums, 13);
  for (int i = 0; i < f->message_type_count(); ++i) count(f->message_type(i), c);
  EXPECT_EQ(c.enums, 14);
  EXPECT_EQ(c.messages, 70);
  EXPECT_EQ(c.empty_messages, 6);
  EXPECT_EQ(c.oneofs, 4);
  // The walk yields declaration order; sorting makes the comparison independent of where a message
  // stands in the schema.
  std::sort(c.optionals.begin(), c.optionals.end());
  const std::vector<std::string> want = {
      "korvanelle.v1.Incident.end_ts",
      "korvanelle.v1.Measurement.down_kbps",
      "korvanelle.v1.Measurement.up_kbps",
      "korvanelle.v1.Metrics.latency_ms",
      "korvanelle.v1.NetworkContext.channel",
      "korvanelle.v1.NetworkContext.noise_dbm",
      "korvanelle.v1.NetworkContext.rssi_dbm",
      "korvanelle.v1.NetworkContext.tx_rate_mbps",
      "korvanelle.v1.NetworkInterface.ssid",
      "korvanelle.v1.PathHop.rtt_ms",
      "korvanelle.v1.Report.worst_hour_start_ts",
      "korvanelle.v1.Response.error",
      "korvanelle.v1.SessionSummary.end_ts",
      "korvanelle.v1.SessionSummary.score_delta",
  };
  // Comparing the whole list catches a field that gained the keyword as well as one that lost it.
  EXPECT_EQ(c.optionals, want);
}

TEST(Schema, OneofsAndNestedKind) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  // These four names account for the total of 4 oneofs counted in FileShape.
  for (const char* name : {"korvanelle.v1.Request.body", "korvanelle.v1.Response.body",
                           "korvanelle.v1.Event.kind", "korvanelle.v1.Envelope.payload"}) {
    EXPECT_NE(pool->FindOneofByName(name), nullptr) << name;
  }
  const auto* kind = pool->FindEnumTypeByName("korvanelle.v1.NetmonEvent.Kind");
  // Has to stop the test here, since the next line dereferences the pointer.
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->FindValueByNumber(5)->name(), "KIND_RECOVERED");
  EXPECT_EQ(pool->FindOneofByName("korvanelle.v1.Request.body")->field_count(), 20);
  EXPECT_EQ(pool->FindOneofByName("korvanelle.v1.Response.body")->field_count(), 13);
  EXPECT_EQ(pool->FindOneofByName("korvanelle.v1.Event.kind")->field_count(), 10);
}

// The two messages use numbers 4 and 5 differently, and mixing them up would not always show. A
// request's list 22 03 01 02 03, read as a response, is field 4 with a matching wire type: a
// daemon_version of the three bytes 01 02 03, with no error from strict decoding.
TEST(Schema, CapabilityListsArePackedAndNumberedPerMessage) {
  const auto* req = korvanelle::v1::HandshakeRequest::descriptor();
  const auto* resp = korvanelle::v1::HandshakeResponse::descriptor();
  EXPECT_TRUE(req->FindFieldByName("capabilities")->is_packed());
  EXPECT_TRUE(resp->FindFieldByName("capabilities")->is_packed());
  EXPECT_EQ(req->FindFieldByName("capabilities")->number(), 4);
  EXPECT_EQ(resp->FindFieldByName("capabilities")->number(), 5);
  EXPECT_EQ(req->FindFieldByName("minimum_compatible_minor")->number(), 5);
  EXPECT_EQ(resp->FindFieldByName("minimum_compatible_minor")->number(), 3);
  EXPECT_EQ(resp->FindFieldByName("daemon_version")->number(), 4);
}

}  // namespace
