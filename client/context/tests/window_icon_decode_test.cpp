// The embedded icon images through the platform's own decoder.
#include <gtest/gtest.h>

#include "client/context/window_icon.h"
#include "trellis/platform.h"

namespace norva::context {
namespace {

// Decodes the embedded images through the real platform decoder. Each result must have the
// requested size and RGBA layout, a transparent top-left pixel and an opaque middle pixel.
TEST(WindowIconDecode, DecodesToRgbaAtTheRequestedSize) {
  // The sizes cover a direct match (32x32) and a non-square request (32x48), for which pick uses
  // the larger side, 48. They also cover a size between stored images (20 picks 24) and one above
  // them all (300 falls back to 256).
  for (const IconSize size :
       {IconSize{32, 32}, IconSize{32, 48}, IconSize{20, 20}, IconSize{300, 300}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const auto image = decode_icon(window_icon_images(), size, trellis::decode_image);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(size.width));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(size.height));
    ASSERT_EQ(image->rgba.size(), std::size_t(size.width) * size.height * 4);
    // The logo is a rounded square: transparent corner, opaque middle.
    EXPECT_EQ(image->rgba[3], 0);
    // This is the byte offset of the middle pixel, at row height/2 and column width/2, with 4
    // bytes per pixel. For 32x48 it is (24*32+16)*4 = 3136, and its alpha is at 3139. rgba[3] is
    // the top-left pixel's alpha.
    const std::size_t middle = (std::size_t(size.height / 2) * size.width + size.width / 2) * 4;
    EXPECT_EQ(image->rgba[middle + 3], 255);
  }
}

// Four junk bytes posing as a 32-pixel image must fail with a non-empty decoder message. The same
// failure passed through load_default_window_icon must yield no icon.
TEST(WindowIconDecode, ABrokenImageGivesTheDecodersMessage) {
  const std::uint8_t junk[] = {1, 2, 3, 4};
  const IconImage broken[] = {{32, junk}};
  const auto image = decode_icon(broken, {32, 32}, trellis::decode_image);
  ASSERT_FALSE(image);
  EXPECT_FALSE(image.error().empty());
  EXPECT_FALSE(load_default_window_icon([&] { return image; }));
}

}  // namespace
}  // namespace norva::context
