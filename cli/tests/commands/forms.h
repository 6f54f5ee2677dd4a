#pragma once
// Both forms of a command's report, each built alone, as the program builds
// the one it prints.

#include <gtest/gtest.h>

#include "commands/report.h"

namespace orvane::testing {

inline commands::Report& report_of(commands::Report& report) { return report; }
inline commands::Report& report_of(commands::Outcome& outcome) { return outcome.report; }

// What `run(Shown::Text)` gives, with the JSON of `run(Shown::Json)`; the
// first error of the two.
template <class Run>
auto both_forms(const Run& run) -> decltype(run(commands::Shown::Text)) {
  auto text = run(commands::Shown::Text);
  if (!text) return text;
  auto json = run(commands::Shown::Json);
  if (!json) return json;
  commands::Report& report = report_of(*text);
  EXPECT_TRUE(report.json_text.empty() && report.json.is_null()) << "only the text is built";
  EXPECT_EQ(report_of(*json).text, "") << "only the JSON is built";
  report.json_text = std::move(report_of(*json).json_text);
  return text;
}

}  // namespace orvane::testing
