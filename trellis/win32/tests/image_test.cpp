/*
 * Checks decode_image on a two-pixel image. At its own size and scaled up, it must give straight
 * RGBA bytes of the asked size; on bytes that are no image, it must give an error text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trellis/platform.h"

namespace trellis {
namespace {

// A 2 x 1 PNG: opaque red, then blue at half opacity.
const std::vector<std::uint8_t> kTwoPixels = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(DecodeImage, StraightRgbaRowsAtTheAskedSize) {
  auto same = decode_image(kTwoPixels, 2, 1);
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_EQ(same->width, 2u);
  EXPECT_EQ(same->height, 1u);
  // Straight alpha: the half-opaque blue pixel keeps 255 in blue beside 128 as alpha, where
  // premultiplying would have given 128 in blue.
  EXPECT_EQ(same->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

  auto scaled = decode_image(kTwoPixels, 4, 2);
  ASSERT_TRUE(scaled.has_value()) << scaled.error();
  EXPECT_EQ(scaled->width, 4u);
  EXPECT_EQ(scaled->height, 2u);
  // At 4 x 2, 8 pixels of 4 bytes each make 32 bytes; only the top-left pixel, still opaque red,
  // is compared.
  ASSERT_EQ(scaled->rgba.size(), 4u * 2u * 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(scaled->rgba.begin(), scaled->rgba.begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(DecodeImage, BytesThatAreNoImageGiveTheDecodersText) {
  // The image cut after its first 20 bytes, and plain text; each must fail with a non-empty error.
  const std::vector<std::uint8_t> broken(kTwoPixels.begin(), kTwoPixels.begin() + 20);
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n',
                                          ' ', 'i', 'm', 'a', 'g', 'e'};
  for (const auto& bytes : {broken, text}) {
    auto image = decode_image(bytes, 2, 1);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().empty());
  }
}

}  // namespace
}  // namespace trellis
