#pragma once

// ImGui here keeps characters in 16 bits, so the characters above U+FFFF that
// the interface shows are drawn through private-use code points whose glyphs
// come from the fallback font (see fonts.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qf {

struct AstralSymbol {
  char32_t code_point;  // as written in the interface's texts
  char32_t stand_in;    // the private-use code point drawn for it
};

// Every character above U+FFFF that the interface shows.
[[nodiscard]] std::span<const AstralSymbol> astral_symbols();

// Every symbol below U+10000 that the interface shows (taken from the fallback
// font when the text font lacks it), as UTF-8.
[[nodiscard]] std::string_view interface_symbols();

// The text as ImGui should draw it: each known character above U+FFFF becomes
// its stand-in, any other one U+FFFD; everything else is unchanged.
[[nodiscard]] std::string to_display_text(std::string_view utf8);

// Decodes one UTF-8 sequence at text[i]; advances i. Invalid bytes give U+FFFD and advance by one.
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t code_point);

}  // namespace qf
