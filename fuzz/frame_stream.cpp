/*
 * Parses fuzz bytes into envelopes and frames them again, so bytes after the last readable frame
 * are lost in a round trip.
 */
#include "frame_stream.h"

#include "frame/frame.h"

namespace zr::fuzz {

std::vector<korvanelle::v1::Envelope> read_frames(std::string_view bytes, size_t max_frames) {
  std::vector<korvanelle::v1::Envelope> out;
  while (out.size() < max_frames && bytes.size() >= frame::kHeaderLen) {
    const uint32_t n = frame::read_length(reinterpret_cast<const unsigned char*>(bytes.data()));
    // Cannot wrap, since the loop saw a whole header: 10 bytes left and n = 7 gives 6 < 7, a cut
    // body.
    if (!frame::length_ok(n) || bytes.size() - frame::kHeaderLen < n) break;
    auto env = frame::decode_strict(bytes.substr(frame::kHeaderLen, n));
    if (!env) break;
    out.push_back(std::move(*env));
    bytes.remove_prefix(frame::kHeaderLen + n);
  }
  return out;
}

std::string write_frames(const std::vector<korvanelle::v1::Envelope>& envelopes) {
  std::string out;
  for (const auto& env : envelopes) {
    // A zero length stops read_frames, which would lose every frame behind it.
    if (env.ByteSizeLong() == 0) continue;
    (void)frame::append_frame(out, env);
  }
  return out;
}

}  // namespace zr::fuzz
