#pragma once

// Video titles in ten scripts, the way a yt-dlp archive of many channels
// holds them: Latin, Vietnamese (with combining marks), Greek, Cyrillic,
// Arabic, Hebrew, Devanagari, Japanese, Korean and emoji sequences (flags,
// families, skin tones, keycaps), a tenth of the titles each.

#include <random>
#include <string>

namespace qf::bench {

inline constexpr int kScripts = 10;

// A title of 3 to 8 words of script `script % kScripts`, ended with " #N".
std::string script_title(std::mt19937& rng, unsigned script);

// The same with words made of random letters of the script (and random emoji
// sequences), so that far more distinct shaped clusters come up than real words give.
std::string random_script_title(std::mt19937& rng, unsigned script);

}  // namespace qf::bench
