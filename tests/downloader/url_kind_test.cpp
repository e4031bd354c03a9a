/*
 * Checks how a web address is sorted into video, playlist, channel or other, how the text after a
 * marker is cut out, and which addresses are refused before a download. The tables fix an order of
 * decisions: video and playlist forms win over channel markers, and these are tried as "/@",
 * "/channel/", "/c/". A marker that yields no usable name passes the turn to the next one.
 */
#include "downloader/url_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qf {
namespace {

// The unnamed namespace keeps this type apart from the different struct of the same name in
// file_names_test.cpp; without it the two would clash in one program.
struct ClassifyCase {
  std::string address;
  UrlKind expected;
};

// gtest finds this by argument-dependent lookup and shows the address instead of the struct's raw
// bytes.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class ClassifyUrlTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyUrlTest, GivesKind) {
  const auto& c = GetParam();
  EXPECT_EQ(classify_url(c.address), c.expected) << "kind " << static_cast<int>(classify_url(c.address).kind)
                                                 << " channel '" << classify_url(c.address).channel << "'";
}

const std::string yt = "https://www.youtube.com";

// In "/@/channel/UC9" the text after "/@" is empty because the next slash ends it, so "/channel/"
// gets its turn and gives UC9. "." is not taken as a name, which leaves "/@./videos" as other.
INSTANTIATE_TEST_SUITE_P(
    Examples, ClassifyUrlTest,
    testing::Values(ClassifyCase{yt + "/watch?v=abc&list=PL1", UrlKind::video()},
                    ClassifyCase{yt + "/playlist?list=PL1", UrlKind::playlist()},
                    ClassifyCase{yt + "/@SomeHandle/videos", UrlKind::channel_named("SomeHandle")},
                    ClassifyCase{yt + "/@SomeHandle?x=1", UrlKind::channel_named("SomeHandle")},
                    ClassifyCase{yt + "/channel/UC123", UrlKind::channel_named("UC123")},
                    ClassifyCase{yt + "/c/Name#top", UrlKind::channel_named("Name")},
                    ClassifyCase{yt + "/@/channel/UC9", UrlKind::channel_named("UC9")},
                    ClassifyCase{yt + "/@./videos", UrlKind::other()},
                    ClassifyCase{yt + "/about", UrlKind::other()},
                    ClassifyCase{"https://youtu.be/xyz", UrlKind::video()}));

// Only the first place of a marker counts: in "/@?x/@second" the question mark ends an empty name,
// and the later handle is not looked at. Markers are found anywhere, even in a query or fragment,
// as "/feed?next=/@handle" shows. In "/channel/./c/.." both candidates are refused, while "..." is
// an ordinary name. Percent escapes and UTF-8 bytes come back undecoded, and matching is
// case-sensitive, so "/WATCH?V=abc" is no video.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ClassifyUrlTest,
    testing::Values(ClassifyCase{"", UrlKind::other()}, ClassifyCase{"   ", UrlKind::other()},
                    // A marker at the very end yields nothing and falls through.
                    ClassifyCase{yt + "/@", UrlKind::other()},
                    ClassifyCase{yt + "/watch?v=1/@", UrlKind::video()},
                    ClassifyCase{yt + "/@/c/Custom", UrlKind::channel_named("Custom")},
                    // Markers go in their fixed order, not by position.
                    ClassifyCase{yt + "/channel/UC1/@handle", UrlKind::channel_named("handle")},
                    ClassifyCase{yt + "/@first/x/@second", UrlKind::channel_named("first")},
                    ClassifyCase{yt + "/@?x/@second", UrlKind::other()},
                    ClassifyCase{yt + "/@%E2%9C%93name", UrlKind::channel_named("%E2%9C%93name")},
                    ClassifyCase{yt + "/@a b\\c", UrlKind::channel_named("a b\\c")},
                    ClassifyCase{yt + "/@caf\xC3\xA9\xE2\x9C\x93/x",
                                 UrlKind::channel_named("caf\xC3\xA9\xE2\x9C\x93")},
                    ClassifyCase{yt + "/@..", UrlKind::other()},
                    ClassifyCase{yt + "/@../channel/UC2", UrlKind::channel_named("UC2")},
                    ClassifyCase{yt + "/channel/./c/..", UrlKind::other()},
                    ClassifyCase{yt + "/@.../x", UrlKind::channel_named("...")},
                    ClassifyCase{yt + "/@name/playlist?list=PL2", UrlKind::playlist()},
                    ClassifyCase{yt + "/WATCH?V=abc", UrlKind::other()},
                    ClassifyCase{"https://YOUTU.BE/xyz", UrlKind::other()},
                    ClassifyCase{"https://youtu.be", UrlKind::other()},
                    ClassifyCase{yt + "/feed?next=/@handle", UrlKind::channel_named("handle")},
                    ClassifyCase{yt + "/#/c/frag", UrlKind::channel_named("frag")},
                    ClassifyCase{yt + "/@a&b", UrlKind::channel_named("a")},
                    ClassifyCase{"-not-an-address", UrlKind::other()}));

struct SegmentCase {
  std::string text;
  std::string marker;
  std::optional<std::string> expected;
};

TEST(SegmentAfterTest, TakesTextUpToFirstStopCharacter) {
  // In "a/@/b/@c" the first marker is followed at once by a slash, so the result is nothing rather
  // than "c". In "mm" the first m is the marker and the second the segment. "/@." does give ".",
  // so refusing that name is left to classify_url.
  const SegmentCase cases[] = {
      {"a/@x/y", "/@", "x"},
      {"a/@x?y", "/@", "x"},
      {"a/@x&y", "/@", "x"},
      {"a/@x#y", "/@", "x"},
      {"a/@xyz", "/@", "xyz"},
      {"a/@", "/@", std::nullopt},
      {"a/@/b/@c", "/@", std::nullopt},
      {"none", "/@", std::nullopt},
      {"/@.", "/@", "."},
      {"m", "m", std::nullopt},
      {"mm", "m", "m"},
  };
  for (const auto& c : cases) {
    const auto got = segment_after(c.text, c.marker);
    if (c.expected) {
      // Must be fatal, because the next line dereferences the result.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
}

TEST(SegmentAfterTest, IsAViewIntoTheText) {
  const std::string text = "https://x/@handle/videos";
  const auto got = segment_after(text, "/@");
  ASSERT_TRUE(got.has_value());
  // Equal pointers prove that nothing was copied, so a caller must keep the text alive for as long
  // as it uses the segment.
  EXPECT_EQ(got->data(), text.data() + text.find("handle"));
}

}  // namespace
TEST(DownloadAddressFaultTest, RefusesOnlyAnAddressHoldingANul) {
  using namespace std::string_view_literals;
  EXPECT_EQ(download_address_fault("https://www.youtube.com/@Handle/x"), std::nullopt);
  // The sv suffix keeps the full length; as a plain C string the address would end at "@Ha" and
  // hold no NUL. A program argument ends the same way, so yt-dlp would be given a different
  // address.
  EXPECT_EQ(download_address_fault("https://www.youtube.com/@Ha\0ndle/x"sv), "URL contains a NUL character");
  EXPECT_EQ(download_address_fault("\0"sv), "URL contains a NUL character");
}

}  // namespace qf
