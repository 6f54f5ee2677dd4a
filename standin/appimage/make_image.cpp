// orvane-standin-make-image: makes a stand-in release image for the demo and
// the benchmark (the tests call the same code directly).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace {

using namespace orvane_standin::appimage;

// Printed by usage(), which returns exit status 2; main returns that for every malformed command
// line.
const char USAGE[] =
    "usage: orvane-standin-make-image <out> [--version V] [--label L] [--desktop TEXT]\n"
    "         [--omit ENTRY] [--fail-extract ENTRY STATUS MESSAGE] [--run stay:N|exit:N|signal:N]\n"
    "         [--marker PATH] [--size BYTES]\n";

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

// Splits "mode:N" at the first colon, so "exit:3" sets RunMode::Exit and run_value 3. Text with no
// colon, or with another mode, fails and leaves desc.run unchanged. A non-numeric N reads as 0
// through atoi.
bool parse_run(std::string_view text, ImageDescription& desc) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view mode = text.substr(0, colon);
  if (mode == "stay") {
    desc.run = RunMode::Stay;
  } else if (mode == "exit") {
    desc.run = RunMode::Exit;
  } else if (mode == "signal") {
    desc.run = RunMode::Signal;
  } else {
    return false;
  }
  desc.run_value = std::atoi(std::string(text.substr(colon + 1)).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The output path must come first, so an empty command line or one that starts with an option is
  // refused.
  if (args.empty() || args[0].rfind("--", 0) == 0) return usage();
  const std::string out = args[0];

  std::string version = "1.0.0";
  // A first pass takes --version, and the last one given wins. It runs first because release()
  // builds the description that every other option then edits.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--version") version = args[i + 1];
  }
  ImageDescription desc = release(version);
  std::uint64_t size = 0;

  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    const std::size_t left = args.size() - i - 1;
    // This is the only option with three values. With fewer left it falls through, takes one value
    // and ends in usage() as an unknown option.
    if (option == "--fail-extract" && left >= 3) {
      desc.failures[args[i + 1]] = ExtractFailure{std::atoi(args[i + 2].c_str()), args[i + 3]};
      i += 3;
      continue;
    }
    if (left < 1) return usage();
    const std::string& value = args[++i];
    if (option == "--version") {
      // read above
    } else if (option == "--label") {
      desc.label = value;
    } else if (option == "--desktop") {
      desc.entries[std::string(DESKTOP_ENTRY)] = value;
    } else if (option == "--omit") {
      desc.entries.erase(value);
    } else if (option == "--run") {
      if (!parse_run(value, desc)) return usage();
    } else if (option == "--marker") {
      desc.marker = value;
    } else if (option == "--size") {
      size = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return usage();
    }
  }

  // A non-empty result from write_image is an error message, which is printed before the program
  // exits with status 1.
  const std::string error = write_image(ORVANE_STANDIN_APPIMAGE_PROGRAM, out, desc, size);
  if (!error.empty()) {
    std::fprintf(stderr, "orvane-standin-make-image: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
