/*
 * Puts shell scripts in a temporary bin folder ahead of the old PATH and reads back how they were
 * called. Each run writes its arguments to a file in the calls folder of that program, which
 * calls() parses and wait_for_log() polls. Gated scripts loop until a gate file appears, so a test
 * decides when they end.
 */
#include "support/fake_programs.hpp"

#include <stdlib.h>

#include <fstream>
#include <thread>

namespace qf::testing {

FakePrograms::FakePrograms(const std::vector<std::string>& names, int exit_code, bool gated)
    : dir_("qf-fakebin") {
  std::string body;
  if (gated) {
    // Bounded: 600 rounds of 0.1 s, and over as soon as the folder is gone.
    body = "i=0; while [ ! -e '" + (dir_.path() / "gate").string() + "' ] && [ -d '" + dir_.path().string() +
           "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
  }
  body += "exit " + std::to_string(exit_code);
  std::filesystem::create_directories(dir());
  for (const std::string& name : names) add(name, body);
  const char* old = ::getenv("PATH");
  path_.emplace("PATH", dir().string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
}

FakePrograms::FakePrograms(const std::string& name, const std::string& body)
    : FakePrograms(std::vector<std::string>{}) {
  // The delegated constructor has already set up the folder and PATH, so only the script is left
  // to write.
  add(name, body);
}

void FakePrograms::add(const std::string& name, const std::string& body) {
  // This folder must exist before the script runs, as the script's redirection does not create it.
  const auto calls = dir_.path() / "calls" / name;
  std::filesystem::create_directories(calls);
  const auto script = dir() / name;
  {
    // The inner block closes the stream, so the script is complete on disk before it is made
    // executable.
    std::ofstream out(script);
    // One file per process, NUL-separated and moved into place whole: parallel calls must not
    // overwrite each other, and a reader never sees half a call. /bin/mv: PATH may hold only fakes.
    out << "#!/bin/sh\n"
        << "calls='" << calls.string() << "'\n"
        << "printf '%s\\0' \"$@\" > \"$calls/.$$\" && /bin/mv \"$calls/.$$\" \"$calls/$$\"\n"
        << body << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

void FakePrograms::only_these() { ::setenv("PATH", dir().c_str(), 1); }

void FakePrograms::open_gate() const { std::ofstream(dir_.path() / "gate") << "open\n"; }

std::vector<std::vector<std::string>> FakePrograms::calls(const std::string& name) const {
  std::vector<std::vector<std::string>> result;
  // With an error code, a program that has no calls folder gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "calls" / name, ec)) {
    if (entry.path().filename().string().starts_with(".")) continue;  // still being written
    std::ifstream in(entry.path(), std::ios::binary);
    // The arguments "a b" and "c" are stored with a NUL after each and split into two again. A
    // call without arguments leaves a single NUL and comes back as one empty string.
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    result.push_back(std::move(args));
  }
  return result;
}

std::vector<std::string> FakePrograms::wait_for_log(const std::string& name,
                                                    std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::vector<std::string>> found = calls(name);
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    found = calls(name);
  }
  std::vector<std::string> lines;
  for (auto& call : found) lines.insert(lines.end(), call.begin(), call.end());
  return lines;
}

}  // namespace qf::testing
