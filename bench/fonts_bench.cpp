// The window's font atlas: rebuilding it for 100 to 5,000 distinct characters
// (a mix of Latin, Greek, Cyrillic, CJK, Hangul and emoji, as a yt-dlp archive
// holds), beside ImGui's own atlas build of the same characters in one run.
//
//   warm:  a rebuild with every glyph already rasterised: what a new title or log
//          line costs (only its new characters are drawn on top). Goal: under 30 ms
//          at 3,000 characters.
//   cold:  a fresh font set that rasterises everything (start-up).
//   imgui: ImGui 1.86's stb_truetype build of the same characters below U+10000
//          (it cannot draw the rest), four styles, the text font merged with the
//          CJK font, 2x horizontal oversampling as ImGui's default. Every ImGui build
//          is cold, so the ratio compares it with our cold build.
// Also the texture size and memory, and registering the texts of 100,000 videos.
// The GL upload of the texture is not part of these figures.

#include <fmt/core.h>
#include <imgui.h>
#include <unicode/uchar.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "app/ui/fonts.hpp"
#include "app/ui/text_layer.hpp"
#include "bench_frame.hpp"

namespace {

using qf::bench::median_ms;

// Distinct characters in the order they are added: out of every 20, 2 European
// letters, 14 CJK ideographs, 2 Hangul syllables and 2 emoji.
std::vector<char32_t> character_pool() {
  std::vector<char32_t> european;
  for (char32_t c = 0xC0; c <= 0x17F; ++c) european.push_back(c);
  for (char32_t c = 0x391; c <= 0x3C9; ++c) european.push_back(c);
  for (char32_t c = 0x410; c <= 0x44F; ++c) european.push_back(c);
  std::vector<char32_t> emoji;
  for (char32_t c = 0x1F300; c <= 0x1FAFF; ++c) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) emoji.push_back(c);
  }
  std::vector<char32_t> pool;
  std::size_t e = 0;
  std::size_t m = 0;
  char32_t cjk = 0x4E00;
  char32_t hangul = 0xAC00;
  while (pool.size() < 6000) {
    for (int k = 0; k < 2 && e < european.size(); ++k) pool.push_back(european[e++]);
    for (int k = 0; k < 14; ++k) pool.push_back(cjk++);
    for (int k = 0; k < 2; ++k) pool.push_back(hangul += 7);
    for (int k = 0; k < 2 && m < emoji.size(); ++k) pool.push_back(emoji[m++]);
  }
  return pool;
}

std::string utf8_of(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) qf::append_code_point(s, cps[i]);
  return s;
}

// ImGui's own build of the characters: DejaVu Sans merged with the CJK font, four styles.
double imgui_build_ms(const std::vector<char32_t>& cps, std::size_t count) {
  ImVector<ImWchar> ranges;
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(ImFontAtlas().GetGlyphRangesDefault());
  for (std::size_t i = 0; i < count; ++i) {
    if (cps[i] < 0x10000) builder.AddChar(static_cast<ImWchar>(cps[i]));
  }
  builder.BuildRanges(&ranges);
  return median_ms(5, [&] {
    ImFontAtlas atlas;
    for (float size : {qf::kBodyTextSize, qf::kSmallTextSize, qf::kMonospaceTextSize, qf::kHeadingTextSize}) {
      ImFontConfig config;
      config.OversampleH = 2;
      config.OversampleV = 1;
      atlas.AddFontFromFileTTF("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", size, &config, ranges.Data);
      ImFontConfig merge = config;
      merge.MergeMode = true;
      atlas.AddFontFromFileTTF("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", size, &merge, ranges.Data);
    }
    if (!atlas.Build()) std::fprintf(stderr, "ImGui's build failed\n");
  });
}

}  // namespace

int main() {
  const std::vector<char32_t> pool = character_pool();
  const std::size_t base = qf::shown_glyphs().size();
  std::size_t added = 0;
  fmt::print("median CPU ms; imgui: ImGui's own cold build, the reference of the cold ratio\n");
  fmt::print("characters  warm ms  cold ms  imgui ms  cold/imgui  texture      MB   kept MB\n");
  for (std::size_t count : {100u, 1000u, 3000u, 5000u}) {
    qf::register_text(utf8_of(pool, added, count));
    added = count;
    ImFontAtlas atlas;
    auto fonts = qf::UiFontSet::open(1.0f);
    if (!fonts) {
      std::fprintf(stderr, "no fonts: %s\n", fonts.error().text.c_str());
      return 1;
    }
    bool ok = true;
    const double cold = median_ms(5, [&] {
      auto fresh = qf::UiFontSet::open(1.0f);
      ImFontAtlas a;
      ok &= fresh && fresh->build(a).has_value();
    });
    ok &= fonts->build(atlas).has_value();
    const double warm = median_ms(11, [&] { ok &= fonts->build(atlas).has_value(); });
    const double reference = imgui_build_ms(pool, count);
    const qf::AtlasStats& st = fonts->stats();
    const double mb = static_cast<double>(st.width) * st.height * 4 / (1024.0 * 1024.0);
    fmt::print("{:>10}  {:>7.1f}  {:>7.1f}  {:>8.1f}  {:>10.2f}  {:>4}x{:<5}  {:>5.1f}  {:>7.1f}{}\n",
               qf::shown_glyphs().size() - base, warm, cold, reference, cold / reference, st.width, st.height,
               mb, static_cast<double>(st.kept_bytes) / (1024.0 * 1024.0),
               ok && st.left_out == 0 ? "" : "  (FAILED or glyphs left out)");
  }

  // A screen at twice the scale: four times the glyph area.
  {
    ImFontAtlas atlas;
    auto fonts = qf::UiFontSet::open(2.0f);
    if (fonts && fonts->build(atlas)) {
      const qf::AtlasStats& st = fonts->stats();
      fmt::print("at scale 2: texture {}x{} ({:.1f} MB), glyphs kept {:.1f} MB, {} glyphs left out\n",
                 st.width, st.height, static_cast<double>(st.width) * st.height * 4 / (1024.0 * 1024.0),
                 static_cast<double>(st.kept_bytes) / (1024.0 * 1024.0), st.left_out);
    }
  }
  // The text layer: a bit per character and presentation, and the glyph list.
  fmt::print(
      "text layer: {:.0f} KB for {} glyphs\n",
      (2.0 * 0x110000 / 8 + static_cast<double>(qf::shown_glyphs().size()) * sizeof(qf::ShownGlyph) * 2) /
          1024.0,
      qf::shown_glyphs().size());

  // The library's texts after a scan of 100,000 videos: titles of 40 characters and ids.
  std::mt19937 rng(11);
  std::vector<std::string> titles;
  titles.reserve(100000);
  for (int v = 0; v < 100000; ++v) {
    std::string t;
    for (int k = 0; k < 40; ++k) qf::append_code_point(t, pool[rng() % 5000]);
    titles.push_back(std::move(t));
  }
  const double registering = median_ms(5, [&] {
    for (const std::string& t : titles) qf::register_text(t);
  });
  fmt::print("registering 100,000 titles of 40 characters (5,000 distinct): {:.1f} ms\n", registering);
  return 0;
}
