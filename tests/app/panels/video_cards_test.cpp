/*
 * Draws a LibraryApp through frames of a Harness and checks how the video cards react to clicks
 * and how their thumbnails are loaded. A test builds an app from channels made in memory, runs a
 * frame or more so that there are recorded items to aim at, acts on one by its label, then reads
 * the app's fields. A change in how a card looks is read from the items of a further frame. The
 * thumbnail tests write real JPEG files to a temporary folder and count created textures against a
 * budget of six loads a frame.
 */
#include "app/panels/video_cards.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "app/support/test_images.hpp"
#include "library/support/video_edit.hpp"

namespace qf {
namespace {

using testing::card_ids;
using testing::click_item;
using testing::Harness;
using testing::make_app;
using testing::make_channel;
using testing::make_video;

// Keeps the folder in the base class, so it is constructed before a derived fixture's harness and
// destroyed after it.
class VideoCardsTest : public ::testing::Test {
 protected:
  [[nodiscard]] const std::filesystem::path& temp() const { return dir.path(); }
  const testing::TempDir dir{"qf-cards"};
};

// Holds a harness of the default size. A test that needs another window size derives from
// VideoCardsTest and builds its own, because the size is a constructor argument.
class NormalCards : public VideoCardsTest {
 protected:
  Harness h;
};

// The base size is 176 x 99. At 0.5 the height is 49.5 and must come out as 50, where truncation
// would give 49; the other scales give whole numbers.
TEST(ThumbnailSize, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(thumbnail_size(0.5f).x, 88.0f);
  EXPECT_EQ(thumbnail_size(0.5f).y, 50.0f);
  EXPECT_EQ(thumbnail_size(1.0f).x, 176.0f);
  EXPECT_EQ(thumbnail_size(1.0f).y, 99.0f);
  EXPECT_EQ(thumbnail_size(2.0f).x, 352.0f);
  EXPECT_EQ(thumbnail_size(2.0f).y, 198.0f);
}

TEST_F(NormalCards, ClicksSelectAndDoubleClickPlays) {
  LibraryApp app =
      make_app({make_channel("News", {make_video("Alpha", "a1"), make_video("Beta", "b1", {}, {}, false)})});
  h.frames(app, 2);
  ASSERT_TRUE(h.click("Alpha", app));  // the title
  EXPECT_EQ(app.selected_id, "a1");
  // Both cards have a "Details" button, and Beta is drawn after Alpha, so the last match belongs
  // to b1.
  click_item(h, h.find_all("Details").back(), app);
  EXPECT_EQ(app.selected_id, "b1");
  EXPECT_FALSE(app.now_playing_id);

  ASSERT_TRUE(h.double_click("thumbnail [b1]", app));  // no media file: selects only
  EXPECT_EQ(app.selected_id, "b1");
  EXPECT_FALSE(app.now_playing_id);

  ASSERT_TRUE(h.double_click("thumbnail [a1]", app));
  EXPECT_EQ(app.now_playing_id, "a1");
  EXPECT_EQ(app.selected_id, "a1");
  EXPECT_EQ(app.status, "Playing Alpha [a1].mp4");

  // Both fields are cleared because the double click left them at a1, which would let the next
  // checks pass without the click doing anything.
  app.now_playing_id.reset();
  app.selected_id.reset();
  ASSERT_TRUE(h.click("thumbnail [a1]", app));  // a single click selects without playing
  EXPECT_EQ(app.selected_id, "a1");
  EXPECT_FALSE(app.now_playing_id);
  h.frame(app);
  EXPECT_TRUE(testing::find_kind(h, "Alpha", ItemKind::Selectable)->selected);

  app.selected_id.reset();  // the details panel has a "▶ Play" of its own
  h.frame(app);
  EXPECT_EQ(h.find_all("▶ Play").size(), 1u);  // the row without media has none
  ASSERT_TRUE(h.click("▶ Play", app));
  EXPECT_EQ(app.now_playing_id, "a1");
}

// Beside the downloads panel in the smallest window the list is too narrow for thumbnails and
// full labels: the buttons show their marks, are named on hover, and still act.
TEST_F(VideoCardsTest, NarrowListKeepsEveryActionAsAShortButton) {
  Harness h(ImVec2(800, 500));
  LibraryApp app = make_app({make_channel("News", {make_video("Alpha", "a1", 61, 1000)})});
  app.show_downloads = true;
  // 30 seconds is past the point where a resume button appears, so this card has all its actions
  // to squeeze in.
  app.positions = {{"a1", 30.0}};
  h.frames(app, 3);
  EXPECT_FALSE(h.has_item("thumbnail [a1]"));
  EXPECT_FALSE(h.has_item("▶ Play"));
  // Play stands last because the check for "Details" requires that nothing is playing yet, and all
  // rows act on the same app.
  const struct {
    const char* label;
    const char* hover;
    std::function<bool(const LibraryApp&)> done;
  } buttons[] = {
      {"ℹ", "Details", [](const LibraryApp& a) { return a.selected_id == "a1" && !a.now_playing_id; }},
      {"○", "Toggle watched", [](const LibraryApp& a) { return a.watched.contains("a1"); }},
      {"▶", "Play", [](const LibraryApp& a) { return a.now_playing_id == "a1"; }},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.label);
    ASSERT_TRUE(h.hover(b.label, app));
    EXPECT_TRUE(h.hover_text_shown(b.hover));
    ASSERT_TRUE(h.click(b.label, app));
    EXPECT_TRUE(b.done(app));
  }
  EXPECT_TRUE(h.has_item("⏩"));
}

TEST_F(NormalCards, SelectModeTicksAndNeverPlays) {
  LibraryApp app = make_app({make_channel("News", {make_video("Alpha", "a1")})});
  app.select_mode = true;
  h.frames(app, 2);
  EXPECT_FALSE(h.has_item("▶ Play"));
  EXPECT_FALSE(h.has_item("Details"));
  EXPECT_FALSE(h.has_item("○"));
  ASSERT_TRUE(h.double_click("thumbnail [a1]", app));
  EXPECT_FALSE(app.now_playing_id);
  EXPECT_FALSE(app.selected_id);
  // A double click may leave a tick behind, so the ticks are cleared to start the table from a
  // known state.
  app.checked.clear();

  // The clicks build on each other, each flipping the tick of a1: on by the box, off by the title,
  // on by the thumbnail, off by the box. The box is looked up as "☑" the last time because its
  // label follows the state.
  const struct {
    const char* label;
    bool checked_after;
  } clicks[] = {{"☐", true}, {"Alpha", false}, {"thumbnail [a1]", true}, {"☑", false}};
  for (const auto& c : clicks) {
    // Redraws before the click, so that the label looked up reflects the tick left by the previous
    // step.
    h.frame(app);
    ASSERT_TRUE(h.click(c.label, app)) << c.label;
    EXPECT_EQ(app.checked.contains("a1"), c.checked_after) << c.label;
  }
  EXPECT_FALSE(app.selected_id);
}

TEST_F(NormalCards, WatchedButtonTogglesAndDims) {
  LibraryApp app = make_app({make_channel("News", {make_video("Alpha", "a1"), make_video("Beta", "b1")})});
  h.frames(app, 2);
  // Taken before anything is watched, as the reference for both cards: Alpha must move away from
  // it and Beta must keep it.
  const ImU32 unwatched_colour = testing::find_kind(h, "Alpha", ItemKind::Selectable)->text_colour;
  ASSERT_TRUE(h.hover("○", app));
  EXPECT_TRUE(h.hover_text_shown("Toggle watched"));
  ASSERT_TRUE(h.click("○", app));
  EXPECT_TRUE(app.watched.contains("a1"));
  h.frame(app);
  EXPECT_EQ(h.find_all("✓").size(), 1u);
  EXPECT_NE(testing::find_kind(h, "Alpha", ItemKind::Selectable)->text_colour, unwatched_colour);
  EXPECT_EQ(testing::find_kind(h, "Beta", ItemKind::Selectable)->text_colour, unwatched_colour);
  ASSERT_TRUE(h.click("✓", app));
  EXPECT_FALSE(app.watched.contains("a1"));
}

TEST_F(NormalCards, ResumeButtonFromFiveSeconds) {
  // The limit is exclusive: 5.0 gives no button and 5.5 does. Fractions of a second are dropped,
  // not rounded, and hours appear when needed: 3725.9 is 1 h, 2 min and 5.9 s, shown as 1:02:05.
  const struct {
    double position;
    const char* label;
  } cases[] = {{5.0, nullptr}, {5.5, "⏩ 0:05"}, {3725.9, "⏩ 1:02:05"}};
  for (const auto& c : cases) {
    LibraryApp app = make_app({make_channel("News", {make_video("Alpha", "a1")})});
    app.positions = {{"a1", c.position}};
    h.frames(app, 2);
    // Searches by prefix instead of a full label, so that a resume button with an unexpected time
    // also fails the case that wants none.
    bool any = false;
    for (const ItemRecord& item : h.ui().items) any = any || item.label.starts_with("⏩");
    if (c.label == nullptr) {
      EXPECT_FALSE(any) << c.position;
      continue;
    }
    ASSERT_TRUE(h.has_item(c.label)) << c.position;
    EXPECT_EQ(h.find(c.label)->kind, ItemKind::SmallButton);
    ASSERT_TRUE(h.click(c.label, app));
    EXPECT_EQ(app.now_playing_id, "a1");
  }
}

TEST_F(NormalCards, MetaRow) {
  // 61 seconds must show as 1:01 and 1536 bytes as 2 KB, in whole units rounded up from about one
  // and a half.
  Video full = make_video("Full", "f1", 61, 1536);
  full.has_live_chat = true;
  LibraryApp app = make_app({make_channel("News", {full, make_video("Bare", "b1", {}, {}, false)})});
  h.frames(app, 2);
  for (const char* text : {"News", "f1", "1:01", "2 KB", "· 💬", "b1", "· no video file"})
    EXPECT_TRUE(testing::has_label(h, text)) << text;

  app.view = {LibraryView::Channel{0}};
  // Leaves just the bare video, so that the labels of the full one cannot hide a stray separator.
  // With no duration, size or channel name to show, no lone "·" may remain.
  app.channels.edit()[0].videos.erase(app.channels[0].videos.begin());
  h.frames(app, 2);
  EXPECT_TRUE(testing::has_label(h, "b1"));
  EXPECT_TRUE(testing::has_label(h, "· no video file"));
  EXPECT_FALSE(testing::has_label(h, "News"));
  EXPECT_FALSE(testing::has_label(h, "·"));
}

// Fixture for counting loads. With all cards in view, what is loaded in a frame depends on the
// budget and not on scrolling.
class ThumbnailLoading : public VideoCardsTest {
 protected:
  // Tall enough for twenty cards in view.
  Harness h{ImVec2(1280.0f, 4000.0f)};

