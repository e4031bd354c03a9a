/*
 * Captures a window to a PNG file with an external program and decodes that file into RGBA pixels
 * to compare. An image of width 0 stands for a failed capture or decode throughout.
 * screenshot_at_rest repeats the capture and compares neighbours until the picture holds still.
 */
#include "app/support/screenshot.hpp"

#include <spng.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/support/child.hpp"

namespace qf::testing {
namespace {

// Whether every pixel has the colour of the first: a window not drawn yet.
bool uniform(const RgbaImage& img) {
  // Compares red, green and blue but not alpha. An image with one pixel or none counts as uniform.
  for (std::size_t i = 4; i + 3 < img.pixels.size(); i += 4) {
    if (img.pixels[i] != img.pixels[0] || img.pixels[i + 1] != img.pixels[1] ||
        img.pixels[i + 2] != img.pixels[2])
      return false;
  }
  return true;
}

}  // namespace

RgbaImage read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  RgbaImage img;
  std::size_t size = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    img.width = static_cast<int>(ihdr.width);
    img.height = static_cast<int>(ihdr.height);
    img.pixels.resize(size);
    // A failed decode drops the size set above as well, so callers can test the width alone.
    if (spng_decode_image(ctx, img.pixels.data(), size, SPNG_FMT_RGBA8, 0) != 0) img = {};
  }
  spng_ctx_free(ctx);
  return img;
}

int changed_pixels(const RgbaImage& a, const RgbaImage& b, int x0, int y0, int x1, int y1) {
  if (a.width != b.width || a.height != b.height) return -1;
  int changed = 0;
  // Only the upper bounds are clipped to the image; x0 and y0 must not be negative.
  for (int y = y0; y < std::min(y1, a.height); ++y)
    for (int x = x0; x < std::min(x1, a.width); ++x) {
      // Four bytes a pixel, row by row: in an image 10 wide, x = 3, y = 2 starts at byte 92.
      const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
      if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
          a.pixels[i + 2] != b.pixels[i + 2])
        ++changed;
    }
  return changed;
}

RgbaImage screenshot(const std::string& display, const std::string& window,
                     const std::filesystem::path& file) {
  std::error_code ec;
  // Without this, a failed capture would return the picture of an earlier one.
  std::filesystem::remove(file, ec);
  (void)run_output({"import", "-display", display, "-window", window, file.string()});
  return read_png(file);
}

RgbaImage screenshot_at_rest(const std::string& display, const std::string& window,
                             const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  RgbaImage before = screenshot(display, window, file);
  for (int i = 0; i < 120; ++i) {
    std::this_thread::sleep_for(500ms);
    RgbaImage next = screenshot(display, window, file);
    // The width is tested first because two failed captures are both 0 by 0 and would agree. A
    // change of size gives -1, which counts as still moving.
    if (next.width > 0 && changed_pixels(before, next, 0, 0, next.width, next.height) == 0 && !uniform(next))
      return next;
    before = std::move(next);
  }
  return {};
}

void keep_screenshot(const std::filesystem::path& shot, const std::filesystem::path& folder,
                     const std::string& name) {
  std::error_code ec;
  std::filesystem::copy_file(shot, folder / name, std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace qf::testing
