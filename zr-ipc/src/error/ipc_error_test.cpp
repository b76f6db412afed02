/*
 * Checks the text of all four kinds in full, prefix included, with frame size details for 0 and
 * for 16777217, one byte over the maximum of 16777216 that the message states.
 */
#include "error/ipc_error.h"

#include <gtest/gtest.h>

namespace {

TEST(IpcError, TextsCarryTheirKindPrefix) {
  using zr::error::IpcError;
  struct Case {
    IpcError err;
    const char* text;
  } cases[] = {
      {IpcError::io(zr::error::invalid_frame_size(0)),
       "I/O error: invalid frame size: 0 bytes (max 16777216)"},
      {IpcError::encode("x"), "protobuf encode error: x"},
      {IpcError::decode("bad"), "protobuf decode error: bad"},
      {IpcError::server(zr::error::invalid_frame_size(16777217)),
       "server error: invalid frame size: 16777217 bytes (max 16777216)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.text(), c.text);
}

}  // namespace
