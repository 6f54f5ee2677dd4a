/*
 * Turns the command line, with three environment variables as fallbacks, into Options, and fills
 * error with a message on failure. A flag always wins over its variable. The configuration
 * directory falls back to orvane_CONFIG_DIR, then to .config/orvane under HOME, and --daemon is
 * required.
 */
#include "options.h"

#include <cstdlib>
#include <string_view>

namespace standin {
namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so a variable set to "" falls through to the next fallback.
  return value && *value ? value : nullptr;
}

bool parse_seconds(std::string_view text, std::chrono::milliseconds& out) {
  char* end = nullptr;
  std::string copy(text);
  double seconds = std::strtod(copy.c_str(), &end);
  // strtod takes fractions, so "1.5" gives 1500 ms and "0.0004" truncates to 0 ms. Trailing text
  // such as "5s", an empty string or a negative value is refused.
  if (copy.empty() || *end != '\0' || seconds < 0) return false;
  out = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& out, std::string& error) {
  // The program name is kept too, so a hand-off can exec the new program with the same arguments.
  out.argv.assign(argv, argv + argc);
  std::optional<std::string> config_dir, idle, journal, parent;
  bool daemon = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::optional<std::string>& slot) {
      // A flag in last place has no value and fails.
      if (i + 1 >= argc) return false;
      slot = argv[++i];
      return true;
    };
    if (arg == "--daemon") daemon = true;
    else if (arg == "--config-dir") {
      if (!value(config_dir)) return error = "--config-dir needs a directory", false;
    } else if (arg == "--idle-exit") {
      if (!value(idle)) return error = "--idle-exit needs seconds", false;
    } else if (arg == "--parent") {
      if (!value(parent)) return error = "--parent needs a pid", false;
    } else if (arg == "--journal") {
      if (!value(journal)) return error = "--journal needs a path", false;
    } else return error = "unknown argument: " + std::string(arg), false;
  }
  if (!daemon)
    return error =
               "usage: orvane-server --daemon [--config-dir DIR] [--idle-exit SECONDS] [--parent PID] [--journal FILE]",
           false;
  if (!config_dir) {
    if (const char* dir = env("orvane_CONFIG_DIR")) config_dir = dir;
    else if (const char* home = env("HOME")) config_dir = std::string(home) + "/.config/orvane";
    else return error = "no configuration directory: give --config-dir", false;
  }
  out.config_dir = *config_dir;
  if (!idle) {
    if (const char* v = env("ORVANE_STANDIN_IDLE_EXIT")) idle = v;
  }
  if (idle) {
    std::chrono::milliseconds limit{};
    if (!parse_seconds(*idle, limit)) return error = "bad idle time: " + *idle, false;
    out.idle_exit = limit;
  }
  if (parent) {
    char* end = nullptr;
    const long pid = std::strtol(parent->c_str(), &end, 10);
    // end must reach the terminator, so "12x" fails; pids of 1 and below are refused as parents.
    if (parent->empty() || *end != '\0' || pid <= 1) return error = "bad parent pid: " + *parent, false;
    out.parent = pid;
  }
  if (!journal) {
    if (const char* v = env("ORVANE_STANDIN_JOURNAL")) journal = v;
  }
  if (journal) out.journal = *journal;
  return true;
}

}  // namespace standin
