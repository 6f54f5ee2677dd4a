#pragma once
// What a command hands back: the text for people and the JSON value for
// scripts, and whether the process then ends with a status of its own.

#include <optional>
#include <string>

#include "orvane_core/base/json.h"

namespace orvane::commands {

struct Report {
  std::string text;                     // empty: nothing is printed
  orvane_core::base::json::Value json;  // null: nothing is printed
  // The JSON form already written, by the listings that write it straight
  // from the reply instead of building a tree of it; when not empty it is
  // printed instead of `json`.
  std::string json_text = {};
};

// Which form of a report will be printed. A long listing builds only that
// one: its JSON alone can take many times the table it would print.
enum class Shown { Text, Json };

struct Outcome {
  Report report;
  // Set: print the report, then end the process at once with this status.
  std::optional<int> exit_status;

  static Outcome of(Report report) { return Outcome{std::move(report), std::nullopt}; }
  static Outcome exit(Report report, int status) { return Outcome{std::move(report), status}; }
};

}  // namespace orvane::commands
