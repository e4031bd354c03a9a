#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace qf::bench {

// Median CPU milliseconds of `runs` calls of `f` on this thread.
double median_ms(int runs, const std::function<void()>& f);

// Times update_frame in the headless harness over synthetic libraries of these sizes (the
// first is the reference of the others) and prints the figures; non-zero on a wrong row count.
int frame_bench(const std::vector<std::size_t>& sizes);

// Times a frame of the real window under an Xvfb of its own that decodes, uploads and draws
// thumbnails, beside the same frame with them cached; non-zero when no window opens.
int upload_frame_bench();

}  // namespace qf::bench
