/*
 * Makes RGBA images in memory, encodes them as JPEG, PNG or WebP and writes the bytes to disk.
 * Each encoder lets its library allocate the output, copies it into a vector and releases the
 * original with the function that library requires. Failures to encode or write are thrown as
 * std::runtime_error.
 */
#include "test_images.hpp"

#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <fstream>
#include <stdexcept>

namespace qf::testing {

RgbaImage gradient_image(int width, int height, std::uint8_t alpha) {
  RgbaImage img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // Red runs from 0 at the left edge to 255 at the right: a width of 3 gives 0, 127, 255. A
      // width of 1 divides by 1 instead of 0 and gives 0; green does the same by height.
      p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      // Blue stays within 128 to 191 and repeats every 64 pixels along a row or column.
      p[2] = static_cast<std::uint8_t>(128 + (x + y) % 64);
      p[3] = alpha;
    }
  return img;
}

RgbaImage solid_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage img{width, height, {}};
  img.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int i = 0; i < width * height; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
  return img;
}

std::vector<std::uint8_t> encode_jpeg(const RgbaImage& image, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows without padding, and the null `out` makes the library allocate the
  // buffer. JPEG has no alpha, so that channel is lost.
  const int rc = tjCompress2(tj, image.pixels.data(), image.width, 0, image.height, TJPF_RGBA, &out, &size,
                             TJSAMP_420, quality, 0);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("jpeg encoding failed");
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  return bytes;
}

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Has to be set before encoding, or there is no internal buffer to fetch afterwards.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  // SPNG_FMT_PNG says the pixels already have the header's layout, 8-bit RGBA; the finalize flag
  // writes the end of the file.
  int rc =
      spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int err = 0;
  // The caller owns the buffer once it is fetched, so it outlives the context and is released with
  // free.
  auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
  spng_ctx_free(ctx);
  if (rc != 0 || buf == nullptr) throw std::runtime_error("png encoding failed");
  std::vector<std::uint8_t> bytes(buf, buf + size);
  free(buf);
  return bytes;
}

std::vector<std::uint8_t> encode_webp(const RgbaImage& image, float quality) {
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeRGBA(image.pixels.data(), image.width, image.height, image.width * 4, quality, &out);
  if (size == 0) throw std::runtime_error("webp encoding failed");
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, since the write leaves such a stream failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qf::testing