  // Encodes one picture and writes it once per video under a path of its own, so each card needs
  // its own load. The two-digit numbers make title order equal to index order, which lets tests
  // say that the first six cards are those with i < 6.
  LibraryApp rows_with_thumbnails(int count, int width = 120, int height = 90) {
    const auto jpeg = testing::encode_jpeg(testing::gradient_image(width, height));
    std::vector<Video> videos;
    for (int i = 0; i < count; ++i) {
      Video v = make_video(fmt::format("Video {:02}", i), fmt::format("v{:02}", i));
      qf::testing::set_thumbnail_path(v, temp() / fmt::format("Video {:02} [v{:02}].jpg", i, i));
      testing::write_bytes(*v.thumbnail_path(), jpeg);
      videos.push_back(v);
    }
    return make_app({make_channel("News", std::move(videos))});
  }
};

// With six loads a frame, twenty cards take four frames: 6, 12, 18, 20. A repaint is requested
// while cards still wait, that is after the first three frames with 14, 8 and 2 left, and must
// stop once the last two are loaded. The 120 x 90 picture is enlarged by 1.1 until its height
// fills the card, which gives 132 x 99.
TEST_F(ThumbnailLoading, SixPerFrameTopFirstWithRepaints) {
  LibraryApp app = rows_with_thumbnails(20);
  const int expected[] = {6, 12, 18, 20, 20};
  for (int frame = 0; frame < 5; ++frame) {
    h.frame(app);
    EXPECT_EQ(h.textures().creates, expected[frame]) << frame;
    EXPECT_EQ(h.ui().repaint_now, frame < 3) << frame;
    if (frame == 0) {
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ(app.thumbnails.find(*app.channels[0].videos[i].thumbnail_path()).has_value(), i < 6) << i;
    }
  }
  // 120 x 90 fitted into the 176 x 99 card.
  EXPECT_EQ(h.textures().sizes.front(), (std::pair<int, int>{132, 99}));
  EXPECT_EQ(h.textures().live(), 20);
}

TEST_F(ThumbnailLoading, DecodedAtTheDrawnSizeAndAgainWhenTheCardsGrow) {
  LibraryApp app = rows_with_thumbnails(1, 1280, 720);
  const std::filesystem::path path = *app.channels[0].videos[0].thumbnail_path();
  using Size = std::pair<int, int>;
  // Each step: content scale, card scale, and the textures created so far.
  const struct {
    // The wanted size is 176 x 99 times both scales. The steps run on one app, so the list of
    // sizes only grows: 2 x 2 would ask for 704 x 396 and is held at 384 x 216, and the last step
    // wants 352 x 198, which the larger texture already covers.
    float scale, card_scale;
    std::vector<Size> sizes;
  } steps[] = {
      {1.0f, 1.0f, {{176, 99}}},
      {1.0f, 0.5f, {{176, 99}}},  // smaller cards keep the texture they have
      {1.0f, 2.0f, {{176, 99}, {352, 198}}},
      {2.0f, 2.0f, {{176, 99}, {352, 198}, {384, 216}}},  // never past the largest texture
      {2.0f, 1.0f, {{176, 99}, {352, 198}, {384, 216}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(fmt::format("scale {} card scale {}", step.scale, step.card_scale));
    h.ui().scale = step.scale;
    app.card_scale = step.card_scale;
    h.frames(app, 2);
    EXPECT_EQ(h.textures().sizes, step.sizes);
    EXPECT_EQ(h.textures().live(), 1);  // the grown texture replaced the old one
    ASSERT_TRUE(app.thumbnails.find(path) && app.thumbnails.find(path)->texture);
    // The cache's byte count must equal the one texture it holds; the bytes of a replaced texture
    // may not stay in the sum.
    EXPECT_EQ(app.thumbnails.bytes(), app.thumbnails.find(path)->texture->bytes());
  }
}

TEST_F(ThumbnailLoading, GrowingCardsShareTheFrameBudgetAndKeepTheOldTextureMeanwhile) {
  LibraryApp app = rows_with_thumbnails(8, 1280, 720);
  // Two frames load the eight cards, six and then two; the third has nothing left to load.
  h.frames(app, 3);
  ASSERT_EQ(h.textures().creates, 8);
  app.card_scale = 2.0f;
  h.frame(app);
  // Six decoded again at the new size; the others still show their small texture.
  EXPECT_EQ(h.textures().creates, 14);
  EXPECT_TRUE(h.ui().repaint_now);
  for (int i = 0; i < 8; ++i) {
    auto cached = app.thumbnails.find(*app.channels[0].videos[static_cast<std::size_t>(i)].thumbnail_path());
    ASSERT_TRUE(cached && cached->texture) << i;
    // 352 is the new width at card scale 2, 176 the old one. The last two cards keep a usable
    // texture until their turn comes in the next frame.
    EXPECT_EQ(cached->texture->width(), i < 6 ? 352 : 176) << i;
  }
  h.frames(app, 2);
  // Eight first loads and eight reloads make 16, while the live count stays at 8 because each new
  // texture replaces an old one.
  EXPECT_EQ(h.textures().creates, 16);
  EXPECT_EQ(h.textures().live(), 8);
}

TEST_F(ThumbnailLoading, CorruptAndMissingFilesAreTriedOnce) {
  LibraryApp app = rows_with_thumbnails(2);
  testing::write_bytes(*app.channels[0].videos[0].thumbnail_path(), {0xff, 0xd8, 0xff, 0x00, 0x13});
  // The video keeps its path, so the card still tries to load a file that no longer exists.
  std::filesystem::remove(*app.channels[0].videos[1].thumbnail_path());
  h.frame(app);
  EXPECT_EQ(h.textures().creates, 0);
  // Failed tries are charged to the budget as well: 6 - 2 = 4. Both failures are then kept in the
  // cache, which is what stops the next frames from trying again.
  EXPECT_EQ(app.thumb_loads_left, 4u);
  EXPECT_EQ(app.thumbnails.size(), 2u);
  h.frames(app, 3);
  EXPECT_EQ(app.thumb_loads_left, 6u);  // nothing decoded again
  EXPECT_FALSE(h.ui().repaint_now);
  // A texture that cannot be made is a failure too.
  LibraryApp other = rows_with_thumbnails(1);
  // The second app has an empty cache and a freshly written, valid JPEG, so the refused texture is
  // what fails here.
  h.textures().fail = true;
  h.frame(other);
  EXPECT_EQ(other.thumbnails.size(), 1u);
  // A failure is stored as an entry with a null texture, which callers must tell apart from having
  // no entry at all.
  EXPECT_EQ(other.thumbnails.find(*other.channels[0].videos[0].thumbnail_path())->texture, nullptr);
}

TEST_F(ThumbnailLoading, RowsWithoutThumbnailSpendNothing) {
  LibraryApp app = make_app({make_channel("News", {make_video("Alpha", "a1")})});
  h.frames(app, 3);  // past the first frames, whose layout settles with repaints of its own
  EXPECT_EQ(app.thumb_loads_left, 6u);
  EXPECT_FALSE(h.ui().repaint_now);
  EXPECT_EQ(app.thumbnails.size(), 0u);
}

TEST_F(NormalCards, OnlyCardsInViewAreLaidOutAndTheListScrollsToTheEnd) {
  std::vector<Video> videos;
  for (int i = 0; i < 2000; ++i)
    videos.push_back(make_video(fmt::format("Video {:04}", i), fmt::format("v{:04}", i)));
  LibraryApp app = make_app({make_channel("News", std::move(videos))});
  h.frames(app, 2);
  const auto first = card_ids(h);
  ASSERT_FALSE(first.empty());
  EXPECT_LT(first.size(), 15u);
  EXPECT_EQ(first.front(), "v0000");
  // Scrolling far down reaches the last card: the scroll height is that of the whole list.
  const ItemRecord* card = h.find("thumbnail [v0001]");
  ASSERT_NE(card, nullptr);
  // Puts the mouse just right of a thumbnail, over the list, because the wheel scrolls the window
  // under the mouse.
  h.move_mouse(ImVec2(card->max.x + 40.0f, card->max.y));
  // Stops at the last card or after 400 turns, so a list that cannot reach its end fails the check
  // below instead of looping forever.
  for (int i = 0; i < 400 && card_ids(h).back() != "v1999"; ++i) {
    h.scroll(-50.0f);
    h.frame(app);
  }
  EXPECT_EQ(card_ids(h).back(), "v1999");
  EXPECT_LT(card_ids(h).size(), 15u);
}

}  // namespace
}  // namespace qf
