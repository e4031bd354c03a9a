/*
 * Checks that PositionTable and ChannelList take a new stamp when their state changes, so that a
 * result kept under an old stamp can be recognised as stale. Stamps are compared for being equal
 * or not, and their order plays no part.
 */
#include "app/stamped.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qf {
namespace {

TEST(PositionTable, EveryChangeTakesANewStampAndNothingElseDoes) {
  PositionTable table;
  table = PositionMap{{"a", 1.0}, {"b", 2.0}};
  // The cases run in order on one table and build on each other: "c" goes from 3.0 to 4.0, the
  // second 4.0 changes nothing, and after "clear" the edit leaves just "x", hence the size of 1 in
  // "reads".
  const struct {
    const char* what;
    std::function<void()> act;
    bool changes;
  } cases[] = {
      {"new position", [&] { table.insert_or_assign("c", 3.0); }, true},
      {"moved position", [&] { table.insert_or_assign("c", 4.0); }, true},
      {"same position again", [&] { table.insert_or_assign("c", 4.0); }, false},
      {"erase", [&] { EXPECT_EQ(table.erase("a"), 1u); }, true},
      {"erase of a missing id", [&] { EXPECT_EQ(table.erase("a"), 0u); }, false},
      {"subscript", [&] { table["d"] = 5.0; }, true},
      {"clear", [&] { table.clear(); }, true},
      {"clear when empty", [&] { table.clear(); }, false},
      {"edit", [&] { table.edit()["x"] = 1.0; }, true},
      {"reads",
       [&] { EXPECT_FALSE(table.contains("d") || table.find("d") != table.end() || table.size() != 1); },
       false},
      {"assignment",
       [&] {
         table = PositionMap{{"e", 6.0}};
       },
       true},
      {"assignment of a copy", [&] { table = PositionTable(table); }, true},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = table.stamp();
    c.act();
    EXPECT_EQ(table.stamp() != before, c.changes) << c.what;
  }
  EXPECT_EQ(table, (PositionMap{{"e", 6.0}}));
}

TEST(ChannelList, CopiesAndMovesAreNewStatesOnBothSides) {
  Channel one;
  one.name = "One";
  ChannelList a;
  a = std::vector<Channel>{one};
  const std::uint64_t first = a.stamp();
  ChannelList copy(a);
  EXPECT_NE(copy.stamp(), first);
  EXPECT_EQ(a.stamp(), first);
  EXPECT_EQ(copy[0].name, "One");

  ChannelList moved(std::move(a));
  EXPECT_NE(a.stamp(), first);  // what was kept for `a` no longer fits what it holds
  EXPECT_NE(moved.stamp(), first);
  // Both hold the same channel, yet a stamp marks one object's state, not equal contents.
  EXPECT_NE(moved.stamp(), copy.stamp());

  const std::uint64_t target = copy.stamp();
  const std::uint64_t source = moved.stamp();
  // Both sides need new stamps: the target takes other contents and the source gives its own up.
  copy = std::move(moved);
  EXPECT_NE(copy.stamp(), target);
  EXPECT_NE(moved.stamp(), source);
  EXPECT_EQ(copy.size(), 1u);
}

}  // namespace
}  // namespace qf
