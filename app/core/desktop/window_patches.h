// Small images the window system keeps and copies into one window when
// asked, without the toolkit painting: a part that only cycles through a few
// known looks (the overlay's pulsing dot) then costs one small request per
// change, where a repaint of a translucent window is a paint, an image sent
// to the X server and a round trip to it.
//
// What is copied lands on screen only: the toolkit's own image of the window
// keeps what it painted last, so the caller must put a patch again after any
// repaint that could have drawn over it, and must not put one whose
// surroundings may have changed since it was made.
#pragma once

#include <cstdint>

namespace app::desktop {

class WindowPatches {
 public:
  virtual ~WindowPatches() = default;

  // Keeps `pixels` as patch `id` (0 … 63), replacing any of that id:
  // `width` × `height` pixels of 32 bits, premultiplied ARGB in the
  // machine's byte order (what Qt calls ARGB32_Premultiplied; RGB32 for an
  // opaque window), rows `bytesPerLine` apart. False when it cannot: the id
  // is then unknown.
  virtual bool keep(int id, int width, int height, const uint8_t* pixels, int bytesPerLine) = 0;

  // Copies patch `id` into the window with its top-left corner at (x, y),
  // in the window's device pixels, and sends the request at once. False for
  // an unknown id.
  virtual bool put(int id, int x, int y) = 0;
};

}  // namespace app::desktop
