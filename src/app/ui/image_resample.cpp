#include "app/ui/image_resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qf {

namespace {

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
  std::vector<double> w;
  for (int i = 0; i < to; ++i) {
    Taps& t = taps[static_cast<std::size_t>(i)];
    w.clear();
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

// Resamples premultiplied (or opaque) pixels of a `src_width` × `src_height` image.
RgbaImage average(const std::uint8_t* src, int src_width, int src_height, int width, int height) {
  const auto xs = axis_taps(src_width, width);
  const auto ys = axis_taps(src_height, height);
  const std::size_t src_stride = static_cast<std::size_t>(src_width) * 4;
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
  return result;
}

}  // namespace

void unpremultiply(RgbaImage& image) {
  std::vector<std::uint8_t>& px = image.pixels;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const unsigned a = px[i + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c)
      px[i + c] = static_cast<std::uint8_t>(std::min(255u, (px[i + c] * 255u + a / 2) / a));
  }
}

RgbaImage resample_premultiplied(const RgbaImage& source, int width, int height) {
  if (width == source.width && height == source.height) return source;
  return average(source.pixels.data(), source.width, source.height, width, height);
}

RgbaImage resample_image(const RgbaImage& source, int width, int height) {
  if (width == source.width && height == source.height) return source;
  // Averaging premultiplied colour keeps transparent pixels from bleeding their colour.
  if (!has_translucency(source))
    return average(source.pixels.data(), source.width, source.height, width, height);
  std::vector<std::uint8_t> premultiplied = source.pixels;
  premultiply(premultiplied);
  RgbaImage result = average(premultiplied.data(), source.width, source.height, width, height);
  unpremultiply(result);
  return result;
}

}  // namespace qf
