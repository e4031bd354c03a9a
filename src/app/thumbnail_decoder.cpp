#include "app/thumbnail_decoder.hpp"

#include <fmt/format.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "library/unicode_text.hpp"

namespace qf {

namespace {

// Larger pictures are not thumbnails; refusing them bounds the decode buffer.
constexpr int kMaxSourceSide = 16384;

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;

// Source taps of one output pixel along one axis, weights summing to kWeightOne.
struct Taps {
  int first = 0;
  std::vector<int> weights;
};

std::vector<Taps> axis_taps(int from, int to) {
  std::vector<Taps> taps(static_cast<std::size_t>(to));
  const double scale = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    Taps& t = taps[static_cast<std::size_t>(i)];
    std::vector<double> w;
    if (from > to) {
      // Each output pixel averages the source span it covers.
      const double begin = i * scale;
      const double end = (i + 1) * scale;
      t.first = static_cast<int>(begin);
      const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
      for (int s = t.first; s <= last; ++s)
        w.push_back(std::min<double>(end, s + 1) - std::max<double>(begin, s));
    } else {
      const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(from - 1));
      t.first = static_cast<int>(centre);
      const double frac = centre - t.first;
      w.push_back(1.0 - frac);
      if (t.first + 1 < from) w.push_back(frac);
    }
    double total = 0;
    for (double x : w) total += x;
    int sum = 0;
    for (double x : w) {
      t.weights.push_back(static_cast<int>(std::lround(x / total * kWeightOne)));
      sum += t.weights.back();
    }
    // Rounding leftovers go to the largest tap so a flat colour stays exact.
    *std::max_element(t.weights.begin(), t.weights.end()) += kWeightOne - sum;
  }
  return taps;
}

// Weights sum to kWeightOne, so a sum of bytes never rounds past 255.
std::uint8_t to_byte(std::uint32_t acc) {
  return static_cast<std::uint8_t>((acc + kWeightOne / 2) >> kWeightBits);
}

// The row loops are the bulk of the work; -O2 alone leaves them scalar.
[[gnu::optimize("tree-vectorize")]] void accumulate_row(const std::uint8_t* in, std::uint32_t weight,
                                                        std::uint32_t* acc, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += in[i] * weight;
}

[[gnu::optimize("tree-vectorize")]] void store_row(const std::uint32_t* acc, std::uint8_t* out,
                                                   std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = to_byte(acc[i]);
}

bool has_translucency(const RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return true;
  return false;
}

void premultiply(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const unsigned a = px[i + 3];
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>((px[i + c] * a + 127) / 255);
  }
}

void unpremultiply(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const unsigned a = px[i + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c)
      px[i + c] = static_cast<std::uint8_t>(std::min(255u, (px[i + c] * 255u + a / 2) / a));
  }
}

struct TjHandle {
  void operator()(void* h) const noexcept { tjDestroy(h); }
};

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
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int out_w = width, out_h = height;
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    const int w = TJSCALED(width, f), h = TJSCALED(height, f);
    if (w >= target.width && h >= target.height &&
        w * static_cast<long>(h) < out_w * static_cast<long>(out_h)) {
      out_w = w;
      out_h = h;
    }
  }
  RgbaImage decoded{out_w, out_h, std::vector<std::uint8_t>(static_cast<std::size_t>(out_w) * out_h * 4)};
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
  config.options.use_scaling = 1;
  config.options.scaled_width = target.width;
  config.options.scaled_height = target.height;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.pixels.data();
  config.output.u.RGBA.stride = target.width * 4;
  config.output.u.RGBA.size = out.pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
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
  spng_set_image_limits(ctx.get(), kMaxSourceSide, kMaxSourceSide);
  if (int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); e != 0)
    return fail(spng_strerror(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) return fail(spng_strerror(e));
  std::size_t length = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length); e != 0)
    return fail(spng_strerror(e));
  RgbaImage decoded{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height),
                    std::vector<std::uint8_t>(length)};
  if (int e = spng_decode_image(ctx.get(), decoded.pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      e != 0)
    return fail(spng_strerror(e));
  const ImageSize target = fit_within(decoded.width, decoded.height, box.width, box.height);
  return resample_image(decoded, target.width, target.height);
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno), errno);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("read error");
  return bytes;
}

}  // namespace

