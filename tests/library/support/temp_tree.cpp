/*
 * Creates files, folders and symbolic links below a test's temporary root, and reads back a
 * folder's raw listing order so that tests can base their expectations on it.
 */
#include "library/support/temp_tree.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace qf::testing {

std::filesystem::path TempTree::file(const std::string& relative, std::string_view contents) {
  const auto path = root() / relative;
  std::filesystem::create_directories(path.parent_path());
  // Truncating lets a second call with the same name replace the earlier contents.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.native());
  return path;
}

std::filesystem::path TempTree::dir(const std::string& relative) {
  const auto path = root() / relative;
  std::filesystem::create_directories(path);
  return path;
}

std::filesystem::path TempTree::link(const std::string& relative, const std::filesystem::path& target) {
  const auto path = root() / relative;
  std::filesystem::create_directories(path.parent_path());
  // The target is stored as given and need not exist, which is how tests get dangling links.
  std::filesystem::create_symlink(target, path);
  return path;
}

std::vector<std::string> listing_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as an empty one.
  if (dir == nullptr) return names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace qf::testing
