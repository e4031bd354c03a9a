#include "web/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qf {
namespace {

// The escape of one byte, or an empty view when it goes out unchanged.
constexpr std::array<std::string_view, 128> make_escapes() {
  std::array<std::string_view, 128> table{};
  constexpr std::string_view kControl[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int i = 0; i < 32; ++i) table[i] = kControl[i];
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  return table;
}

constexpr auto kEscapes = make_escapes();
static_assert(kEscapes[0x1f] == "\\u001f" && kEscapes[0x7f].empty());

// Ryu's notation: "1e16" and "1.5e-7", not to_chars' "1e+16" and "1.5e-07".
char* exponent_form(char* out, std::string_view scientific) {
  const auto e = scientific.find('e');
  out = std::copy(scientific.begin(), scientific.begin() + static_cast<std::ptrdiff_t>(e + 1), out);
  std::string_view exponent = scientific.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  if (!exponent.empty() && exponent.front() == '-') {
    *out++ = '-';
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  return std::copy(exponent.begin(), exponent.end(), out);
}

// Writes the number's JSON text at `out`, which has room for kJsonNumberBound bytes.
template <class F>
char* write_shortest(char* out, F value) {
  if (!std::isfinite(value)) return std::copy_n("null", 4, out);
  const F magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < F(1e-5) || magnitude >= F(1e16))) {
    std::array<char, kJsonNumberBound> buffer;
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    return exponent_form(out, std::string_view(buffer.data(), end));
  }
  // Below 1e16 the fixed form has at most 17 digits before the point, or 5 zeros and 17 digits after it.
  const auto [end, ec] = std::to_chars(out, out + kJsonNumberBound, value, std::chars_format::fixed);
  if (std::find(out, end, '.') == end) return std::copy_n(".0", 2, end);
  return end;
}

// Whether any of the eight bytes needs an escape: below 0x20, a quotation mark or a backslash.
bool block_needs_escape(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool control = ((bytes - kOnes * 0x20) & ~bytes & kHigh) != 0;
  return control || has_zero(bytes ^ (kOnes * '"')) || has_zero(bytes ^ (kOnes * '\\'));
}

#if defined(__SSE2__)
// One bit per byte of the sixteen at `p` that needs an escape.
int escape_mask_16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1f)), _mm_set1_epi8(0x1f));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
}
#endif

// Writes the quoted, escaped text at `out`, which has room for json_string_bound(text) bytes.
char* write_escaped(char* out, std::string_view text) {
  *out++ = '"';
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  const char* p = run;
  while (p < end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const int mask = escape_mask_16(p);
      if (mask == 0) {
        p += 16;
        continue;
      }
      // Straight to the first byte that needs an escape; the ones before it go out unchanged.
      p += __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    if (end - p >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p, sizeof block);
      if (!block_needs_escape(block)) {
        p += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 128 && !kEscapes[byte].empty()) {
      out = std::copy(run, p, out);
      out = std::copy(kEscapes[byte].begin(), kEscapes[byte].end(), out);
      run = p + 1;
    }
    ++p;
  }
  out = std::copy(run, end, out);
  *out++ = '"';
  return out;
}

}  // namespace

char* write_json_string(char* out, std::string_view text) { return write_escaped(out, text); }

char* write_json_u64(char* out, std::uint64_t value) {
  return std::to_chars(out, out + kJsonNumberBound, value).ptr;
}

char* write_json_double(char* out, double value) { return write_shortest(out, value); }

char* write_json_float(char* out, float value) { return write_shortest(out, value); }

}  // namespace qf
