#pragma once

#include <filesystem>

namespace qf {

// Whether two paths name the same components: repeated separators, a trailing
// separator and "." components other than a leading one make no difference.
[[nodiscard]] bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qf
