#pragma once
// The update outcome record: how an install ended, for whoever started it.

#include <filesystem>
#include <optional>
#include <string>

#include "orvane_core/base/error.h"

namespace orvane_core::daemon::install::outcome {

struct UpdateOutcome {
  std::string version;
  bool ok = false;
  std::optional<std::string> detail;  // the error message after a failure
};

// Compact JSON; "detail" is left out when absent.
std::string to_json(const UpdateOutcome& outcome);

// Where the record is written before it is renamed onto `target`: a hidden
// sibling named after the target and the writing process.
std::filesystem::path temporary_path(const std::filesystem::path& target, long pid);

// Replaces the file at `target` with the record in one rename, so a reader
// never sees half a record and a failure leaves the previous one intact.
base::Status write_outcome(const std::filesystem::path& target, const UpdateOutcome& outcome);

}  // namespace orvane_core::daemon::install::outcome
