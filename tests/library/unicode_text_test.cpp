#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/unicode_text.hpp"

namespace qf {
namespace {

struct LowerCase {
  std::string text;
  std::string expected;
};

TEST(ToLowerUnicode, FullMappingsAndFinalSigma) {
  const std::vector<LowerCase> cases = {
      {"", ""},
      {"ABC xyz 123", "abc xyz 123"},
      {"\xC3\x84gypten", "\xC3\xA4gypten"},
      // ΟΔΟΣ: the last sigma takes its final form ς, the others σ.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"\xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82 \xCF\x83"},
      // İ has a full mapping of two code points: i and a combining dot above.
      {"\xC4\xB0", "i\xCC\x87"},
      // The root locale has no Turkish dotless rule.
      {"I", "i"},
      {"\xE1\xBA\x9E", "\xC3\x9F"},
      {"\xE2\x84\xAA", "k"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x94\x8D Search", "\xF0\x9F\x94\x8D search"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_unicode(c.text), c.expected) << c.text;
  }
}

struct TrimCase {
  std::string text;
  std::string expected;
};

TEST(TrimUnicodeSpace, TextTable) {
  const std::vector<TrimCase> cases = {
      {"", ""},
      {"   ", ""},
      {"\t\n\v\f\r x \t\n\v\f\r", "x"},
      {"a b", "a b"},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\xA8\xE2\x80\xAF\xE3\x80\x80x", "x"},
      {"x\xE2\x80\x8A\xE2\x80\xA9\xE2\x81\x9F", "x"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_space(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace qf
