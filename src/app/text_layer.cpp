#include "app/text_layer.hpp"

#include <array>

namespace qf {
namespace {

constexpr std::array<AstralSymbol, 3> kAstralSymbols = {{
    {U'\U0001F50D', U'\uE000'},  // 🔍
    {U'\U0001F4AC', U'\uE001'},  // 💬
    {U'\U0001F4C1', U'\uE002'},  // 📁
}};

constexpr std::string_view kInterfaceSymbols =
    "✓○⟳⬇⚙▶⏩☑☐✖⊞└▸·…⏸⏹⬆◀▾▴●◦•★☆✔✗✘⚠ℹ↻↺→←↑↓⇩⋯▼▲"
    "□"
    "■";

}  // namespace

std::span<const AstralSymbol> astral_symbols() { return kAstralSymbols; }

std::string_view interface_symbols() { return kInterfaceSymbols; }

// Needs i < text.size() and always moves i forward, by the sequence's length or by one byte when
// it is malformed, so a caller's loop ends. C3 A9 gives 3 << 6 | 0x29 = U+00E9.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return U'\uFFFD';
  }
  if (i + len > text.size()) {
    ++i;
    return U'\uFFFD';
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms (C0 80 would give 0, below the minimum 0x80), values past the end of
  // Unicode and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return U'\uFFFD';
  }
  i += len;
  return cp;
}

// U+E000 takes the three-byte branch and becomes EE 80 80.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_display_text(std::string_view utf8) {
  // Fast path: no four-byte sequence, nothing to change.
  bool astral = false;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xF8) == 0xF0) {
      astral = true;
      break;
    }
  }
  if (!astral) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const char32_t cp = decode_utf8(utf8, i);
    // Malformed bytes arrive here as U+FFFD and are copied unchanged, not replaced.
    if (cp < 0x10000) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    char32_t shown = U'\uFFFD';
    for (const AstralSymbol& s : kAstralSymbols) {
      if (s.code_point == cp) shown = s.stand_in;
    }
    // The replacement takes three bytes for the four read, so the output stays within the reserved
    // size.
    append_utf8(out, shown);
  }
  return out;
}

}  // namespace qf
