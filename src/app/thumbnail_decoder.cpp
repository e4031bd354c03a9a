/*
 * Turns a JPEG, PNG or WebP file into RGBA pixels that fit a box. load_thumbnail() picks the
 * format from the extension before reading, and decode_thumbnail() clamps the box and hands the
 * bytes to one decoder per format. Each decoder reads the header first, gets its target from
 * fit_within(), and reports failure through Result. JPEG and PNG are resampled after decoding,
 * while WebP is scaled during it.
 */
#include "app/thumbnail_decoder.hpp"

#include <fmt/format.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/ui/image_resample.hpp"
#include "file_reader.hpp"

namespace qf {

namespace {

// Larger pictures are not thumbnails; refusing them bounds the decode buffer.
constexpr int kMaxSourceSide = 16384;

struct TjHandle {
  void operator()(void* h) const noexcept { tjDestroy(h); }
};

// Decodes at a reduced size where one suffices, then resamples to the exact target, so a large
// photo never needs its full-size buffer when a smaller factor covers the box.
Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes, ImageSize box) {
  std::unique_ptr<void, TjHandle> tj(tjInitDecompress());
  if (!tj) return fail(tjGetErrorStr2(nullptr));
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsamp, &colorspace) != 0)
    return fail(tjGetErrorStr2(tj.get()));
  if (width <= 0 || height <= 0 || width > kMaxSourceSide || height > kMaxSourceSide)
    return fail(fmt::format("image of {} x {} pixels", width, height));
  // The DCT can scale down for free: take the smallest size that still covers the target.
  const ImageSize target = fit_within(width, height, box.width, box.height);
  // For 1920 x 1080 into 384 x 216, 1/4 gives 480 x 270 and is taken; 1/8 gives 240 x 135, too
  // small. If no reduced size covers the target, as with a source smaller than the box, the full
  // size stays.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int out_w = width, out_h = height;
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    // Factors above 1 would enlarge the picture, which is left to the resampler.
    if (f.num > f.denom) continue;
    const int w = TJSCALED(width, f), h = TJSCALED(height, f);
    if (w >= target.width && h >= target.height &&
        w * static_cast<long>(h) < out_w * static_cast<long>(out_h)) {
      out_w = w;
      out_h = h;
    }
  }
  RgbaImage decoded{out_w, out_h, std::vector<std::uint8_t>(static_cast<std::size_t>(out_w) * out_h * 4)};
  // The library derives its scaling factor from out_w and out_h, so they must match the buffer;
  // pitch 0 means rows without padding.
  if (tjDecompress2(tj.get(), data, size, decoded.pixels.data(), out_w, 0, out_h, TJPF_RGBA, 0) != 0)
    return fail(tjGetErrorStr2(tj.get()));
  return resample_image(decoded, target.width, target.height);
}

Result<RgbaImage> decode_webp(std::span<const std::uint8_t> bytes, ImageSize box) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("libwebp version mismatch");
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
    return fail("not a WebP image");
  const int width = config.input.width, height = config.input.height;
  if (width <= 0 || height <= 0) return fail("empty WebP image");
  const ImageSize target = fit_within(width, height, box.width, box.height);
  // libwebp's own rescaler averages while it decodes, straight into the target size.
  RgbaImage out{target.width, target.height,
                std::vector<std::uint8_t>(static_cast<std::size_t>(target.width) * target.height * 4)};
  // Without this flag the scaled sizes are ignored and the output would not match the buffer.
  config.options.use_scaling = 1;
  config.options.scaled_width = target.width;
  config.options.scaled_height = target.height;
  config.output.colorspace = MODE_RGBA;
  // The pixels go into `out`, which keeps ownership; `out.pixels` must not be resized before
  // decoding ends.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.pixels.data();
  config.output.u.RGBA.stride = target.width * 4;
  config.output.u.RGBA.size = out.pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // Runs before the status check so that both outcomes release what libwebp holds; external memory
  // is left alone.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK)
    return fail(fmt::format("WebP decoding failed ({})", static_cast<int>(status)));
  return out;
}

struct SpngCtx {
  void operator()(spng_ctx* c) const noexcept { spng_ctx_free(c); }
};

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, ImageSize box) {
  std::unique_ptr<spng_ctx, SpngCtx> ctx(spng_ctx_new(0));
  if (!ctx) return fail("out of memory");
  // Set before the header is read, so an oversized picture fails at spng_get_ihdr, before any
  // pixel buffer is allocated.
  spng_set_image_limits(ctx.get(), kMaxSourceSide, kMaxSourceSide);
  if (int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); e != 0)
    return fail(spng_strerror(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) return fail(spng_strerror(e));
  std::size_t length = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length); e != 0)
    return fail(spng_strerror(e));
  // PNG has no reduced decode here: the whole picture is held, up to 16384 x 16384 x 4 bytes, or 1
  // GiB.
  RgbaImage decoded{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height),
                    std::vector<std::uint8_t>(length)};
  // SPNG_DECODE_TRNS applies the tRNS chunk, so pictures with transparency stored there keep it in
  // their alpha.
  if (int e = spng_decode_image(ctx.get(), decoded.pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      e != 0)
    return fail(spng_strerror(e));
  const ImageSize target = fit_within(decoded.width, decoded.height, box.width, box.height);
  return resample_image(decoded, target.width, target.height);
}

}  // namespace

std::optional<ImageFormat> image_format_for(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  if (ext.empty()) return std::nullopt;
  // extension() keeps the dot, which substr(1) drops; the empty case has to return first.
  return thumbnail_format_for_extension(std::string_view(ext).substr(1));
}

// Both source sides must be above zero, as they are divisors. The tighter side sets the scale:
// 1000 x 1000 into 384 x 216 gives 216 x 216. Small pictures grow: 100 x 50 becomes 384 x 192.
ImageSize fit_within(int width, int height, int max_width, int max_height) {
  const double scale =
      std::min(static_cast<double>(max_width) / width, static_cast<double>(max_height) / height);
  const auto side = [scale](int n, int limit) {
    // A very long picture can round to 0 on its short side: 10000 x 10 scales to 384 x 0.384,
    // which is raised to 1.
    return std::clamp(static_cast<int>(std::lround(n * scale)), 1, limit);
  };
  return {side(width, max_width), side(height, max_height)};
}

// The sides are limited separately, so 500 x 99 becomes 384 x 99; the picture's own ratio is
// restored later by fit_within().
ImageSize thumbnail_box(float width, float height) {
  const auto side = [](float n, int limit) { return std::clamp(static_cast<int>(std::lround(n)), 1, limit); };
  return {side(width, kThumbnailMaxWidth), side(height, kThumbnailMaxHeight)};
}

Result<RgbaImage> decode_thumbnail(std::span<const std::uint8_t> bytes, ImageFormat format, ImageSize box) {
  // The decoders rely on a box of at least 1 x 1, so a default, zero-sized one is raised here.
  box = {std::clamp(box.width, 1, kThumbnailMaxWidth), std::clamp(box.height, 1, kThumbnailMaxHeight)};
  switch (format) {
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, box);
    case ImageFormat::Png:
      return decode_png(bytes, box);
    case ImageFormat::Webp:
      return decode_webp(bytes, box);
  }
  // Reached only when `format` holds a value outside the cases above.
  return fail("unknown image format");
}

Result<RgbaImage> load_thumbnail(const std::filesystem::path& path, ImageSize box) {
  const auto format = image_format_for(path);
  if (!format) return fail("not a PNG, JPEG or WebP file");
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_thumbnail(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), *format, box);
}

}  // namespace qf
