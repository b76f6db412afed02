/*
 * Changes protobuf messages through reflection, without knowing their types. mutate() lists every
 * reachable field as a slot, picks one evenly, and either alters it or descends into a submessage
 * and starts over there. New values come from number(), real() and text(), which mix fixed
 * interesting values with variations of the current one; all choices here draw on the one
 * generator behind below(), so adding or reordering a draw changes what a seed produces. Text
 * edits call into libFuzzer, so the program has to link with it.
 */
#include "proto_mutator.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "util/utf8.h"

// libFuzzer's own byte mutations, for the content of texts.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace zr::fuzz {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using google::protobuf::Reflection;

// A field of one message in the tree: where a change can happen.
struct Slot {
  // Points into the message tree without owning it. A change to the tree can invalidate it, so
  // slots are collected anew for each mutation.
  Message* owner;
  const FieldDescriptor* field;
};

// Deep enough for every request; guards against recursive messages.
constexpr int kMaxDepth = 8;
// Lists grow past the limits the service puts on them (32 targets).
constexpr int kMaxBurst = 40;

// Unset fields get a slot too, otherwise a mutation could never set them. Unset submessages are
// not entered, because MutableMessage would create them during what should be a mere listing.
void collect(Message& m, int depth, std::vector<Slot>& out) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    out.push_back({&m, f});
    // The field's own slot is already recorded when the depth limit cuts in. With the root at
    // depth 0 and a limit of 8, nine levels of messages offer their fields.
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || depth >= kMaxDepth) continue;
    if (f->is_repeated()) {
      for (int k = 0; k < r->FieldSize(m, f); ++k)
        collect(*r->MutableRepeatedMessage(&m, f, k), depth + 1, out);
    } else if (r->HasField(m, f)) {
      collect(*r->MutableMessage(&m, f), depth + 1, out);
    }
  }
}

// Drops every byte that does not start a whole UTF-8 sequence.
std::string valid_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = util::utf8_sequence_length(s, i);
    // A zero length marks a byte that starts no whole sequence. Only that byte is skipped, so
    // "A\xff" "B" becomes "AB"; without the step the loop would never end.
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(s, i, n);
    i += n;
  }
  return out;
}

// clang-format off
constexpr uint64_t kNumbers[] = {
    0, 1, 2, 3, 5, 8, 16, 24, 25, 32, 33, 50, 64, 99, 100, 101, 127, 128, 150, 167, 168, 169, 200, 255, 256,
    499, 500, 501, 999, 1000, 1001, 3478, 9999, 10000, 10001, 20000, 27015, 65535, 65536, 70000,
    3'600'000, 7'200'000, 86'400'000, 604'800'000,
    0x7fff'ffff, 0x8000'0000, 0xffff'ffff, 0x1'0000'0000,
    1'764'997'000'000, 1'765'000'000'000,
    0x7fff'ffff'ffff'ffff, 0x8000'0000'0000'0000,
    static_cast<uint64_t>(-1), static_cast<uint64_t>(-2), static_cast<uint64_t>(-100)};
// clang-format on

constexpr size_t kTextLengths[] = {0,   1,   31,  32,  33,  63,  64,  65,   252, 253,
                                   254, 255, 256, 257, 511, 512, 513, 1024, 4096};

// Pairs of prefix and suffix that text() puts round a known text. Entries must be valid UTF-8
// themselves, because the decorated result is not filtered again.
const char* const kDecorations[][2] = {{" ", ""},       {"", " "}, {"[", "]"}, {"", "%eth0"},
                                       {"", ":27015"},  {"", "."}, {"", "\n"}, {"\xe2\x80\xae", ""},
                                       {"", "\xc3\xa9"}};

