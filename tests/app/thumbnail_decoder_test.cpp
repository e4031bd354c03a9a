/*
 * Tests the way from an image file to a thumbnail's pixels: the size arithmetic, the choice of
 * format by file name, decoding from memory and loading from disk. The images are encoded by the
 * tests themselves, so the expected sizes and colours are known. DecodeTest runs its cases once
 * per format, with GetParam choosing both the encoder and the format handed to decode_thumbnail.
 */
#include "app/thumbnail_decoder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace qf {
namespace {

using testing::encode_jpeg;
using testing::encode_png;
using testing::encode_webp;
using testing::gradient_image;
using testing::solid_image;

// The tighter side sets the scale, and small images are enlarged too: 120 x 90 grows by 216 / 90 =
// 2.4 to 288 x 216. Sides round to the nearest pixel (1000 x 100 gives 38.4, so 38) but never drop
// below 1, as 10000 x 1 shows.
TEST(FitWithin, KeepsTheAspectRatioWithinTheBox) {
  const struct {
    int w, h;
    ImageSize fit;
  } cases[] = {
      {120, 90, {288, 216}},  {1280, 720, {384, 216}}, {384, 216, {384, 216}},   {1000, 100, {384, 38}},
      {100, 1000, {22, 216}}, {1, 1, {216, 216}},      {10000, 1, {384, 1}},     {1, 10000, {1, 216}},
      {640, 480, {288, 216}}, {480, 360, {288, 216}},  {1920, 1080, {384, 216}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_within(c.w, c.h), c.fit) << c.w << "x" << c.h;
}

// Each side is rounded, then held between 1 and its maximum on its own: 176.4 x 98.6 becomes 176 x
// 99, and a zero or negative side becomes 1.
TEST(ThumbnailBox, IsTheDrawnRectangleCappedAtTheLargestTexture) {
  const struct {
    float w, h;
    ImageSize box;
  } cases[] = {{176.0f, 99.0f, {176, 99}},   {176.4f, 98.6f, {176, 99}}, {352.0f, 198.0f, {352, 198}},
               {704.0f, 396.0f, {384, 216}}, {0.2f, 0.0f, {1, 1}},       {-3.0f, 50.0f, {1, 50}}};
  for (const auto& c : cases) EXPECT_EQ(thumbnail_box(c.w, c.h), c.box) << c.w << "x" << c.h;
}

TEST(ImageFormatFor, ChoosesByExtensionIgnoringCase) {
  EXPECT_EQ(image_format_for("a [x].jpg"), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_for("a [x].JPEG"), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_for("a [x].Png"), ImageFormat::Png);
  EXPECT_EQ(image_format_for("a [x].webp"), ImageFormat::Webp);
  EXPECT_EQ(image_format_for("a [x].gif"), std::nullopt);
  // A bare "webp" is a file name without an extension, so no format is chosen.
  EXPECT_EQ(image_format_for("webp"), std::nullopt);
}

class DecodeTest : public ::testing::TestWithParam<ImageFormat> {
 protected:
  std::vector<std::uint8_t> encode(const RgbaImage& img) {
    switch (GetParam()) {
      case ImageFormat::Jpeg:
        return encode_jpeg(img);
      case ImageFormat::Png:
        return encode_png(img);
      case ImageFormat::Webp:
        return encode_webp(img);
    }
    // Reached only by a value outside the three formats; without it control could run off the end
    // of a function that must return a value.
    return {};
  }
};

TEST_P(DecodeTest, ScalesToFitAndKeepsTheColours) {
  // The box is the card's rectangle in pixels; it never grows past 384 x 216.
  const struct {
    int w, h;
    ImageSize box;
    ImageSize out;
  } cases[] = {{120, 90, kThumbnailMaxBox, {288, 216}},  {1280, 720, kThumbnailMaxBox, {384, 216}},
               {333, 1000, kThumbnailMaxBox, {72, 216}}, {384, 216, kThumbnailMaxBox, {384, 216}},
               {1280, 720, {176, 99}, {176, 99}},        {120, 90, {176, 99}, {132, 99}},
               {1280, 720, {88, 50}, {88, 50}},          {1280, 720, {352, 198}, {352, 198}},
               {1280, 720, {1000, 1000}, {384, 216}},    {640, 480, {0, -5}, {1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} into {}x{}", c.w, c.h, c.box.width, c.box.height));
    // One flat colour makes the expected value the same at any scale, so the centre pixel can
    // stand for the image.
    const RgbaImage source = solid_image(c.w, c.h, 200, 60, 90);
    auto decoded = decode_thumbnail(encode(source), GetParam(), c.box);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->width, c.out.width);
    EXPECT_EQ(decoded->height, c.out.height);
    ASSERT_EQ(decoded->pixels.size(), static_cast<std::size_t>(c.out.width) * c.out.height * 4);
    // Byte offset of the centre pixel, at four bytes per pixel: for 384 x 216 it is (108 * 384 +
    // 192) * 4 = 166656, and for 1 x 1 it is 0.
    const std::size_t mid = (static_cast<std::size_t>(c.out.height / 2) * c.out.width + c.out.width / 2) * 4;
    // The tolerance leaves room for lossy encoding. Alpha is compared exactly, and for JPEG, which
    // stores none, the decoder has to supply it.
    EXPECT_NEAR(decoded->pixels[mid], 200, 6);
    EXPECT_NEAR(decoded->pixels[mid + 1], 60, 6);
    EXPECT_NEAR(decoded->pixels[mid + 2], 90, 6);
    EXPECT_EQ(decoded->pixels[mid + 3], 255);
  }
}

TEST_P(DecodeTest, GradientSurvivesTheScaling) {
  // The left edge stays dark red, the right edge bright: no mirrored or shifted rows.
  auto decoded = decode_thumbnail(encode(gradient_image(1280, 720)), GetParam());
  ASSERT_TRUE(decoded) << decoded.error().text;
  // The row length of 384 holds because 1280 x 720 fits the default box as 384 x 216. Red is
  // checked from left to right and green from top to bottom, two pixels in from the edges.
  const auto at = [&](int x, int y) { return &decoded->pixels[(static_cast<std::size_t>(y) * 384 + x) * 4]; };
  EXPECT_LT(at(2, 108)[0], 20);
  EXPECT_GT(at(381, 108)[0], 235);
  EXPECT_LT(at(192, 2)[1], 20);
  EXPECT_GT(at(192, 213)[1], 235);
}

TEST_P(DecodeTest, CorruptDataFails) {
  std::vector<std::uint8_t> bytes = encode(gradient_image(64, 48));
  // Two thirds of the data go, and every seventh byte from index 20 on is changed. The signature
  // at the front survives, so the decoder has to notice the damage further in.
  bytes.resize(bytes.size() / 3);
  for (std::size_t i = 20; i < bytes.size(); i += 7) bytes[i] ^= 0x5a;
  EXPECT_FALSE(decode_thumbnail(bytes, GetParam()));
  EXPECT_FALSE(decode_thumbnail({}, GetParam()));
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(decode_thumbnail(text, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeTest,
                         ::testing::Values(ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp),
                         [](const auto& info) {
                           // The returned text ends the test's name, as in
                           // Formats/DecodeTest.CorruptDataFails/Webp; GoogleTest needs these
                           // names unique and made of letters and digits.
                           switch (info.param) {
                             case ImageFormat::Jpeg:
                               return std::string("Jpeg");
                             case ImageFormat::Png:
                               return std::string("Png");
                             case ImageFormat::Webp:
                               return std::string("Webp");
                           }
                           return std::string("Unknown");
                         });

TEST(PngDecode, KeepsStraightAlpha) {
  auto decoded = decode_thumbnail(encode_png(solid_image(768, 432, 40, 80, 240, 100)), ImageFormat::Png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 384);
  // Straight alpha leaves the colours unmultiplied: with alpha 100, premultiplied blue would read
  // about 240 * 100 / 255 = 94 instead of 240.
  EXPECT_NEAR(decoded->pixels[0], 40, 2);
  EXPECT_NEAR(decoded->pixels[2], 240, 2);
  EXPECT_EQ(decoded->pixels[3], 100);
}

class LoadThumbnailTest : public ::testing::Test {
 protected:
  // `dir` refers to the path held by `temp`, and members are initialised in the order declared, so
  // `temp` has to stay first.
  testing::TempDir temp{"qf-thumbs-"};
  const std::filesystem::path& dir = temp.path();
};

TEST_F(LoadThumbnailTest, FilesByExtension) {
  testing::write_bytes(dir / "a [1].jpg", encode_jpeg(gradient_image(120, 90)));
  testing::write_bytes(dir / "b [2].WEBP", encode_webp(gradient_image(1280, 720)));
  testing::write_bytes(dir / "c [3].png", encode_jpeg(gradient_image(16, 16)));  // wrong content for the name
  testing::write_bytes(dir / "d [4].gif", encode_png(gradient_image(16, 16)));
  auto a = load_thumbnail(dir / "a [1].jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ((ImageSize{a->width, a->height}), (ImageSize{288, 216}));
  auto b = load_thumbnail(dir / "b [2].WEBP");
  ASSERT_TRUE(b);
  EXPECT_EQ((ImageSize{b->width, b->height}), (ImageSize{384, 216}));
  EXPECT_FALSE(load_thumbnail(dir / "c [3].png"));
  // The content is a valid PNG, but the extension names no supported format, so the load fails.
  EXPECT_FALSE(load_thumbnail(dir / "d [4].gif"));
  EXPECT_FALSE(load_thumbnail(dir / "missing [5].jpg"));
}

}  // namespace
}  // namespace qf
