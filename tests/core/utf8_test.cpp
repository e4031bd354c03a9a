/*
 * Tests decoding and encoding of UTF-8 one code point at a time. Decoding walks a string by an
 * index that the call moves; encoding appends to a string, and the result is decoded again to show
 * that both directions agree.
 */
#include "utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qf {
namespace {

TEST(NextCodePoint, StepsOverEachCodePointOrMaximalInvalidPart) {
  struct Case {
    std::string bytes;
    std::vector<std::optional<char32_t>> code_points;  // none: an ill-formed part
  };
  const std::vector<Case> cases = {
      {"a\xC3\xA9", {U'a', U'\u00E9'}},
      {"\xE2\x9C\x93\xF0\x9F\x94\x8D", {U'\u2713', U'\U0001F50D'}},
      {std::string("\0", 1), {U'\0'}},
      {"\xEF\xBF\xBD", {U'\uFFFD'}},  // a real U+FFFD is not an error
      {"\xE2\x82x", {std::nullopt, U'x'}},
      {"\xF0\x9F\x94", {std::nullopt}},
      {"\xC0\xAF", {std::nullopt, std::nullopt}},
      {"\xED\xA0\x80", {std::nullopt, std::nullopt, std::nullopt}},
      {"\x80\xC3\xA9", {std::nullopt, U'\u00E9'}},
  };
  for (const auto& c : cases) {
    std::vector<std::optional<char32_t>> got;
    // The call moves `i` past what it consumed, so the loop has no step of its own. It must
    // advance on ill-formed input too, or this would never end.
    for (std::size_t i = 0; i < c.bytes.size();) got.push_back(next_code_point(c.bytes, i));
    EXPECT_EQ(got, c.code_points) << ::testing::PrintToString(c.bytes);
  }
}

TEST(AppendCodePoint, EncodesEachLengthAndDecodesBack) {
  // These values sit on both sides of each change in length: 7F and 80, 7FF and 800, FFFF and
  // 10000, plus both ends of the range.
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'\0', std::string("\0", 1)}, {U'\x7F', "\x7F"},         {U'\x80', "\xC2\x80"},
      {U'\u07FF', "\xDF\xBF"},       {U'\u0800', "\xE0\xA0\x80"}, {U'\uFFFF', "\xEF\xBF\xBF"},
      {U'\U00010000', "\xF0\x90\x80\x80"}, {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [code_point, bytes] : cases) {
    // The leading "<" shows that earlier content survives the append; it is also why decoding
    // starts at index 1.
    std::string out = "<";
    append_code_point(out, code_point);
    EXPECT_EQ(out, "<" + bytes) << static_cast<std::uint32_t>(code_point);
    std::size_t i = 1;
    EXPECT_EQ(next_code_point(out, i), code_point);
    EXPECT_EQ(i, out.size());
  }
}

}  // namespace
}  // namespace qf
