#pragma once

namespace qf::bench {

// Times update_frame over a big library in the headless harness; prints the figures.
int frame_bench();

}  // namespace qf::bench