std::optional<ImageFormat> image_format_for(const std::filesystem::path& path) {
  const std::string ext = to_lower_unicode(path.extension().native());
  if (ext == ".jpg" || ext == ".jpeg") return ImageFormat::Jpeg;
  if (ext == ".png") return ImageFormat::Png;
  if (ext == ".webp") return ImageFormat::Webp;
  return std::nullopt;
}

ImageSize fit_within(int width, int height, int max_width, int max_height) {
  const double scale =
      std::min(static_cast<double>(max_width) / width, static_cast<double>(max_height) / height);
  const auto side = [scale](int n, int limit) {
    return std::clamp(static_cast<int>(std::lround(n * scale)), 1, limit);
  };
  return {side(width, max_width), side(height, max_height)};
}

RgbaImage resample_image(const RgbaImage& source, int width, int height) {
  if (width == source.width && height == source.height) return source;
  const bool alpha = has_translucency(source);
  std::vector<std::uint8_t> premultiplied;
  // Averaging premultiplied colour keeps transparent pixels from bleeding their colour.
  if (alpha) {
    premultiplied = source.pixels;
    premultiply(premultiplied);
  }
  const std::uint8_t* src = alpha ? premultiplied.data() : source.pixels.data();
  const auto xs = axis_taps(source.width, width);
  const auto ys = axis_taps(source.height, height);
  const std::size_t src_stride = static_cast<std::size_t>(source.width) * 4;
  const std::size_t dst_stride = static_cast<std::size_t>(width) * 4;

  // Vertical pass first: its inner loop runs over whole contiguous rows.
  std::vector<std::uint8_t> columns(src_stride * static_cast<std::size_t>(height));
  std::vector<std::uint32_t> acc(src_stride);
  for (int y = 0; y < height; ++y) {
    const Taps& t = ys[static_cast<std::size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0u);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const std::uint8_t* in = src + (static_cast<std::size_t>(t.first) + k) * src_stride;
      accumulate_row(in, static_cast<std::uint32_t>(t.weights[k]), acc.data(), src_stride);
    }
    store_row(acc.data(), columns.data() + static_cast<std::size_t>(y) * src_stride, src_stride);
  }

  RgbaImage result{width, height, std::vector<std::uint8_t>(dst_stride * static_cast<std::size_t>(height))};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = columns.data() + static_cast<std::size_t>(y) * src_stride;
    std::uint8_t* out = result.pixels.data() + static_cast<std::size_t>(y) * dst_stride;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const Taps& t = xs[x];
      std::uint32_t r = 0, g = 0, b = 0, a = 0;
      const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * 4;
      for (int wt : t.weights) {
        const auto w = static_cast<std::uint32_t>(wt);
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
        a += p[3] * w;
        p += 4;
      }
      out[x * 4] = to_byte(r);
      out[x * 4 + 1] = to_byte(g);
      out[x * 4 + 2] = to_byte(b);
      out[x * 4 + 3] = to_byte(a);
    }
  }
  if (alpha) unpremultiply(result.pixels);
  return result;
}

ImageSize thumbnail_box(float width, float height) {
  const auto side = [](float n, int limit) { return std::clamp(static_cast<int>(std::lround(n)), 1, limit); };
  return {side(width, kThumbnailMaxWidth), side(height, kThumbnailMaxHeight)};
}

Result<RgbaImage> decode_thumbnail(std::span<const std::uint8_t> bytes, ImageFormat format, ImageSize box) {
  box = {std::clamp(box.width, 1, kThumbnailMaxWidth), std::clamp(box.height, 1, kThumbnailMaxHeight)};
  switch (format) {
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, box);
    case ImageFormat::Png:
      return decode_png(bytes, box);
    case ImageFormat::Webp:
      return decode_webp(bytes, box);
  }
  return fail("unknown image format");
}

Result<RgbaImage> load_thumbnail(const std::filesystem::path& path, ImageSize box) {
  const auto format = image_format_for(path);
  if (!format) return fail("not a PNG, JPEG or WebP file");
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_thumbnail(*bytes, *format, box);
}

}  // namespace qf
