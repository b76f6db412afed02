// Patches copied into windows of a private Xvfb, read back with GetImage.
// Skips when Xvfb or xdotool is missing.
#include "platform/overlay/x11_window_patches.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/testing/xvfb_desk.h"

namespace app::platform {
namespace {

using namespace app::platform::xtest;

char kBinaryName[] = "korvanelle_platform_overlay_x_test";
Desk& desk() { return xtest::desk(kBinaryName); }

// A TrueColor visual of `depth` on the first screen.
std::optional<xcb_visualid_t> visualOfDepth(xcb_screen_t* screen, uint8_t depth) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
  }
  return std::nullopt;
}

// A mapped, unmanaged 40×30 window of `depth`; 0 when the server has no
// visual for it.
xcb_window_t makeWindow(xcb_connection_t* c, uint8_t depth) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const auto visual = visualOfDepth(screen, depth);
  if (!visual) return 0;
  const xcb_colormap_t colormap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, *visual);
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {0xff000000u, 0, 1, colormap};  // background, border, override-redirect
  xcb_create_window(
      c, depth, window, screen->root, 10, 10, 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
  xcb_map_window(c, window);
  std::free(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // mapped before it is read
  return window;
}

std::vector<uint32_t> readBack(xcb_connection_t* c, xcb_window_t window, int x, int y, int w,
                               int h) {
  xcb_get_image_reply_t* reply =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x),
                                        int16_t(y), uint16_t(w), uint16_t(h), ~0u),
                          nullptr);
  std::vector<uint32_t> pixels;
  if (!reply) return pixels;
  pixels.resize(size_t(w) * size_t(h));
  std::memcpy(pixels.data(), xcb_get_image_data(reply), pixels.size() * 4);
  std::free(reply);
  return pixels;
}

// What each patch puts lands in the window pixel for pixel, in both kinds
// of window Qt paints (translucent, depth 32; opaque, depth 24, whose top
// byte the server drops), whatever the rows' stride; a patch kept again
// with another size replaces the first; ids never kept or out of range are
// refused.
TEST(X11WindowPatches, APatchLandsInTheWindowPixelForPixel) {
  if (!desk().app) GTEST_SKIP() << "needs Xvfb and xdotool";
  xcb_connection_t* c = qtConnection();
  for (uint8_t depth : {uint8_t(24), uint8_t(32)}) {
    SCOPED_TRACE(::testing::Message() << "depth " << int(depth));
    const xcb_window_t window = makeWindow(c, depth);
    if (!window) {
      ADD_FAILURE() << "no visual of depth " << int(depth);
      continue;
    }
    auto patches = X11WindowPatches::make(c, window);
    ASSERT_TRUE(patches);
    const uint32_t mask = depth == 32 ? 0xffffffffu : 0x00ffffffu;

    struct Row {
      int id, width, height, stride, x, y;
      uint32_t first;  // pixels count up from here
    };
    const Row rows[] = {
        {0, 5, 3, 5 * 4, 2, 2, 0xff102030u},
        {1, 9, 9, 9 * 4 + 12, 20, 10, 0x80402010u},  // half transparent, premultiplied; padded rows
        {0, 7, 4, 7 * 4, 30, 24, 0xff00ff00u},       // id 0 again, another size
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(::testing::Message() << "patch " << r.id << " " << r.width << "x" << r.height);
      std::vector<uint8_t> bytes(size_t(r.stride) * size_t(r.height), 0xee);
      std::vector<uint32_t> expected;
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
          const uint32_t pixel = r.first + uint32_t(y * r.width + x);
          std::memcpy(bytes.data() + size_t(y) * size_t(r.stride) + size_t(x) * 4, &pixel, 4);
          expected.push_back(pixel & mask);
        }
      ASSERT_TRUE(patches->keep(r.id, r.width, r.height, bytes.data(), r.stride));
      ASSERT_TRUE(patches->put(r.id, r.x, r.y));
      std::vector<uint32_t> shown = readBack(c, window, r.x, r.y, r.width, r.height);
      for (uint32_t& p : shown) p &= mask;
      EXPECT_EQ(shown, expected);
    }
    // Outside the last patch, the window's own background is untouched.
    const std::vector<uint32_t> beside = readBack(c, window, 0, 0, 1, 1);
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(beside[0] & 0x00ffffffu, 0u);

    EXPECT_FALSE(patches->put(2, 0, 0));
    EXPECT_FALSE(patches->put(-1, 0, 0));
    const uint32_t pixel = 0xffffffffu;
    EXPECT_FALSE(patches->keep(64, 1, 1, reinterpret_cast<const uint8_t*>(&pixel), 4));
    EXPECT_FALSE(patches->keep(3, 1, 1, reinterpret_cast<const uint8_t*>(&pixel), 2));
    patches.reset();
    xcb_destroy_window(c, window);
    xcb_flush(c);
  }
}

// No patches for a window that does not exist, nor for none; patches
// outliving their window are still freed.
TEST(X11WindowPatches, NoneForAWindowThatIsGone) {
  if (!desk().app) GTEST_SKIP() << "needs Xvfb and xdotool";
  xcb_connection_t* c = qtConnection();
  const xcb_window_t window = makeWindow(c, 24);
  ASSERT_NE(window, 0u);
  auto patches = X11WindowPatches::make(c, window);
  ASSERT_TRUE(patches);
  const uint32_t pixel = 0xff336699u;
  ASSERT_TRUE(patches->keep(0, 1, 1, reinterpret_cast<const uint8_t*>(&pixel), 4));
  xcb_destroy_window(c, window);
  xcb_flush(c);
  EXPECT_FALSE(X11WindowPatches::make(c, window));
  EXPECT_FALSE(X11WindowPatches::make(c, 0));
  patches.reset();  // frees its pixmap and context, which outlive the window
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace
}  // namespace app::platform
