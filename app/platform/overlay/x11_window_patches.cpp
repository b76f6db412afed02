/*
 * Stores images as pixmaps in the X server and copies them into one window on request. make()
 * checks byte order and pixel format once, so keep() can upload pixels without converting them.
 * keep() fills the pixmap of an id and put() copies that pixmap to a position, so an id must be
 * kept before it can be put. Drawing requests are queued without waiting for the server's verdict,
 * and put() flushes them, including uploads that keep() left in the queue.
 */
#include "platform/overlay/x11_window_patches.h"

#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <cstring>

namespace app::platform {

namespace {

// Bounds how far patches_ can grow, as it is indexed by id: 63 is the highest id accepted.
constexpr int kMaxPatches = 64;

// Whether pixels of `depth` are 32 bits wide in the server's images.
bool thirtyTwoBitPixels(const xcb_setup_t* setup, uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
  return false;
}

}  // namespace

std::unique_ptr<X11WindowPatches> X11WindowPatches::make(xcb_connection_t* conn, uint32_t window) {
  if (!conn || !window) return nullptr;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const auto hostOrder = std::endian::native == std::endian::little ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                    : XCB_IMAGE_ORDER_MSB_FIRST;
  // With the other byte order the server would read 0xff102030 as 0x302010ff.
  if (setup->image_byte_order != hostOrder) return nullptr;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
  if (!geometry) return nullptr;
  const uint8_t depth = geometry->depth;
  std::free(geometry);
  // Depth alone does not settle the layout: a server may store depth 24 in 24 bits per pixel.
  if ((depth != 24 && depth != 32) || !thirtyTwoBitPixels(setup, depth)) return nullptr;
  return std::unique_ptr<X11WindowPatches>(new X11WindowPatches(conn, window, depth));
}

X11WindowPatches::X11WindowPatches(xcb_connection_t* conn, uint32_t window, uint8_t depth)
    : conn_(conn), window_(window), depth_(depth) {}

// The pixmaps belong to the connection, not the window, so destroying the window would not free
// them.
X11WindowPatches::~X11WindowPatches() {
  for (const Patch& p : patches_)
    if (p.pixmap) xcb_free_pixmap(conn_, p.pixmap);
  if (gc_) xcb_free_gc(conn_, gc_);
  xcb_flush(conn_);
}

bool X11WindowPatches::keep(int id, int width, int height, const uint8_t* pixels,
                            int bytesPerLine) {
  if (id < 0 || id >= kMaxPatches || width <= 0 || height <= 0 || width > 0xffff ||
      height > 0xffff || !pixels || bytesPerLine < width * 4)
    return false;
  // PutImage carries the whole patch in one request.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
  // The limit counts 4-byte units and the 64 leaves room for the request's header. With a limit of
  // 65535 units (262140 bytes), 255×256 pixels pass with 261184, while 256×256 would need 262208
  // and are refused.
  if (bytes + 64 > uint64_t(xcb_get_maximum_request_length(conn_)) * 4) return false;
  if (size_t(id) >= patches_.size()) patches_.resize(size_t(id) + 1);
  Patch& patch = patches_[size_t(id)];
  // A pixmap's size is fixed when it is created; a patch of the same size reuses it and overwrites
  // the pixels.
  if (patch.pixmap && (patch.width != width || patch.height != height)) {
    xcb_free_pixmap(conn_, patch.pixmap);
    patch = Patch{};
  }
  if (!patch.pixmap) {
    patch.pixmap = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, depth_, patch.pixmap, window_, uint16_t(width), uint16_t(height));
    patch.width = uint16_t(width);
    patch.height = uint16_t(height);
  }
  // One context serves every patch and the window, since they share root and depth.
  if (!gc_) {
    gc_ = xcb_generate_id(conn_);
    const uint32_t noExposures = 0;
    xcb_create_gc(conn_, gc_, patch.pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  // Rows of 32-bit pixels meet any scanline pad; other strides are packed.
  std::vector<uint8_t> packed;
  const uint8_t* data = pixels;
  if (bytesPerLine != width * 4) {
    packed.resize(size_t(bytes));
    for (int y = 0; y < height; ++y)
      std::memcpy(packed.data() + size_t(y) * size_t(width) * 4,
                  pixels + size_t(y) * size_t(bytesPerLine), size_t(width) * 4);
    data = packed.data();
  }
  // xcb has taken the bytes by the time this returns, so `packed` and the caller's pixels may go.
  xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, patch.pixmap, gc_, uint16_t(width),
                uint16_t(height), 0, 0, 0, depth_, uint32_t(bytes), data);
  return true;
}

bool X11WindowPatches::put(int id, int x, int y) {
  // A kept pixmap implies that gc_ exists, so it needs no check.
  if (id < 0 || size_t(id) >= patches_.size() || !patches_[size_t(id)].pixmap) return false;
  const Patch& patch = patches_[size_t(id)];
  xcb_copy_area(conn_, patch.pixmap, window_, gc_, 0, 0, int16_t(x), int16_t(y), patch.width,
                patch.height);
  xcb_flush(conn_);
  return true;
}

}  // namespace app::platform
