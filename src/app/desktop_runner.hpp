#pragma once

namespace qf {

// Opens the library window and runs it until it is closed; the exit status.
int run_desktop_mode();

}  // namespace qf
