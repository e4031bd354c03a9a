#include "web/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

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
void append_exponent_form(std::string& out, std::string_view scientific) {
  const auto e = scientific.find('e');
  out.append(scientific.substr(0, e + 1));
  std::string_view exponent = scientific.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  if (!exponent.empty() && exponent.front() == '-') {
    out += '-';
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

template <class F>
void append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buffer;
  const F magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < F(1e-5) || magnitude >= F(1e16))) {
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    append_exponent_form(out, std::string_view(buffer.data(), end));
    return;
  }
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  const std::string_view text(buffer.data(), end);
  out.append(text);
  if (text.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 128 || kEscapes[byte].empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(kEscapes[byte]);
    run = i + 1;
  }
  out.append(text.substr(run));
  out += '"';
}

void append_json_u64(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void append_json_double(std::string& out, double value) { append_shortest(out, value); }

void append_json_float(std::string& out, float value) { append_shortest(out, value); }

}  // namespace qf
