/*
 * Compares the texts made for durations, sizes and counts with tables of inputs around unit
 * borders, rounding ties and extreme values.
 */
#include "app/formatting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qf {
namespace {

// Fractions are cut: 3725.9 s is 1 h, 2 min and 5.9 s, shown as 1:02:05. Negative values and NaN
// give zero; values too large stop at the 64-bit maximum, 18446744073709551615 s, which is
// 5124095576030431 h and 15 s.
TEST(FormatDuration, Table) {
  const struct {
    double secs;
    const char* text;
  } cases[] = {
      {0.0, "0:00"},
      {59.9, "0:59"},
      {61.0, "1:01"},
      {3599.0, "59:59"},
      {3600.0, "1:00:00"},
      {3725.9, "1:02:05"},
      {5.5, "0:05"},
      {90061.0, "25:01:01"},
      {360000.0, "100:00:00"},
      {-1.0, "0:00"},
      {-0.5, "0:00"},
      {std::nan(""), "0:00"},
      {-std::numeric_limits<double>::infinity(), "0:00"},
      {std::numeric_limits<double>::infinity(), "5124095576030431:00:15"},
      {1e30, "5124095576030431:00:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.secs), c.text) << c.secs;
}

// The unit is chosen before rounding, so one byte below 1 MB still reads 1024 KB.
TEST(FormatSize, Table) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 KB"},
      {512, "0 KB"},  // a tie rounds to the even 0
      {1536, "2 KB"},
      {2560, "2 KB"},  // 2.5 ties to even
      {1048575, "1024 KB"},
      {1048576, "1 MB"},
      {1572864, "2 MB"},  // 1.5 MB
      {2621440, "2 MB"},  // 2.5 MB ties to even
      {1073741823, "1024 MB"},
      {1073741824, "1.0 GB"},
      {1610612736, "1.5 GB"},
      {1181116006, "1.1 GB"},  // 1.1 GB just above
      {std::numeric_limits<std::uint64_t>::max(), "17179869184.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// 1.25 is exact in binary and ties to the even 1.2, while 1.35 is stored slightly above itself and
// becomes 1.4. M is the largest unit.
TEST(FormatCountShort, Table) {
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},       {999, "999"},        {1000, "1.0K"},    {1250, "1.2K"},    {1350, "1.4K"},
      {1050, "1.1K"}, {999999, "1000.0K"}, {1000000, "1.0M"}, {1250000, "1.2M"}, {2500000000, "2500.0M"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_count_short(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace qf