// A double as the float nearest to it; beyond the float range an infinity
// (the plain conversion is undefined there).
float to_float(double d) {
  // NaN fails both comparisons and passes through the cast as NaN. 1e300 becomes infinity, while
  // the largest float itself converts unchanged.
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

ProtoMutator::ProtoMutator(uint32_t seed, std::vector<std::string> texts)
    : rng_(seed), texts_(std::move(texts)) {}

// Half of the draws take a table value; a small step, a single flipped bit and 64 random bits
// share the rest equally. Narrower fields cast the result and keep its low bits, so 0x1'0000'0000
// arrives in a 32-bit field as 0.
uint64_t ProtoMutator::number(uint64_t current) {
  switch (below(6)) {
    case 0:
    case 1:
    case 2:
      return kNumbers[below(std::size(kNumbers))];
    case 3:
      // Moves by -16 to +16 in unsigned arithmetic that wraps: from 10, a draw of 0 gives 2^64 -
      // 6, which a signed field reads back as -6.
      return current + below(33) - 16;
    case 4:
      // The one must be 64 bits wide, since the shift goes up to 63. For a 32-bit field, a flip in
      // the upper half is lost in the cast and the value stays the same.
      return current ^ (uint64_t{1} << below(64));
    default:
      return uint64_t{rng_()} << 32 | rng_();
  }
}

double ProtoMutator::real(double current) {
  using L = std::numeric_limits<double>;
  // clang-format off
  static const double kReals[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 30.0, 100.0, 150.0, 1e-40, 1e30, 3e9,
      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), L::max(),
      L::infinity(), -L::infinity(), L::quiet_NaN()};
  // clang-format on
  switch (below(4)) {
    case 0:
    case 1:
      return kReals[below(std::size(kReals))];
    case 2:
      // The factor runs from 0.25 to 2.0 in quarters, then -1, 0 or 1 is added. From 100, draws of
      // 3 and 2 give 100 * 1.0 + 1 = 101; the addition is what lets a zero move at all.
      return current * (0.25 + static_cast<double>(below(8)) / 4.0) +
             (static_cast<double>(below(3)) - 1.0);
    default: {
      const uint64_t bits = uint64_t{rng_()} << 32 | rng_();
      double d;
      // Copies the raw bits, so the result can be any double, NaNs, infinities and subnormals
      // included.
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
  }
}

std::string ProtoMutator::text(const std::string& current) {
  // Without a list of known texts the current text stands in, so the cases below need no check for
  // an empty list.
  const std::string& known = texts_.empty() ? current : texts_[below(texts_.size())];
  switch (below(6)) {
    case 0:
    case 1:
      return known;
    case 2: {
      std::string bytes = current;
      // Leaves 16 bytes of room for insertions. For "abc" the buffer has 19 bytes, libFuzzer is
      // told that 3 are in use, and the size it returns trims the buffer again.
      const size_t max = bytes.size() + 16;
      bytes.resize(max);
      bytes.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(bytes.data()), current.size(), max));
      // Byte mutations can split or corrupt a sequence, so what is no longer UTF-8 is dropped
      // here.
      return valid_utf8(bytes);
    }
    case 3:
      // One letter repeated to a length at or beside a common limit, such as 31, 32 and 33.
      return std::string(kTextLengths[below(std::size(kTextLengths))],
                         static_cast<char>('a' + below(26)));
    case 4: {
      const auto& d = kDecorations[below(std::size(kDecorations))];
      return d[0] + known + d[1];
    }
    default:
      // Joining makes texts grow over repeated mutations; the empty text brings them back down.
      return below(2) == 0 ? std::string() : current + known;
  }
}

void ProtoMutator::pick_oneof(Message& message, const std::string& oneof_name) {
  const OneofDescriptor* oneof = message.GetDescriptor()->FindOneofByName(oneof_name);
  // An unknown oneof name leaves the message untouched.
  if (oneof == nullptr || oneof->field_count() == 0) return;
  const FieldDescriptor* f =
      oneof->field(static_cast<int>(below(static_cast<size_t>(oneof->field_count()))));
  const Reflection* r = message.GetReflection();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // MutableMessage selects the member and drops whichever was set before. Clear() matters when
      // the picked member was already the active one and still holds content.
      r->MutableMessage(&message, f)->Clear();
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      r->SetString(&message, f, std::string());
      break;
    default:
      // Any other member: a change through mutate() selects it.
      break;
  }
}

