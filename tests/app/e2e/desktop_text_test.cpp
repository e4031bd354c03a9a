// The real binary under an Xvfb of its own, on a library whose titles hold
// emoji, yt-dlp's full-width stand-ins and other scripts: the emoji of a card
// title is drawn in colour, and the replacement character's glyph shows only
// where a title really holds U+FFFD; a CJK word and an emoji typed into the
// filter find their video.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/library_app.hpp"
#include "app/support/child.hpp"
#include "app/support/harness.hpp"
#include "app/support/screenshot.hpp"
#include "app/ui/text_layer.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;
using testing::Xvfb;

constexpr const char* kEmojiTitle = "東京ラーメン 🍜 ramen";
constexpr const char* kBeforeEmoji = "東京ラーメン ";
constexpr const char* kThroughEmoji = "東京ラーメン 🍜";
// Titles that really hold U+FFFD (as the scanner writes for bytes that are not UTF-8).
constexpr std::pair<const char*, const char*> kReplacementTitles[] = {{"\uFFFD first", "rep00000001"},
                                                                      {"\uFFFD second", "rep00000002"}};

struct Box {
  int x0, y0, x1, y1;
};

Box box_of(const ItemRecord& item) {
  return {static_cast<int>(item.min.x), static_cast<int>(item.min.y), static_cast<int>(item.max.x),
          static_cast<int>(item.max.y)};
}

const std::uint8_t* pixel(const RgbaImage& img, int x, int y) {
  return img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
}

// Pixels of clear colour (not a shade of grey) inside [x0, x1) × [y0, y1).
int colour_pixels(const RgbaImage& img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(y1, img.height); ++y)
    for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x) {
      const std::uint8_t* p = pixel(img, x, y);
      const int hi = std::max({p[0], p[1], p[2]});
      const int lo = std::min({p[0], p[1], p[2]});
      if (hi - lo > 80) ++n;
    }
  return n;
}

// The smallest box around the pixels of `area` that differ from its top-left pixel.
Box ink_of(const RgbaImage& img, Box area) {
  const std::uint8_t* bg = pixel(img, area.x0, area.y0);
  Box ink{area.x1, area.y1, area.x0, area.y0};
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) {
      const std::uint8_t* p = pixel(img, x, y);
      if (p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2]) {
        ink = {std::min(ink.x0, x), std::min(ink.y0, y), std::max(ink.x1, x + 1), std::max(ink.y1, y + 1)};
      }
    }
  return ink;
}

// Where the pixels of `glyph` (a box of `img`) appear again, exactly, anywhere in `img`.
int occurrences(const RgbaImage& img, Box glyph) {
  const int w = glyph.x1 - glyph.x0;
  const int h = glyph.y1 - glyph.y0;
  int found = 0;
  for (int y = 0; y + h <= img.height; ++y)
    for (int x = 0; x + w <= img.width; ++x) {
      bool same = true;
      for (int dy = 0; dy < h && same; ++dy)
        same = std::equal(pixel(img, glyph.x0, glyph.y0 + dy), pixel(img, glyph.x0, glyph.y0 + dy) + w * 4,
                          pixel(img, x, y + dy));
      if (same) ++found;
    }
  return found;
}

// Whether two boxes of `img` hold the same pixels.
bool same_pixels(const RgbaImage& img, Box a, Box b) {
  if (a.x1 - a.x0 != b.x1 - b.x0 || a.y1 - a.y0 != b.y1 - b.y0 || a.x1 <= a.x0) return false;
  for (int dy = 0; dy < a.y1 - a.y0; ++dy) {
    if (!std::equal(pixel(img, a.x0, a.y0 + dy), pixel(img, a.x1, a.y0 + dy), pixel(img, b.x0, b.y0 + dy)))
      return false;
  }
  return true;
}

// The ink inside an item's box, less its edge.
Box ink_in(const RgbaImage& img, Box item) {
  return ink_of(img, {item.x0 + 1, item.y0 + 1, item.x1 - 1, item.y1 - 1});
}

class DesktopText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  void TearDown() override { testing::stop_child(pid); }
  Xvfb xvfb;
  pid_t pid = -1;
};

