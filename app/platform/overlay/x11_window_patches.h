// Patches kept by the X server as pixmaps of the window's depth and copied
// into the window with CopyArea: one request per put, no reply, no event
// (the graphics context asks for no exposure events). Only for windows whose
// pixels are 32 bits in the server's memory, depth 24 or 32, in the byte
// order of this machine: Qt's image of such a window is ARGB32 or RGB32, so
// its bytes go to the server as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/desktop/window_patches.h"

struct xcb_connection_t;

namespace app::platform {

class X11WindowPatches final : public desktop::WindowPatches {
 public:
  // Null when the window does not exist or its pixels are not as above.
  // `connection` must outlive the patches (Qt's own).
  static std::unique_ptr<X11WindowPatches> make(xcb_connection_t* connection, uint32_t window);
  ~X11WindowPatches() override;

  bool keep(int id, int width, int height, const uint8_t* pixels, int bytesPerLine) override;
  bool put(int id, int x, int y) override;

 private:
  X11WindowPatches(xcb_connection_t* connection, uint32_t window, uint8_t depth);

  struct Patch {
    uint32_t pixmap = 0;  // 0: none kept
    uint16_t width = 0, height = 0;
  };
  xcb_connection_t* conn_;
  uint32_t window_;
  uint8_t depth_;
  uint32_t gc_ = 0;  // made with the first pixmap
  std::vector<Patch> patches_;
};

}  // namespace app::platform
