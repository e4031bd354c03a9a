#pragma once

#include <functional>

namespace qf::bench {

// Median CPU milliseconds of `runs` calls of `f` on this thread.
double median_ms(int runs, const std::function<void()>& f);

// Times update_frame over a big library in the headless harness; prints the figures.
int frame_bench();

}  // namespace qf::bench
