#pragma once
// The stand-in's command line and the environment variables it honours.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Options {
  std::filesystem::path config_dir;
  // Exit after this long with no connection open (tests); none: never.
  std::optional<std::chrono::milliseconds> idle_exit;
  // End, as on SIGTERM, once this process is no longer the parent (tests).
  std::optional<long> parent;
  // Where to append one line per frame received; none: no journal.
  std::optional<std::filesystem::path> journal;
  // The command line as given, for a hand-off to run the new program with.
  std::vector<std::string> argv;
};

// Fails with a usage message.
bool parse_options(int argc, char** argv, Options& out, std::string& error);

}  // namespace standin
