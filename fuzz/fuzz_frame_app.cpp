// The application's side of the event connection: a frame's length, then
// its body through the lenient decoder into the live model's values. The first byte
// picks the clock, so stale and fresh events are both reached.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/link/frame_decoder.h"
#include "core/link/transport.h"
#include "frame/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t now = data[0] < 128 ? 0 : 1'700'000'000'000ULL + data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (body.size() >= 4) (void)app::link::frameLength(body.substr(0, 4));
  (void)zr::frame::decode_lenient(body);
  size_t delivered = 0;
  app::link::ProtoFrameDecoder decoder([&](app::link::DecodedEvent) { ++delivered; }, [now] { return now; });
  decoder.beginConnection();
  (void)decoder.decode(body);
  (void)decoder.decode(body);  // the same frame again on one connection
  return 0;
}
