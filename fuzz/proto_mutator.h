// One random change to a protobuf message, chosen through its descriptor:
// a field set, cleared or changed, a oneof switched to another member, a
// list grown, shrunk or reordered, at any depth of the message. For custom
// mutators of fuzz targets whose input is a message: byte-level mutation
// of an encoded message mostly breaks the encoding, so such a target spends
// its runs on the decoder instead of on the code behind it.
//
// Texts stay valid UTF-8, since a strict decoder refuses anything else;
// numbers lean towards the values code compares with (limits, boundaries,
// NaN and infinities). Deterministic for a given seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace zr::fuzz {

class ProtoMutator {
 public:
  // `texts`: values worth trying in string fields (names, addresses and ids
  // the code under test knows), beside random and near-limit texts.
  ProtoMutator(uint32_t seed, std::vector<std::string> texts);

  // Applies one change somewhere in `message`.
  void mutate(google::protobuf::Message& message);

  // Sets `message`'s oneof `oneof_name` to one of its members, picked at
  // random, holding an empty message or a zero value.
  void pick_oneof(google::protobuf::Message& message, const std::string& oneof_name);

  std::mt19937& rng() { return rng_; }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }

 private:
  uint64_t number(uint64_t current);
  double real(double current);
  std::string text(const std::string& current);

  std::mt19937 rng_;
  std::vector<std::string> texts_;
};

}  // namespace zr::fuzz
