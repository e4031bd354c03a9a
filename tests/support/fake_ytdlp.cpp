/*
 * Writes a yt-dlp shell script into a temporary bin folder, puts that folder first on PATH and
 * reads back the calls. The script saves its arguments under its process id before it runs the
 * given body, so a body that exits early is still recorded.
 */
#include "support/fake_ytdlp.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace qf::testing {

FakeYtDlp::FakeYtDlp(const std::string& body) : dir_("qf-ytdlp") {
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir_.path() / "calls");
  const auto script = bin / "yt-dlp";
  {
    std::ofstream out(script);
    // One file per process, NUL-separated: parallel jobs must not overwrite each other's calls.
    out << "#!/bin/sh\n"
        << "printf '%s\\0' \"$@\" > '" << (dir_.path() / "calls").string() << "/'$$\n"
        << body << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* old = ::getenv("PATH");
  path_.emplace("PATH", bin.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
}

// A file appears as soon as the shell opens it, so call this after the jobs have ended.
std::vector<std::vector<std::string>> FakeYtDlp::calls() const {
  std::vector<std::vector<std::string>> result;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "calls")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    result.push_back(std::move(args));
  }
  return result;
}

}  // namespace qf::testing
