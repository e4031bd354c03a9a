// config.toml: the configuration reader, and writing back what it read.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "config.hpp"
#include "fuzz_check.hpp"
#include "temp_input_file.hpp"

// Loads the input as a configuration. If it is accepted and can be saved, the saved copy must load
// again and compare equal; input that the reader refuses passes without a check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = qf::fuzz::write_input("config.toml", data, size);
  const auto config = qf::load_config(path);
  if (config) {
    const std::filesystem::path saved = path.string() + ".saved";
    if (qf::save_config(*config, saved)) {
      const auto reread = qf::load_config(saved);
      QF_FUZZ_CHECK(reread && *reread == *config);
    }
  }
  return 0;
}
