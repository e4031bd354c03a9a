// Desktop-mode costs: one frame of the library window over a big library, and
// decoding one thumbnail, each beside a reference measured in the same run.
//
//   frame:     CPU time of update_frame in the headless harness over synthetic libraries
//              (default 1,000, 10,000 and 100,000 videos), every sort order, with and without a
//              filter (goal: at most 2 ms, and at most 2x the figure of the first size)
//              and the frames right after a typed and an erased letter (goal: at most 4 ms)
//   thumbnail: decode + scale of a 1280 x 720 JPEG and WebP to 384 x 216, against
//              stb_image + stb_image_resize (goals: JPEG <= 1/4 of stb, WebP <= 1/2 of a
//              full libwebp decode + stb_image_resize)
//   upload:    wall time of a frame of the real window (GLFW, OpenGL under an Xvfb of its
//              own) that decodes, uploads and draws six thumbnails, against the same frame
//              with them cached (no goal: six decodes a frame is the design's bound)
//
//   desktop_bench                       all three, the frame at the default sizes
//   desktop_bench frame [videos...]     the frame only, at these library sizes
//   desktop_bench thumbnail             the thumbnail only
//   desktop_bench upload                the frame with uploads only

#include <fmt/core.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "app/thumbnail_decoder.hpp"
#include "app/ui/image_resample.hpp"
#include "bench_frame.hpp"
#include "support/test_images.hpp"

namespace {

using qf::bench::median_ms;

// A photo-like picture: smooth gradients with grain, so the codecs have real work.
qf::RgbaImage photo_like(int width, int height) {
  qf::RgbaImage img = qf::testing::gradient_image(width, height);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      img.pixels[i + c] =
          static_cast<std::uint8_t>(std::clamp(int(img.pixels[i + c]) + int(rng() % 41) - 20, 0, 255));
  return img;
}

void stb_resize(const unsigned char* px, int w, int h, std::vector<unsigned char>& out) {
  out.resize(384 * 216 * 4);
  stbir_resize_uint8(px, w, h, 0, out.data(), 384, 216, 0, 4);
}

int thumbnail_bench() {
  constexpr int kRuns = 41;
  const qf::RgbaImage source = photo_like(1280, 720);
  const auto jpeg = qf::testing::encode_jpeg(source, 90);
  const auto webp = qf::testing::encode_webp(source, 80);
  std::vector<unsigned char> resized;
  bool ok = true;

  const double ours_jpeg =
      median_ms(kRuns, [&] { ok &= qf::decode_thumbnail(jpeg, qf::ImageFormat::Jpeg).has_value(); });
  const double stb_jpeg = median_ms(kRuns, [&] {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &n, 4);
    ok &= px != nullptr;
    if (px) stb_resize(px, w, h, resized);
    stbi_image_free(px);
  });
  const double ours_webp =
      median_ms(kRuns, [&] { ok &= qf::decode_thumbnail(webp, qf::ImageFormat::Webp).has_value(); });
  const double full_webp = median_ms(kRuns, [&] {
    int w = 0, h = 0;
    std::uint8_t* px = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
    ok &= px != nullptr;
    if (px) stb_resize(px, w, h, resized);
    WebPFree(px);
  });
  const double stb_resize_only =
      median_ms(kRuns, [&] { stb_resize(source.pixels.data(), 1280, 720, resized); });
  const double ours_resize_only = median_ms(kRuns, [&] { (void)qf::resample_image(source, 384, 216); });
  if (!ok) {
    fmt::print(stderr, "a decoder failed\n");
    return 1;
  }
  fmt::print("thumbnail 1280x720 -> 384x216 (median CPU ms of {} runs)\n", kRuns);
  fmt::print("  JPEG  ours {:7.2f}   stb_image+stb_image_resize {:7.2f}   ratio {:.2f} (goal <= 0.25)\n",
             ours_jpeg, stb_jpeg, ours_jpeg / stb_jpeg);
  fmt::print("  WebP  ours {:7.2f}   WebPDecodeRGBA+stb_image_resize {:7.2f}   ratio {:.2f} (goal <= 0.50)\n",
             ours_webp, full_webp, ours_webp / full_webp);
  fmt::print("  resize only: ours {:.2f}   stb_image_resize {:.2f}\n", ours_resize_only, stb_resize_only);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (!what.empty() && what != "frame" && what != "thumbnail" && what != "upload") {
    fmt::print(stderr, "usage: desktop_bench [frame [videos...] | thumbnail | upload]\n");
    return 2;
  }
  if (what.empty() || what == "thumbnail")
    if (int rc = thumbnail_bench(); rc != 0 || what == "thumbnail") return rc;
  if (what.empty() || what == "upload")
    if (int rc = qf::bench::upload_frame_bench(); rc != 0 || what == "upload") return rc;
  std::vector<std::size_t> sizes;
  for (int i = 2; i < argc; ++i) {
    const long long n = std::atoll(argv[i]);
    if (n <= 0) {
      fmt::print(stderr, "not a library size: {}\n", argv[i]);
      return 2;
    }
    sizes.push_back(static_cast<std::size_t>(n));
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  return qf::bench::frame_bench(sizes);
}
