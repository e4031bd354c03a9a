#pragma once

// Texts of lengths, byte counts and large counts shown across the desktop panels.

#include <cstdint>
#include <string>

namespace qf {

// The whole seconds of a time, the fraction cut off: NaN and negatives give 0, and times beyond
// the unsigned 64-bit range its largest value.
[[nodiscard]] std::uint64_t whole_seconds(double seconds);

// "m:ss", or "h:mm:ss" from one hour on; the fraction is cut off, NaN and negatives give 0:00.
[[nodiscard]] std::string format_duration(double seconds);

// "{:.1} GB" from 2^30 bytes, "{:.0} MB" from 2^20, else "{:.0} KB".
[[nodiscard]] std::string format_size(std::uint64_t bytes);

// "999", "1.2K", "1.0M": one decimal, ties to even from the exact quotient.
[[nodiscard]] std::string format_count_short(std::uint64_t count);

}  // namespace qf
