// The service's frame reading: the length prefix, then the strict decoder.
// An envelope with a payload that the decoder accepts must encode again,
// and that encoding must be accepted too: the service's answers to what it
// read are built from such envelopes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frame/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= zr::frame::kHeaderLen) (void)zr::frame::length_ok(zr::frame::read_length(data));
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto env = zr::frame::decode_strict(body);
  // An envelope of unknown fields alone decodes to an empty one, which
  // nobody sends (it would encode to a body of 0 bytes).
  if (!env || env->payload_case() == zr::frame::Envelope::PAYLOAD_NOT_SET) return 0;
  auto again = zr::frame::encode_frame(*env);
  if (!again) std::abort();
  auto back = zr::frame::decode_strict(std::string_view(*again).substr(zr::frame::kHeaderLen));
  if (!back) std::abort();
  return 0;
}
