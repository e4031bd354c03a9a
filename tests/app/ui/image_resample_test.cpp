#include "app/ui/image_resample.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/support/test_images.hpp"

namespace qf {
namespace {

using testing::solid_image;

TEST(ResampleImage, FlatColourStaysExactAndAlphaDoesNotBleed) {
  const RgbaImage flat = solid_image(97, 53, 10, 200, 30);
  for (ImageSize to : {ImageSize{40, 20}, ImageSize{300, 170}, ImageSize{1, 1}, ImageSize{97, 7}}) {
    const RgbaImage out = resample_image(flat, to.width, to.height);
    ASSERT_EQ(out.width, to.width);
    ASSERT_EQ(out.height, to.height);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(to.width) * to.height * 4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_EQ(out.pixels[i], 10);
      ASSERT_EQ(out.pixels[i + 1], 200);
      ASSERT_EQ(out.pixels[i + 2], 30);
      ASSERT_EQ(out.pixels[i + 3], 255);
    }
  }
  // Red opaque next to fully transparent green: the average is half-transparent red, not brown.
  RgbaImage pair{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}};
  const RgbaImage one = resample_image(pair, 1, 1);
  EXPECT_EQ(one.pixels[0], 255);
  EXPECT_EQ(one.pixels[1], 0);
  EXPECT_NEAR(one.pixels[3], 128, 1);
}

TEST(ResampleImage, AveragesAreas) {
  // A 4x1 row 0, 100, 200, 255 halves to the means of its pairs.
  RgbaImage row{4, 1, {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}};
  const RgbaImage half = resample_image(row, 2, 1);
  EXPECT_EQ(half.pixels[0], 50);
  EXPECT_NEAR(half.pixels[4], 228, 1);
}

TEST(ResamplePremultiplied, AveragesThePixelsAsTheyStand) {
  // Premultiplied half-transparent red beside a clear pixel: the average is taken
  // as given, neither premultiplied again nor turned to straight alpha.
  RgbaImage pair{2, 1, {128, 0, 0, 128, 0, 0, 0, 0}};
  const RgbaImage one = resample_premultiplied(pair, 1, 1);
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{64, 0, 0, 64}));

  unpremultiply(pair);
  EXPECT_EQ(pair.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qf
