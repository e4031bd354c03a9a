// Shaping the titles of a 100,000-video library in ten scripts (script_titles.hpp)
// cold, as the window does once when the library is first shown, and what the
// shaped clusters cost the font atlas and the private-use area.
//
//   per character: the display form of every title built character by
//                  character, as the window did before it shaped text (the
//                  reference, in the same run)
//   shaped cold:   every title put into visual order and shaped, its display
//                  form kept: what the window pays once per distinct title,
//                  when it is first shown
//   shown warm:    the display form of every title again, from what was kept:
//                  what each frame pays for the titles it shows
//   atlas:         the font atlas with the interface's glyphs only, then with
//                  every glyph and shaped cluster of the titles
// Also the stand-ins used, by single characters and by shaped clusters, and the
// heap the kept display forms hold (mallinfo2).
//
// The titles are of real words, or with `random` of random letters of each
// script (far more distinct clusters: what a library of many channels comes
// close to).
//
//   shaping_bench [videos [random]]   default 100000 videos of real words

#include <fmt/core.h>
#include <imgui.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/fonts.hpp"
#include "app/ui/text_layer.hpp"
#include "script_titles.hpp"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::size_t heap_bytes() { return mallinfo2().uordblks; }

struct AtlasFigures {
  double ms = 0.0;
  qf::AtlasStats stats;
};

AtlasFigures build_atlas(qf::UiFontSet& fonts, ImFontAtlas& atlas) {
  AtlasFigures f;
  const double t0 = now_ms();
  if (auto built = fonts.build(atlas); !built) fmt::print(stderr, "atlas: {}\n", built.error().text);
  f.ms = now_ms() - t0;
  f.stats = fonts.stats();
  return f;
}

void print_atlas(const char* what, const AtlasFigures& f) {
  fmt::print(
      "  atlas, {:<22} {:>7} glyphs  {:>5}x{:<5} {:>6.1f} MiB texture  {:>6.1f} MiB kept  {:>8.1f} ms"
      "{}\n",
      what, f.stats.glyphs, f.stats.width, f.stats.height,
      static_cast<double>(f.stats.width) * f.stats.height * 4 / (1 << 20),
      static_cast<double>(f.stats.kept_bytes) / (1 << 20), f.ms,
      f.stats.left_out > 0 ? fmt::format("  ({} left out)", f.stats.left_out) : std::string());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t videos = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const bool random_words = argc > 2 && std::string_view(argv[2]) == "random";
  std::mt19937 rng(42);
  std::vector<std::string> titles;
  titles.reserve(videos);
  for (std::size_t i = 0; i < videos; ++i) {
    const auto script = static_cast<unsigned>(i);
    titles.push_back(random_words ? qf::bench::random_script_title(rng, script)
                                  : qf::bench::script_title(rng, script));
  }

  ImFontAtlas atlas;
  auto fonts = qf::UiFontSet::open(1.0f);
  if (!fonts) {
    fmt::print(stderr, "no fonts: {}\n", fonts.error().text);
    return 1;
  }
  const AtlasFigures interface_only = build_atlas(*fonts, atlas);

  // The reference: the same titles recorded character by character.
  qf::set_text_shaper(nullptr);
  double t0 = now_ms();
  for (const std::string& t : titles) (void)qf::to_display_text(t);
  const double per_character = now_ms() - t0;
  const qf::StandInStats before = qf::stand_in_stats();

  // A second font set of the same fonts shapes from its opening on.
  auto shaping = qf::UiFontSet::open(1.0f);
  if (!shaping) return 1;
  const std::size_t heap0 = heap_bytes();
  t0 = now_ms();
  for (const std::string& t : titles) (void)qf::to_display_text(t);
  const double shaped = now_ms() - t0;
  const std::size_t kept = heap_bytes() - heap0;

  t0 = now_ms();
  std::size_t shown_bytes = 0;
  for (const std::string& t : titles) shown_bytes += qf::to_display_text(t).size();
  const double warm = now_ms() - t0;

  const AtlasFigures all = build_atlas(*fonts, atlas);
  const qf::StandInStats st = qf::stand_in_stats();

  fmt::print("Shaping {} titles of {} in {} scripts, one run (wall ms)\n", videos,
             random_words ? "random letters" : "real words", qf::bench::kScripts);
  fmt::print("  per character (reference) {:>9.1f} ms  {:>6.2f} µs a title\n", per_character,
             per_character * 1000 / static_cast<double>(videos));
  fmt::print("  shaped cold               {:>9.1f} ms  {:>6.2f} µs a title  {:.1f}x the reference\n", shaped,
             shaped * 1000 / static_cast<double>(videos), shaped / per_character);
  fmt::print("  shown warm (kept)         {:>9.1f} ms  {:>6.2f} µs a title  ({} bytes shown)\n", warm,
             warm * 1000 / static_cast<double>(videos), shown_bytes);
  fmt::print("  kept display forms        {:>9.1f} MiB on the heap\n", static_cast<double>(kept) / (1 << 20));
  fmt::print(
      "  stand-ins: {} characters (before shaping {}), {} shaped clusters, {} left of {}, {} refused\n",
      st.characters, before.characters, st.clusters, st.free, st.characters + st.clusters + st.free,
      st.refused);
  print_atlas("interface only", interface_only);
  print_atlas("with every title", all);
  return 0;
}
