#pragma once
// A pseudo-terminal for a test to hand a program as standard output or
// error, so the program sees a terminal; what it writes is read back byte
// for byte (the terminal is raw: no line feed becomes CR LF).

#include <filesystem>
#include <string>

#include "orvane_core/base/fd.h"

namespace orvane_core::testing {

class Terminal {
 public:
  // Fails the current test when no pseudo-terminal can be had.
  Terminal();

  // Give this to Launch::stdout_file or stderr_file.
  const std::filesystem::path& path() const { return path_; }
  // Everything written so far and not yet taken; call once the program has
  // ended. Nothing reads while it runs, so it may write a few kilobytes.
  std::string take();

 private:
  base::UniqueFd master_;
  // Kept open, so the terminal stays up between programs and reading never
  // sees its far end closed.
  base::UniqueFd slave_;
  std::filesystem::path path_;
};

}  // namespace orvane_core::testing