TEST_F(DesktopText, EmojiInColourAndNoReplacementGlyphs) {
  FixtureLibrary fixture;
  fixture.add_video("Tiny Kitchen 🍜", {.title = kEmojiTitle, .id = "tk000000001"});
  fixture.add_video("Tiny Kitchen 🍜", {.title = "Day 1⧸7： Why？ ｜ the ＂best＂ part", .id = "tk000000002"});
  fixture.add_video("🌊🐙 Deep Sea",
                    {.title = "東京 한국어 Ελληνικά Русский العربية ❤️",
                     .id = "sea00000001"});
  for (const auto& [title, id] : kReplacementTitles)
    fixture.add_video("🌊🐙 Deep Sea", {.title = title, .id = id});
  fixture.write_config();

  // Where the titles lie: the headless harness lays out the same panels with the same fonts.
  Box emoji_title{};
  Box first_replacement{};
  Box filter{};
  Box last_card{};
  int emoji_x0 = 0;
  int emoji_x1 = 0;
  {
    testing::Harness h;
    LibraryApp layout = new_library_app_in(h.ui(), fixture.base());
    h.frames(layout, 3);
    const ItemRecord* title = h.find(kEmojiTitle);
    const ItemRecord* replacement = h.find(kReplacementTitles[0].first);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(replacement, nullptr);
    emoji_title = box_of(*title);
    first_replacement = box_of(*replacement);
    const ItemRecord* field = h.find("filter");
    const ItemRecord* last = h.find(kReplacementTitles[1].first);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(last, nullptr);
    filter = box_of(*field);
    last_card = box_of(*last);
    float before = 0.0f;
    float through = 0.0f;
    float whole = 0.0f;
    h.frame([&](UiContext& ui) {
      ImGui::PushFont(ui.fonts.body);
      before = ImGui::CalcTextSize(to_display_text(kBeforeEmoji).c_str()).x;
      through = ImGui::CalcTextSize(to_display_text(kThroughEmoji).c_str()).x;
      whole = ImGui::CalcTextSize(to_display_text(kEmojiTitle).c_str()).x;
      ImGui::PopFont();
    });
    const float text_x = title->min.x + (title->max.x - title->min.x - whole) * 0.5f;
    emoji_x0 = static_cast<int>(std::floor(text_x + before));
    emoji_x1 = static_cast<int>(std::ceil(text_x + through));
  }

  pid = testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), fixture.base());
  ASSERT_GT(pid, 0);
  const std::string window = testing::wait_for_window(xvfb.display(), pid, "quillfern");
  ASSERT_FALSE(window.empty()) << testing::read_file(fixture.base() / "stderr.txt");
  (void)testing::wait_for_file(fixture.root() / "quillfern.db");
  // The pointer away from the window, so no item shows hovered.
  (void)testing::run_output({"xdotool", "mousemove", "1279", "1010"}, {"DISPLAY=" + xvfb.display()});
  const auto shot = fixture.base() / "shot.png";
  const RgbaImage img = testing::screenshot_at_rest(xvfb.display(), window, shot);
  ASSERT_EQ(img.width, 1280) << "the window never came to rest";
  testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, "desktop-text.png");

  // Colour where the emoji stands, grey text around it.
  const Box t = emoji_title;
  EXPECT_GT(colour_pixels(img, emoji_x0, t.y0, emoji_x1, t.y1), 20);
  EXPECT_EQ(colour_pixels(img, t.x0, t.y0, emoji_x0 - 1, t.y1), 0);
  EXPECT_EQ(colour_pixels(img, emoji_x1 + 1, t.y0, t.x1, t.y1), 0);

  // The replacement glyph as the window draws it, from the first title that holds it:
  // it shows in the two titles that hold it and nowhere else.
  const Box area = first_replacement;
  const Box first_word = ink_of(img, {area.x0 + 1, area.y0 + 1, area.x1 - 1, area.y1 - 1});
  ASSERT_LT(first_word.x0, first_word.x1) << "no title drawn there";
  // The glyph alone: the ink up to the first blank column.
  Box glyph = first_word;
  for (int x = first_word.x0 + 1; x < first_word.x1; ++x) {
    if (ink_of(img, {x, first_word.y0, x + 1, first_word.y1}).x0 > x) {
      glyph.x1 = x;
      break;
    }
  }
  glyph = ink_of(img, {glyph.x0 - 1, area.y0 + 1, glyph.x1, area.y1 - 1});
  EXPECT_GT(glyph.x1 - glyph.x0, 4);
  EXPECT_EQ(occurrences(img, glyph), 2);

  // Typed through the window's own character input: the other cards go.
  const auto x = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + xvfb.display()});
    return testing::run_output(argv);
  };
  (void)x({"xdotool", "mousemove", "--window", window, std::to_string((filter.x0 + filter.x1) / 2),
           std::to_string((filter.y0 + filter.y1) / 2), "click", "1"});
  (void)x({"xdotool", "type", "--delay", "60", "ラーメン 🍜"});
  (void)x({"xdotool", "mousemove", "1279", "1010"});
  const RgbaImage filtered = testing::screenshot_at_rest(xvfb.display(), window, shot);
  ASSERT_EQ(filtered.width, 1280);
  testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, "desktop-text-filtered.png");
  const int x_end = std::min(img.width, t.x1 + 200);
  EXPECT_GT(testing::changed_pixels(img, filtered, t.x0, last_card.y0, x_end, last_card.y1), 50)
      << "the last card is still there";
  EXPECT_EQ(ink_of(filtered, {last_card.x0, last_card.y0, x_end, last_card.y1}).x0, x_end) << "not empty";
  EXPECT_GT(colour_pixels(filtered, filter.x0, filter.y0, filter.x1, filter.y1), 10) << "the typed emoji";
  EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
}

