#pragma once
// The program and arguments a pane runs.

#include <string>
#include <vector>

#include "orvane_core/base/record.h"

namespace orvane_core::daemon::protocol {

struct ShellSpec {
  std::string program;
  std::vector<std::string> args;
  // Whether `args` are the system's own defaults for `program` rather than
  // given explicitly.
  bool args_are_orvane_defaults = false;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<ShellSpec>(
        "ShellSpec", field("program", &ShellSpec::program), field("args", &ShellSpec::args).or_default(),
        field("args_are_orvane_defaults", &ShellSpec::args_are_orvane_defaults).or_default());
  }
  friend bool operator==(const ShellSpec&, const ShellSpec&) = default;
};

}  // namespace orvane_core::daemon::protocol
