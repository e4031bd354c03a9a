/*
 * Checks text helpers against tables of raw bytes: UTF-8 validation and repair, escaping of
 * control characters, and comparison that ignores ASCII case. A loop feeds each row to the
 * function under test, so a new case needs only a new row.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf {
namespace {

// Where `valid` is true, `lossy` equals `bytes`: repair must leave well-formed text alone, even
// with a NUL inside. Such strings are built with a length, since a bare literal would end at the
// NUL.
struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;  // each maximal invalid prefix becomes one U+FFFD
};

TEST(Utf8Text, ValidityAndLossyTextTable) {
  // U+FFFD in UTF-8. The number of copies shows where decoding resumes: E2 82 could begin a
  // character, so it yields one, while C0 can begin nothing, so C0 and AF yield one each.
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Utf8Case> cases = {
      {"", true, ""},
      {"plain text", true, "plain text"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\x8D", true, "\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\x8D"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // U+FFFF and U+10FFFF
      {"a\xFF!", false, "a" + r + "!"},
      {"\x80", false, r},
      {"\xC0\xAF", false, r + r},                  // overlong "/"
      {"\xE0\x80\xAF", false, r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", false, r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", false, r},                      // cut at the end
      {"\xE2\x82x", false, r + "x"},               // cut before the next character
      {"\xF0\x9F\x94", false, r},
      {"\xC3\xA9\xFF\xC3\xA9", false, "\xC3\xA9" + r + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << ::testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(path_text(std::filesystem::path("/lib/b\xFF/x.mp4")), "/lib/b" + r + "/x.mp4");
}

TEST(ShownText, ControlsAreEscapedAndTheRestKept) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("a\0b", 3), "a\\0b"},
      {"line\nnext\ttab", "line\nnext\ttab"},
      {"cr\r esc\x1b[31m del\x7f", "cr\\r esc\\u{1b}[31m del\\u{7f}"},
      {"c1 \xC2\x85 \xC2\x9F kept \xC2\xA0 \xC3\xA9", "c1 \\u{85} \\u{9f} kept \xC2\xA0 \xC3\xA9"},
      {"cut \xC2", "cut \xC2"},
      {"not text \xFF\x80", "not text \xFF\x80"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(escaped_controls(text), shown) << ::testing::PrintToString(text);
  }
}

TEST(EqualIgnoringAsciiCase, OnlyAsciiLettersFoldTogether) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"application/JSON", "application/json", true},
      {"", "", true},
      {"json", "jsonx", false},
      {"[", "{", false},                  // 0x5B and 0x7B differ by the case bit but are no letters
      {"@", "`", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é are not ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace qf
