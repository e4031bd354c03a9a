/*
 * Builds the random titles the benchmarks use, in two ways: script_title draws whole words from
 * fixed lists, while random_script_title has random_word compose each word from code points. Both
 * reduce the script number modulo kScripts, so the order of the lists in kWords has to match the
 * cases of the switch in random_word. All randomness comes from the caller's generator, so an
 * added, dropped or reordered draw changes the titles that follow for a given seed.
 */
#include "script_titles.hpp"

#include <fmt/core.h>

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "app/ui/text_layer.hpp"

namespace qf::bench {
namespace {

using Words = std::initializer_list<std::string_view>;

// The Latin words are those the desktop benchmark always had ("Night" is what its filter finds).
const std::array<std::vector<std::string_view>, kScripts> kWords = {{
    Words{"The", "quick", "Review", "of", "Äpfel", "and", "Night", "drive", "LIVE", "stream", "Part", "ΟΔΟΣ",
          "tutorial", "how", "to", "build"},
    Words{"Tie\u0302\u0301ng", "Vie\u0323\u0302t", "ho\u0323c", "na\u0302\u0301u", "a\u0306n",
          "pho\u031B\u0309", "Ha\u0300", "No\u0323i", "ca\u0301ch", "la\u0300m"},
    Words{"ΟΔΟΣ", "ταξίδι", "μαγειρική", "Αθήνα", "νύχτα", "ζωντανά", "μέρος"},
    Words{"Обзор", "ночь", "поездка", "Москва", "рецепт", "прямой", "эфир", "часть"},
    Words{"مطبخ", "سارة", "حلقة", "٣", "الطبخ", "رحلة", "مباشر", "ليلة", "سلام", "Episode 3 |"},
    Words{"מטבח", "שלום", "פרק", "טיול", "לילה", "ישיר", "מתכון", "12"},
    Words{"नमस्ते", "दुनिया", "क्षमा", "रसोई", "यात्रा", "लाइव", "रात", "भाग"},
    Words{"東京", "ラーメン", "旅行", "夜", "ライブ", "料理", "配信", "レビュー"},
    Words{"한국어", "여행", "요리", "라이브", "밤", "리뷰", "서울"},
    Words{"🇯🇵", "👨\u200D👩\u200D👧", "🧑\u200D💻", "❤\uFE0F\u200D🔥", "👍🏽", "1\uFE0F\u20E3", "🍜",
          "Tokyo", "vlog", "🇫🇷", "👋🏿"},
}};

void add(std::string& out, char32_t cp) { qf::append_code_point(out, cp); }

// Both ends are included, and `last` must not be below `first`: 0x1F3FB to 0x1F3FF gives
// remainders 0 to 4, hence five values.
char32_t in(std::mt19937& rng, char32_t first, char32_t last) {
  return first + static_cast<char32_t>(rng() % (last - first + 1));
}

// Two-letter codes run together without separators, so the length must stay even: "JP" starts at
// 0, "FR" at 2.
constexpr std::string_view kCountries = "JPFRDEUSGBITESBRINCNKRMXCAAUNLSEPLTRUAEGNGZAVNTHIDPHARCLPEZA";
// Bases that take a skin tone; the last five are people, not hands.
constexpr char32_t kHands[] = {0x1F44B, 0x1F44D, 0x1F44E, 0x1F44F, 0x1F64C, 0x1F64F, 0x1F590, 0x270C,
                               0x1F918, 0x1F91E, 0x1F9D1, 0x1F469, 0x1F468, 0x1F466, 0x1F467};
constexpr char32_t kPeople[] = {0x1F468, 0x1F469, 0x1F466, 0x1F467};

// One random word (or emoji sequence) of `script`.
void random_word(std::mt19937& rng, unsigned script, std::string& out) {
  // 2 to 7 rounds, not code points: a round of case 1 adds three or four.
  const int letters = 2 + static_cast<int>(rng() % 6);
  for (int i = 0; i < letters; ++i) {
    switch (script) {
      case 0:
        add(out, in(rng, 'a', 'z'));
        break;
      case 1:  // a vowel with a tone mark, now and then a second mark under or over it
        add(out, U"aeiouyAEIOUY"[rng() % 12]);
        add(out, U"\u0300\u0301\u0303\u0309\u0323"[rng() % 5]);
        if (rng() % 3 == 0) add(out, U"\u0302\u0306\u031B"[rng() % 3]);
        add(out, in(rng, 'b', 'n'));
        break;
      case 2:
        // The range takes in the final sigma (0x3C2), which can thus land anywhere in a word.
        add(out, in(rng, 0x3B1, 0x3C9));
        break;
      case 3:
        add(out, in(rng, 0x430, 0x44F));
        break;
      case 4:
        add(out, in(rng, 0x628, 0x64A));
        if (rng() % 4 == 0) add(out, in(rng, 0x64B, 0x652));
        break;
      case 5:
        add(out, in(rng, 0x5D0, 0x5EA));
        if (rng() % 4 == 0) add(out, in(rng, 0x5B0, 0x5BC));
        break;
      case 6:  // consonant, now and then a conjunct, a vowel sign
        add(out, in(rng, 0x915, 0x939));
        if (rng() % 4 == 0) {
          // The virama needs a consonant on both sides to form a conjunct, so a second one follows
          // at once.
          add(out, 0x94D);
          add(out, in(rng, 0x915, 0x939));
        }
        // The range ends just before the virama (0x94D), so a word never ends in one.
        if (rng() % 2 == 0) add(out, in(rng, 0x93E, 0x94C));
        break;
      case 7:
        add(out, rng() % 2 ? in(rng, 0x3041, 0x3096) : in(rng, 0x4E00, 0x4E00 + 2999));
        break;
      case 8:
        add(out, in(rng, 0xAC00, 0xD7A3));
        break;
      default:
        switch (rng() % 4) {
          case 0: {  // a flag
            // An even index keeps the two letters of one code together.
            const std::size_t c = 2 * (rng() % (kCountries.size() / 2));
            // For "JP", J is 9 past A and gives 0x1F1EF, P is 15 past and gives 0x1F1F5.
            add(out, 0x1F1E6 + static_cast<char32_t>(kCountries[c] - 'A'));
            add(out, 0x1F1E6 + static_cast<char32_t>(kCountries[c + 1] - 'A'));
            break;
          }
          case 1:  // a skin tone
            add(out, kHands[rng() % std::size(kHands)]);
            add(out, in(rng, 0x1F3FB, 0x1F3FF));
            break;
          case 2:  // a family of two to four
            for (unsigned k = 0, n = 2 + rng() % 3; k < n; ++k) {
              // The joiner goes only between members, so a family of three is five code points.
              if (k > 0) add(out, 0x200D);
              add(out, kPeople[rng() % std::size(kPeople)]);
            }
            break;
          default:  // a keycap
            add(out, U"0123456789#*"[rng() % 12]);
            add(out, 0xFE0F);
            add(out, 0x20E3);
            break;
        }
        // One sequence is the whole word here; the breaks above leave only the inner switch, and
        // without this return the letter loop would append more.
        return;
    }
  }
}

}  // namespace

std::string random_script_title(std::mt19937& rng, unsigned script) {
  std::string title;
  const int count = 3 + static_cast<int>(rng() % 6);
  for (int i = 0; i < count; ++i) {
    if (i > 0) title += ' ';
    random_word(rng, script % kScripts, title);
  }
  title += fmt::format(" #{}", rng() % 100000);
  return title;
}

std::string script_title(std::mt19937& rng, unsigned script) {
  // The lists differ in length, so the draw below uses the list's own size; an empty list would
  // mean a modulo by zero.
  const std::vector<std::string_view>& words = kWords[script % kScripts];
  std::string title;
  const int count = 3 + static_cast<int>(rng() % 6);
  for (int i = 0; i < count; ++i) {
    if (i > 0) title += ' ';
    title += words[rng() % words.size()];
  }
  // The number keeps titles from the short lists mostly distinct, though repeats remain possible.
  title += fmt::format(" #{}", rng() % 100000);
  return title;
}

}  // namespace qf::bench
