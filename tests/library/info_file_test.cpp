#include "library/info_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "library/support/temp_tree.hpp"

namespace qf {
namespace {

using qf::testing::TempTree;

std::optional<double> duration_of(TempTree& tree, const std::string& info_text, InfoFileReader& reader) {
  return reader.read(tree.file("T [x].info.json", info_text)).duration_secs;
}

struct DurationCase {
  std::string info_text;
  std::optional<double> expected;
};

TEST(InfoFileReader, DurationTable) {
  const std::vector<DurationCase> cases = {
      {R"({"duration": 12.5})", 12.5},
      {R"({"duration": -3})", -3.0},
      {R"({"duration": 0})", 0.0},
      {R"({"duration": 1e2})", 100.0},
      {R"({"duration": 9007199254740993})", 9007199254740992.0},
      {R"({"duration": 18446744073709551615})", 18446744073709551615.0},
      {R"({"duration": -9223372036854775808})", -9223372036854775808.0},
      {"{\"title\": \"x\", \"duration\": 7}\n  \n", 7.0},
      {R"({"duration": "12"})", std::nullopt},
      {R"({"duration": null})", std::nullopt},
      {R"({"duration": true})", std::nullopt},
      {R"({"duration": [1]})", std::nullopt},
      {R"({"length": 12})", std::nullopt},
      {R"({"nested": {"duration": 12}})", std::nullopt},
      {R"([{"duration": 12}])", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
      {R"({"duration": 12} x)", std::nullopt},
      {R"({"duration": 12}{})", std::nullopt},
      {R"({"duration": 12)", std::nullopt},
      {"{\"duration\": 12, \"title\": \"\xFF\"}", std::nullopt},
      {"{\"duration\": 12, \"title\": \"\xC3\xA9\"}", 12.0},
      {"\xEF\xBB\xBF{\"duration\": 12}", std::nullopt},
      {R"({"duration": 1e400})", std::nullopt},
      // Integers beyond 64 bits are still numbers, read as the nearest float, wherever they stand.
      {R"({"duration": 18446744073709551616})", 18446744073709551616.0},
      {R"({"duration": -9223372036854775809})", -9223372036854775808.0},
      {R"({"formats": [{"filesize": 123456789012345678901234567890}], "duration": 5})", 5.0},
      {R"({"note": "99999999999999999999", "duration": 123456789012345678901})", 123456789012345678901.0},
      {R"({"duration": 012345678901234567890})", std::nullopt},
      {R"({"duration": 5, "x": 1234567890123456789012345678901234567890e400})", std::nullopt},
      // A repeated key: the last value counts, as with a general JSON reader's map.
      {R"({"duration": 1, "duration": 2})", 2.0},
  };
  for (const auto& c : cases) {
    TempTree tree;
    InfoFileReader fresh;
    EXPECT_EQ(duration_of(tree, c.info_text, fresh), c.expected) << c.info_text;
  }
  // One reader for every file, as each scan worker has: nothing of a file stays for the next one.
  InfoFileReader shared;
  for (const auto& c : cases) {
    TempTree tree;
    EXPECT_EQ(duration_of(tree, c.info_text, shared), c.expected) << "shared: " << c.info_text;
  }
}

TEST(InfoFileReader, UnreadableFileGivesNothing) {
  TempTree tree;
  InfoFileReader reader;
  const InfoFacts missing = reader.read(tree.root() / "gone.info.json");
  EXPECT_EQ(missing.duration_secs, std::nullopt);
  EXPECT_FALSE(missing.meta);
  const InfoFacts folder = reader.read(tree.dir("folder.info.json"));
  EXPECT_EQ(folder.duration_secs, std::nullopt);
  EXPECT_FALSE(folder.meta);
}

TEST(InfoFileReader, LargeFileIsReadWhole) {
  TempTree tree;
  // The duration sits after a megabyte of other text, so a partial read would miss it.
  const std::string text = "{\"padding\": \"" + std::string(1 << 20, 'p') + "\", \"duration\": 42}";
  InfoFileReader reader;
  EXPECT_EQ(duration_of(tree, text, reader), 42.0);
  // The buffer grown for it holds nothing of it for a shorter file.
  EXPECT_EQ(duration_of(tree, R"({"duration": 7})", reader), 7.0);
}

TEST(InfoFileReader, FilesBeyondTheCapAreUnreadableAndTheReaderGoesOn) {
  TempTree tree;
  const std::string head = R"({"duration": 5})";
  std::string at_cap = head;
  at_cap.resize(kMaxInfoFileBytes, ' ');
  const auto fits = tree.file("fits.info.json", at_cap);
  const auto over = tree.file("over.info.json", at_cap + " ");
  const auto good = tree.file("good.info.json", R"({"duration": 6})");
  InfoFileReader reader;
  EXPECT_EQ(reader.read(fits).duration_secs, 5.0);
  EXPECT_FALSE(reader.read(over).meta);
  EXPECT_EQ(reader.read(good).duration_secs, 6.0);
  // A sparse file far beyond the cap is refused by its size, without a read.
  const auto huge = tree.file("huge.info.json");
  if (::truncate(huge.c_str(), off_t{4} << 40) == 0) {
    EXPECT_FALSE(reader.read(huge).meta);
  }
  EXPECT_EQ(reader.read(good).duration_secs, 6.0);
  // Cut at the NUL the path would name `good`.
  EXPECT_FALSE(reader.read(good.native() + std::string("\0x", 2)).meta);
}

}  // namespace
}  // namespace qf

