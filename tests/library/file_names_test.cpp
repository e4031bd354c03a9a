/*
 * Checks the functions that read meaning out of file names, mostly through tables of names and
 * expected results. classify_file_name splits a name into a stem and a kind, and
 * parse_title_and_id splits such a stem into title and id. The thumbnail test also holds
 * thumbnail_format_for_extension and classify_file_name to the same set of extensions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/file_names.hpp"

namespace qf {
namespace {

using Classified = std::optional<std::pair<std::string, FileKind>>;

// The expected pair is stem and kind; nullopt stands for a name that has no extension to split
// off.
struct ClassifyCase {
  std::string name;
  Classified expected;
};

// The endings .info.json and .live_chat.json are matched whole and in exact case; otherwise the
// name is cut at its last dot and the extension is compared without regard to case. So "Title
// [abc].Info.json" has the stem "Title [abc].Info" and the kind Other. A dot that only leads the
// name, as in ".mp4", gives nothing, while "notes." has an empty extension and is Other.
TEST(ClassifyFileName, NameTable) {
  const std::vector<ClassifyCase> cases = {
      {"Title [abc].mkv", {{"Title [abc]", FileKind::Video}}},
      {"Title [abc].webp", {{"Title [abc]", FileKind::Thumbnail}}},
      {"Title [abc].description", {{"Title [abc]", FileKind::Description}}},
      {"Title [abc].info.json", {{"Title [abc]", FileKind::InfoJson}}},
      {"Title [abc].live_chat.json", {{"Title [abc]", FileKind::LiveChat}}},
      {"Title [abc].MKV", {{"Title [abc]", FileKind::Video}}},
      {"Title [abc].WebM", {{"Title [abc]", FileKind::Video}}},
      {"a.mp4", {{"a", FileKind::Video}}},
      {"a.m4v", {{"a", FileKind::Video}}},
      {"a.mov", {{"a", FileKind::Video}}},
      {"a.avi", {{"a", FileKind::Video}}},
      {"a.jpg", {{"a", FileKind::Thumbnail}}},
      {"a.JPEG", {{"a", FileKind::Thumbnail}}},
      {"a.png", {{"a", FileKind::Thumbnail}}},
      {"Title [abc].Info.json", {{"Title [abc].Info", FileKind::Other}}},
      {"Title [abc].INFO.JSON", {{"Title [abc].INFO", FileKind::Other}}},
      {"Title [abc].Live_Chat.json", {{"Title [abc].Live_Chat", FileKind::Other}}},
      {"Title [abc].en.vtt", {{"Title [abc].en", FileKind::Other}}},
      {"Title [abc].f137.mp4.part", {{"Title [abc].f137.mp4", FileKind::Other}}},
      {"notes", std::nullopt},
      {".hidden", std::nullopt},
      {".mp4", std::nullopt},
      {"", std::nullopt},
      {"notes.", {{"notes", FileKind::Other}}},
      {".info.json", {{"", FileKind::InfoJson}}},
      {".live_chat.json", {{"", FileKind::LiveChat}}},
      {"x.live_chat.json", {{"x", FileKind::LiveChat}}},
      // The extension is lower-cased by Unicode rules, not only in ASCII.
      {"Caf\xC3\xA9 [\xC3\xA9].\xC3\x89", {{"Caf\xC3\xA9 [\xC3\xA9]", FileKind::Other}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_file_name(c.name), c.expected) << c.name;
  }
}

TEST(ClassifyFileName, KelvinSignLowerCasesToAsciiK) {
  // U+212A KELVIN SIGN lower-cases to "k", so ".M\u212AV" is a media extension.
  EXPECT_EQ(classify_file_name("a.M\xE2\x84\xAAV"), (Classified{{"a", FileKind::Video}}));
}

TEST(ThumbnailFormatForExtension, EveryThumbnailExtensionAndNoOther) {
  const std::vector<std::pair<std::string, std::optional<ThumbnailFormat>>> cases = {
      {"jpg", ThumbnailFormat::Jpeg}, {"JPEG", ThumbnailFormat::Jpeg}, {"png", ThumbnailFormat::Png},
      {"WebP", ThumbnailFormat::Webp}, {"gif", std::nullopt},          {"", std::nullopt},
      {"mkv", std::nullopt},         {"jpg ", std::nullopt},
  };
  for (const auto& [extension, expected] : cases) {
    EXPECT_EQ(thumbnail_format_for_extension(extension), expected) << extension;
    // Whatever names a thumbnail format is classified as a thumbnail, and only that.
    const auto kind = classify_file_name("a [i]." + extension);
    // Compares both directions at once. The empty extension makes the name "a [i].", which is
    // classified, but as Other, so both sides are false.
    EXPECT_EQ(kind && kind->second == FileKind::Thumbnail, expected.has_value()) << extension;
  }
}

using TitleAndId = std::optional<std::pair<std::string, std::string>>;

// The expected pair is title and id; nullopt means the stem names no video.
struct ParseCase {
  std::string stem;
  TitleAndId expected;
};

// The id lies between the last opening and the last closing bracket, and text after the closing
// one is dropped: "A [b [c]]" gives "A [b" and "c]". The title is trimmed, loses one run of
// trailing hyphens and is trimmed again, so "A - - [x]" gives "A -". When nothing is left of the
// title, as in "- [abc]", the whole stem stands in for it, blanks included.
TEST(ParseTitleAndId, StemTable) {
  const std::vector<ParseCase> cases = {
      {"Title [abc]", {{"Title", "abc"}}},
      {"Title", std::nullopt},
      {"Title [ ]", std::nullopt},
      {"Title []", std::nullopt},
      {"Title ]x[", std::nullopt},
      {"", std::nullopt},
      {"[abc]", {{"[abc]", "abc"}}},
      {"  [abc]", {{"  [abc]", "abc"}}},
      {"- [abc]", {{"- [abc]", "abc"}}},
      {"Title -- [ abc ]", {{"Title", "abc"}}},
      {"  Title  [abc]", {{"Title", "abc"}}},
      {"A - - [x]", {{"A -", "x"}}},
      {"A [b [c]]", {{"A [b", "c]"}}},
      {"Song [Live] [abc123]", {{"Song [Live]", "abc123"}}},
      {"Talk - [x1]", {{"Talk", "x1"}}},
      {"Title [abc].en", {{"Title", "abc"}}},
      {"Title [abc].f137.mp4", {{"Title", "abc"}}},
      // The last bracket pair decides; an empty one is not passed over for an earlier one.
      {"Title [abc] [ ]", std::nullopt},
      {"Title [a] [b]", {{"Title [a]", "b"}}},
      // Only hyphen-minus is removed, not other dashes.
      {"Title \xE2\x80\x93 [x]", {{"Title \xE2\x80\x93", "x"}}},
      // Unicode White_Space: no-break space, ideographic space, next line.
      {"\xC2\xA0Title\xE3\x80\x80[\xC2\x85id\xC2\xA0]", {{"Title", "id"}}},
      // A zero-width space is not White_Space and stays.
      {"Title [\xE2\x80\x8Bid]", {{"Title", "\xE2\x80\x8Bid"}}},
      {"\xE2\x80\x8B [id]", {{"\xE2\x80\x8B", "id"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_title_and_id(c.stem), c.expected) << c.stem;
  }
}

}  // namespace
}  // namespace qf