struct Title {
  const char* title;
  const char* id;
};

// Titles the way a browser shows them: shaped, joined, right to left, marks on their base.
class ShapedTitles : public DesktopText {
 protected:
  // The window showing `titles` (one card each, all on the first screen), and the ink of each title.
  // `channel` holds one more video, "·", of its own.
  std::vector<Box> ink_of_titles(const std::vector<Title>& titles, const char* screenshot, RgbaImage& img,
                                 const std::string& channel = {}) {
    FixtureLibrary fixture;
    for (const Title& t : titles) fixture.add_video("Scripts", {.title = t.title, .id = t.id});
    if (!channel.empty()) fixture.add_video(channel, {.title = "·", .id = "other000001"});
    fixture.write_config();
    std::vector<Box> boxes;
    {
      testing::Harness h;
      LibraryApp layout = new_library_app_in(h.ui(), fixture.base());
      h.frames(layout, 3);
      if (!channel.empty()) {
        const std::vector<ItemRecord>& items = h.ui().items;
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const ItemRecord& r) {
          return r.cut && r.label.starts_with(channel);
        })) << "the channel's name is cut in the sidebar";
      }
      for (const Title& t : titles) {
        const ItemRecord* item = h.find(t.title);
        EXPECT_TRUE(item != nullptr && !item->cut) << t.id;
        if (item == nullptr) return {};
        boxes.push_back(box_of(*item));
      }
    }
    pid = testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), fixture.base());
    EXPECT_GT(pid, 0);
    const std::string window = testing::wait_for_window(xvfb.display(), pid, "quillfern");
    EXPECT_FALSE(window.empty()) << testing::read_file(fixture.base() / "stderr.txt");
    if (window.empty()) return {};
    (void)testing::wait_for_file(fixture.root() / "quillfern.db");
    (void)testing::run_output({"xdotool", "mousemove", "1279", "1010"}, {"DISPLAY=" + xvfb.display()});
    const auto shot = fixture.base() / "shot.png";
    img = testing::screenshot_at_rest(xvfb.display(), window, shot);
    EXPECT_EQ(img.width, 1280) << "the window never came to rest";
    if (img.width != 1280) return {};
    testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, screenshot);
    EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
    testing::stop_child(pid);
    pid = -1;
    std::vector<Box> ink;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      ink.push_back(ink_in(img, boxes[i]));
      EXPECT_LT(ink.back().x0, ink.back().x1) << titles[i].id << " drew nothing";
    }
    return ink;
  }
};

TEST_F(ShapedTitles, FlagsAreOneEmojiAndArabicLettersJoin) {
  RgbaImage img;
  const std::vector<Box> ink = ink_of_titles({{"🇯🇵", "flag0000001"},
                                              {"🍜", "ramen000001"},
                                              {"سلام", "arabic00001"},
                                              {"س\u200Cل\u200Cا\u200Cم", "arabic00002"}},
                                             "desktop-text-emoji-arabic.png", img,
                                             "قناة الطبخ العربي مع سارة وأصدقائها في المطبخ الكبير");
  ASSERT_EQ(ink.size(), 4u);
  const int flag_width = ink[0].x1 - ink[0].x0;
  const int emoji_width = ink[1].x1 - ink[1].x0;
  EXPECT_LE(std::abs(flag_width - emoji_width), 2) << flag_width << " against " << emoji_width;
  EXPECT_GT(colour_pixels(img, ink[0].x0, ink[0].y0, ink[0].x1, ink[0].y1), 20);
  // Kept apart by U+200C the letters take their own forms, each as wide as it is alone.
  EXPECT_FALSE(same_pixels(img, ink[2], ink[3]));
  EXPECT_GT((ink[3].x1 - ink[3].x0) - (ink[2].x1 - ink[2].x0), 2) << "joined letters take less room";
}

TEST_F(ShapedTitles, HebrewReadsFromTheRightAndMarksSitOnTheirBase) {
  RgbaImage img;
  const std::vector<Box> ink = ink_of_titles({{"אבג", "hebrew00001"},
                                              {"\u202Dגבא\u202C", "hebrew00002"},
                                              {"E\u0301TE\u0301 A\u0300 MONTRE\u0301AL", "capital0001"},
                                              {"ÉTÉ À MONTRÉAL", "capital0002"},
                                              {"Tie\u0302\u0301ng Vie\u0323\u0302t", "vietnam0001"},
                                              {"Tiếng Việt", "vietnam0002"}},
                                             "desktop-text-rtl-marks.png", img);
  ASSERT_EQ(ink.size(), 6u);
  // As its letters forced left to right in the other order.
  EXPECT_TRUE(same_pixels(img, ink[0], ink[1]));
  // As the precomposed letters.
  EXPECT_TRUE(same_pixels(img, ink[2], ink[3]));
  EXPECT_TRUE(same_pixels(img, ink[4], ink[5]));
}

}  // namespace
}  // namespace qf