void ProtoMutator::mutate(Message& message) {
  std::vector<Slot> slots;
  collect(message, 0, slots);
  // A message type without fields offers nothing to change.
  if (slots.empty()) return;
  // Each slot is equally likely, so large lists attract more changes: three elements of two scalar
  // fields each give six slots, plus one for the list itself.
  const Slot slot = slots[below(slots.size())];
  Message& m = *slot.owner;
  const FieldDescriptor* f = slot.field;
  const Reflection* r = m.GetReflection();
  using F = FieldDescriptor;

  if (f->is_repeated()) {
    const int n = r->FieldSize(m, f);
    // An empty list can only grow. Otherwise two draws in five grow it, and one each shrinks it,
    // swaps elements or changes one.
    const size_t op = n == 0 ? 0 : below(5);
    if (op == 0 || op == 1) {
      // Grow: usually by one, now and then past a limit at once.
      const int count = below(8) == 0 ? 1 + static_cast<int>(below(kMaxBurst)) : 1;
      for (int k = 0; k < count; ++k) {
        switch (f->cpp_type()) {
          case F::CPPTYPE_MESSAGE: {
            Message* added = r->AddMessage(&m, f);
            // Copies one of the n elements that were there before growing, never one added in this
            // loop. In an empty list the new message stays empty.
            if (n > 0)
              added->CopyFrom(
                  r->GetRepeatedMessage(m, f, static_cast<int>(below(static_cast<size_t>(n)))));
            break;
          }
          case F::CPPTYPE_INT32:
            // A new element has no current value, so the variations in number() start from 0.
            r->AddInt32(&m, f, static_cast<int32_t>(number(0)));
            break;
          case F::CPPTYPE_INT64:
            r->AddInt64(&m, f, static_cast<int64_t>(number(0)));
            break;
          case F::CPPTYPE_UINT32:
            r->AddUInt32(&m, f, static_cast<uint32_t>(number(0)));
            break;
          case F::CPPTYPE_UINT64:
            r->AddUInt64(&m, f, number(0));
            break;
          case F::CPPTYPE_DOUBLE:
            r->AddDouble(&m, f, real(0));
            break;
          case F::CPPTYPE_FLOAT:
            r->AddFloat(&m, f, to_float(real(0)));
            break;
          case F::CPPTYPE_BOOL:
            r->AddBool(&m, f, below(2) == 0);
            break;
          case F::CPPTYPE_ENUM:
            // The remainder keeps enum numbers within 0 to 15; the table's largest value, 2^64 -
            // 1, becomes 15.
            r->AddEnumValue(&m, f, static_cast<int>(number(0) % 16));
            break;
          case F::CPPTYPE_STRING:
            r->AddString(&m, f, text(std::string()));
            break;
        }
      }
      return;
    }
    if (op == 2) {
      r->RemoveLast(&m, f);
      return;
    }
    // The two indexes are drawn independently and may be equal, which leaves the list as it was.
    // With a single element this falls through to changing that element.
    if (op == 3 && n > 1) {
      r->SwapElements(&m, f, static_cast<int>(below(static_cast<size_t>(n))),
                      static_cast<int>(below(static_cast<size_t>(n))));
      return;
    }
    // n is at least 1 here, because an empty list has already returned from the growing branch;
    // the index is therefore in range.
    const int k = static_cast<int>(below(static_cast<size_t>(n)));
    switch (f->cpp_type()) {
      case F::CPPTYPE_MESSAGE:
        // Collects slots again with this element as the root, so the depth count restarts at 0.
        // Each such call goes one message further down, which ends the recursion.
        mutate(*r->MutableRepeatedMessage(&m, f, k));
        break;
      case F::CPPTYPE_INT32:
        // A negative value is sign-extended to 64 bits and cast back, so steps work across zero:
        // -5 with a step of -3 comes back as -8.
        r->SetRepeatedInt32(
            &m, f, k,
            static_cast<int32_t>(number(static_cast<uint64_t>(r->GetRepeatedInt32(m, f, k)))));
        break;
      case F::CPPTYPE_INT64:
        r->SetRepeatedInt64(
            &m, f, k,
            static_cast<int64_t>(number(static_cast<uint64_t>(r->GetRepeatedInt64(m, f, k)))));
        break;
      case F::CPPTYPE_UINT32:
        r->SetRepeatedUInt32(&m, f, k,
                             static_cast<uint32_t>(number(r->GetRepeatedUInt32(m, f, k))));
        break;
      case F::CPPTYPE_UINT64:
        r->SetRepeatedUInt64(&m, f, k, number(r->GetRepeatedUInt64(m, f, k)));
        break;
      case F::CPPTYPE_DOUBLE:
        r->SetRepeatedDouble(&m, f, k, real(r->GetRepeatedDouble(m, f, k)));
        break;
      case F::CPPTYPE_FLOAT:
        r->SetRepeatedFloat(&m, f, k, to_float(real(r->GetRepeatedFloat(m, f, k))));
        break;
      case F::CPPTYPE_BOOL:
        r->SetRepeatedBool(&m, f, k, !r->GetRepeatedBool(m, f, k));
        break;
      case F::CPPTYPE_ENUM:
        r->SetRepeatedEnumValue(&m, f, k, static_cast<int>(number(0) % 16));
        break;
      case F::CPPTYPE_STRING:
        r->SetRepeatedString(&m, f, k, text(r->GetRepeatedString(m, f, k)));
        break;
    }
    return;
  }

  // Stays false for a field that does not track presence, even when it holds a value. Such a field
  // is never cleared below, only given new values.
  const bool present = f->has_presence() && r->HasField(m, f);
  if (f->cpp_type() == F::CPPTYPE_MESSAGE) {
    if (!present) {
      // The call itself creates the empty submessage, so its result is not needed. If the field
      // belongs to a oneof, this also switches the oneof to it.
      r->MutableMessage(&m, f);
    } else if (below(3) == 0) {
      r->ClearField(&m, f);
    } else {
      mutate(*r->MutableMessage(&m, f));
    }
    return;
  }
  if (present && below(8) == 0) {
    r->ClearField(&m, f);
    return;
  }
  // An unset field reads as its default, so the variations start from there. Setting a member of a
  // oneof selects it and drops the member set before.
  switch (f->cpp_type()) {
    case F::CPPTYPE_INT32:
      r->SetInt32(&m, f, static_cast<int32_t>(number(static_cast<uint64_t>(r->GetInt32(m, f)))));
      break;
    case F::CPPTYPE_INT64:
      r->SetInt64(&m, f, static_cast<int64_t>(number(static_cast<uint64_t>(r->GetInt64(m, f)))));
      break;
    case F::CPPTYPE_UINT32:
      r->SetUInt32(&m, f, static_cast<uint32_t>(number(r->GetUInt32(m, f))));
      break;
    case F::CPPTYPE_UINT64:
      r->SetUInt64(&m, f, number(r->GetUInt64(m, f)));
      break;
    case F::CPPTYPE_DOUBLE:
      r->SetDouble(&m, f, real(r->GetDouble(m, f)));
      break;
    case F::CPPTYPE_FLOAT:
      r->SetFloat(&m, f, to_float(real(r->GetFloat(m, f))));
      break;
    case F::CPPTYPE_BOOL:
      // The condition groups as (present || coin) ? flip : true. A present value is flipped;
      // otherwise half the draws flip and half set true, so an unset field whose default is false
      // becomes true either way.
      r->SetBool(&m, f, present || below(2) == 0 ? !r->GetBool(m, f) : true);
      break;
    case F::CPPTYPE_ENUM: {
      const auto* e = f->enum_type();
      // Mostly a value the schema names; now and then a number it does not.
      if (below(4) != 0 && e->value_count() > 0) {
        r->SetEnumValue(
            &m, f,
            e->value(static_cast<int>(below(static_cast<size_t>(e->value_count()))))->number());
      } else {
        // Uses the low 32 bits without a remainder, so large and negative numbers occur here,
        // unlike in lists.
        r->SetEnumValue(&m, f, static_cast<int>(number(0)));
      }
      break;
    }
    case F::CPPTYPE_STRING:
      r->SetString(&m, f, text(r->GetString(m, f)));
      break;
    // Message fields have already returned above.
    case F::CPPTYPE_MESSAGE:
      break;
  }
}

}  // namespace zr::fuzz
