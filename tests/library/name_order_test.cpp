#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/name_order.hpp"

namespace qf {
namespace {

struct OrderCase {
  std::string a;
  std::string b;
  bool a_less;
  bool b_less;
};

TEST(LessIgnoringCase, PairTable) {
  const std::vector<OrderCase> cases = {
      {"apple", "Banana", true, false},
      {"Banana", "cherry", true, false},
      {"abc", "abcd", true, false},
      {"ABC", "abc", false, false},
      {"", "", false, false},
      {"", "a", true, false},
      {"zebra", "\xC3\x84gypten", true, false},
      {"part 10", "Part 2", true, false},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", false, false},
      // σ (CF 83) against ς (CF 82): a medial and a final sigma are different bytes.
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", true, false},
      {"\xE2\x84\xAA", "k", false, false},
      // Bytes compare as unsigned: every non-ASCII lead byte sorts after ASCII.
      {"~", "\xC3\xA0", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(less_ignoring_case(c.a, c.b), c.a_less) << c.a << " < " << c.b;
    EXPECT_EQ(less_ignoring_case(c.b, c.a), c.b_less) << c.b << " < " << c.a;
  }
}

TEST(LessIgnoringCase, StableSortKeepsEqualNamesInPlace) {
  std::vector<std::string> names = {"b", "News", "apple", "news", "NEWS", "Apple"};
  std::stable_sort(names.begin(), names.end(), less_ignoring_case);
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Apple", "b", "News", "news", "NEWS"}));
}

}  // namespace
}  // namespace qf
