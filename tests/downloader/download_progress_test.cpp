/*
 * Feeds raw output lines to parse_download_progress and compares each result with a fraction from
 * 0 to 1, or with nothing for a line that carries no readable percent. Not-a-number has a test of
 * its own, since it is unequal even to itself and would fail the table's comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "downloader/download_progress.hpp"

namespace qf {
namespace {

struct ProgressCase {
  std::string line;
  std::optional<float> expected;
};

TEST(ParseDownloadProgressTest, ReadsThePercentOfDownloadLines) {
  // The percent is divided by 100 and then clamped: 42.5% gives 0.425, 150% gives 1 and -3% gives
  // 0. The number must run right up to the percent sign, apart from blanks, so "1,5%" and "1e%"
  // give nothing.
  const ProgressCase cases[] = {
      {"[download]  42.5% of 10.00MiB at 1.2MiB/s", 0.425f},
      {"[download] 100% of 10.00MiB", 1.0f},
      {"[download] Destination: /x/a [id].mkv", std::nullopt},
      {"[download] 150%", 1.0f},
      {"[download] -3%", 0.0f},
      {" [download]7.5%", 0.075f},
      {"[info] 50%", std::nullopt},
      {"\t\u3000[download]\u00A0 12%", 0.12f},
      {"[download] +25%", 0.25f},
      {"[download] 5e1%", 0.5f},
      {"[download] .5%", 0.005f},
      {"[download] 1.%", 0.01f},
      {"[download] 1e999%", 1.0f},
      {"[download] -1e999%", 0.0f},
      {"[download] 1e-999%", 0.0f},
      {"[download] inf%", 1.0f},
      {"[download] -Infinity%", 0.0f},
      {"[download]  12.5 %", 0.125f},
      {"[download] 100% of ~ 5% more", 1.0f},
      {"[DOWNLOAD] 50%", std::nullopt},
      {"download 50%", std::nullopt},
      {"[download] %", std::nullopt},
      {"[download] abc%", std::nullopt},
      {"[download] 0x10%", std::nullopt},
      {"[download] 1e%", std::nullopt},
      {"[download] +-5%", std::nullopt},
      {"[download] nan(1)%", std::nullopt},
      {"[download] 1,5%", std::nullopt},
      {"[download] 12.5MiB of 50%", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_download_progress(c.line);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << c.line << " gave " << got.value_or(-1.0f);
      continue;
    }
    // An empty result must end the test here, because the next line dereferences it.
    ASSERT_TRUE(got.has_value()) << c.line;
    EXPECT_FLOAT_EQ(*got, *c.expected) << c.line;
  }
}

// A NaN passes through the clamp unchanged, whatever its case or sign.
TEST(ParseDownloadProgressTest, NotANumberStaysNotANumber) {
  for (const char* line : {"[download] NaN%", "[download] nan%", "[download] -nan%"}) {
    const auto got = parse_download_progress(line);
    ASSERT_TRUE(got.has_value()) << line;
    EXPECT_TRUE(std::isnan(*got)) << line;
  }
}

}  // namespace
}  // namespace qf
