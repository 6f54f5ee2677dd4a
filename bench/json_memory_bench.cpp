// Peak memory and time of reading large hostile texts: a 64 MiB pane payload
// and the generic tree of 64 MiB texts of the shapes that cost the most per
// byte, and 16 MiB settings files loaded from disk. Each case runs in a child
// process of its own, so that one case's peak never hides another's; the
// figure is how far the peak resident set grew past what the text itself
// holds, per byte of text.
//
// Not a Google Benchmark program (it measures one run per case); flags are
// ignored, and arguments that are not flags select cases by name.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/json.h"
#include "orvane_core/core/settings.h"
#include "orvane_core/daemon/daemon_msg.h"

namespace json = orvane_core::base::json;

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

template <class Text = std::string>
Text repeated(std::string_view head, std::string_view unit, std::string_view tail, std::size_t size) {
  Text text(head.begin(), head.end());
  text.reserve(size);
  while (text.size() + unit.size() + tail.size() <= size) text.insert(text.end(), unit.begin(), unit.end());
  text.insert(text.end(), tail.begin(), tail.end());
  return text;
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Processor time of this process so far, user and system.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Makes the input (its size goes to `size`) and returns the read, which says
// how it ended.
using Read = std::function<std::string()>;
struct Case {
  const char* name;
  std::function<Read(std::size_t& size)> prepare;
};

std::string outcome(bool ok, const std::string& error) { return ok ? "read" : "refused: " + error.substr(0, 60); }

std::function<Read(std::size_t&)> pane_payload(std::string head, std::string unit, std::string tail, std::size_t size) {
  return [=](std::size_t& made) -> Read {
    auto payload =
        std::make_shared<std::vector<std::uint8_t>>(repeated<std::vector<std::uint8_t>>(head, unit, tail, size));
    made = payload->size();
    return [payload] {
      auto msg = orvane_core::daemon::protocol::DaemonMsg::from_frame(7, std::move(*payload));
      return outcome(msg.has_value(), msg ? "" : msg.error().to_string());
    };
  };
}

std::function<Read(std::size_t&)> tree(std::string head, std::string unit, std::string tail, std::size_t size) {
  return [=](std::size_t& made) -> Read {
    auto text = std::make_shared<std::string>(repeated(head, unit, tail, size));
    made = text->size();
    return [text] {
      auto value = json::parse(*text);
      return outcome(value.has_value(), value ? "" : value.error().to_string());
    };
  };
}

// The loader reads the file itself: the figure counts its copy of the text.
std::function<Read(std::size_t&)> settings(std::string head, std::string unit, std::string tail, std::size_t size) {
  return [=](std::size_t& made) -> Read {
    char dir_template[] = "/tmp/orvane-json-memory-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return [] { return std::string("no temporary directory"); };
    const std::filesystem::path path = std::filesystem::path(dir) / "config.json";
    {
      const std::string text = repeated(head, unit, tail, size);
      made = text.size();
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return [] { return std::string("cannot write the file"); };
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    const std::filesystem::path where(dir);
    return [where] {
      auto [config, result] = orvane_core::core::config::Config::load_from_dir(where);
      std::error_code ec;
      std::filesystem::remove_all(where, ec);
      using Outcome = orvane_core::core::config::ConfigLoadOutcome;
      return std::string(result == Outcome::Loaded    ? "loaded"
                         : result == Outcome::Corrupt ? "refused (corrupt)"
                                                      : "other outcome");
    };
  };
}

std::vector<Case> cases() {
  const std::size_t big = 64 * MIB;
  // The loader's cap is 16 MiB.
  const std::size_t small = 16 * MIB - 64;
  return {
      {"pane payload [0,0,...] 64 MiB", pane_payload("[0", ",0", "]", big)},
      {"pane payload [[0],[0],...] 64 MiB", pane_payload("[[0]", ",[0]", "]", big)},
      {"generic tree [0,0,...] 64 MiB", tree("[0", ",0", "]", big)},
      {"generic tree [[0],[0],...] 64 MiB", tree("[[0]", ",[0]", "]", big)},
      {"generic tree [[],[],...] 64 MiB", tree("[[]", ",[]", "]", big)},
      {"generic tree [\"a\",\"a\",...] 64 MiB", tree("[\"a\"", ",\"a\"", "]", big)},
      {"generic tree {\"\":0,...} 64 MiB", tree("{\"\":0", ",\"\":0", "}", big)},
      {"generic tree [{\"\":0},...] 64 MiB", tree("[{\"\":0}", ",{\"\":0}", "]", big)},
      {"settings [0,0,...] 16 MiB", settings("[0", ",0", "]", small)},
      {"settings custom_shells [0,0,...] 16 MiB", settings("{\"custom_shells\":[0", ",0", "]}", small)},
      {"settings font_features 16 MiB", settings("{\"font_features\":{\"liga\":1", ",\"liga\":1", "}}", small)},
  };
}

void run_case(const Case& c) {
  std::size_t made = 0;
  const Read read = c.prepare(made);
  const double size = static_cast<double>(made);
  const long before = peak_kib();
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const std::string how = read();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  const long after = peak_kib();
  std::printf("%-42s %6.2f bytes/input byte  %6.3f s (cpu %6.3f s)  peak %5.0f MiB  %s\n", c.name,
              static_cast<double>(after - before) * 1024.0 / size, seconds, cpu, static_cast<double>(after) / 1024.0,
              how.c_str());
  std::fflush(stdout);
}

bool selected(const Case& c, const std::vector<std::string_view>& words) {
  if (words.empty()) return true;
  for (std::string_view w : words)
    if (std::string_view(c.name).find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') words.emplace_back(argv[i]);
  int status = 0;
  for (const Case& c : cases()) {
    if (!selected(c, words)) continue;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      run_case(c);
      _exit(0);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      std::printf("%-42s ended abnormally (status %d)\n", c.name, wstatus);
      status = 1;
    }
  }
  return status;
}
