// Strict decoding. protobuf C++ turns a known field number that arrives with
// the wrong wire type into an unknown field and carries on; the service must
// instead refuse the whole message, so the decoded tree is walked for unknown
// records whose number the schema knows.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <climits>
#include <vector>

#include "frame/frame.h"
#include "frame/quiet_log.h"

namespace zr::frame {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

const char* wire_type_name(google::protobuf::UnknownField::Type t) {
  switch (t) {
    case google::protobuf::UnknownField::TYPE_VARINT: return "varint";
    case google::protobuf::UnknownField::TYPE_FIXED32: return "fixed32";
    case google::protobuf::UnknownField::TYPE_FIXED64: return "fixed64";
    case google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED: return "length-delimited";
    case google::protobuf::UnknownField::TYPE_GROUP: return "group";
  }
  return "unknown";
}

util::Result<void, DecodeError> reject_misplaced(const Message& m) {
  const auto* desc = m.GetDescriptor();
  const auto* refl = m.GetReflection();
  const auto& unknown = refl->GetUnknownFields(m);
  for (int i = 0; i < unknown.field_count(); ++i) {
    const auto& u = unknown.field(i);
    if (const FieldDescriptor* f = desc->FindFieldByNumber(u.number())) {
      return util::err(DecodeError{
          DecodeErrorKind::kWrongWireType,
          "field " + f->full_name() + " (" + std::to_string(u.number()) +
              ") arrived as " + wire_type_name(u.type())});
    }
  }
  std::vector<const FieldDescriptor*> set;
  refl->ListFields(m, &set);  // only present fields, oneof members included
  for (const FieldDescriptor* f : set) {
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int j = 0, n = refl->FieldSize(m, f); j < n; ++j) {
        auto r = reject_misplaced(refl->GetRepeatedMessage(m, f, j));
        if (!r) return r;
      }
    } else {
      auto r = reject_misplaced(refl->GetMessage(m, f));
      if (!r) return r;
    }
  }
  return {};
}

}  // namespace

util::Result<void, DecodeError> parse_strict(std::string_view bytes, Message& out) {
  install_quiet_log_handler();
  if (bytes.size() > INT_MAX) {
    return util::err(DecodeError{DecodeErrorKind::kLength, "input too large"});
  }
  detail::clear_last_log();
  if (!out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    std::string why = detail::take_last_log();
    if (why.empty()) why = "failed to parse " + out.GetTypeName() + ": malformed wire data";
    return util::err(DecodeError{DecodeErrorKind::kMalformed, std::move(why)});
  }
  auto checked = reject_misplaced(out);
  if (!checked) return checked;
  out.DiscardUnknownFields();
  return {};
}

}  // namespace zr::frame
