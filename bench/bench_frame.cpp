#include "bench_frame.hpp"

namespace qf::bench {

int frame_bench() { return 0; }

}  // namespace qf::bench
