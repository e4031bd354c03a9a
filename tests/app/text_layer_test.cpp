/*
 * Checks that to_display_text swaps the interface's own emoji for private-use characters and
 * others above U+FFFF for U+FFFD, while lower characters and an invalid byte pass through
 * unchanged.
 */
#include "app/text_layer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qf {
namespace {

TEST(TextLayer, CharactersAboveTheBmpBecomeTheirStandIns) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain ✓ text", "plain ✓ text"},
      {"🔍", "\uE000"},
      {"· 💬", "· \uE001"},
      {"📁 Open folder", "\uE002 Open folder"},
      {"😀", "\uFFFD"},  // not one of the interface's
      {std::string("bad \xff byte"), std::string("bad \xff byte")},
  };
  for (const auto& c : cases) EXPECT_EQ(to_display_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qf
