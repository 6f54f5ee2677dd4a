#pragma once
// `orvane` alone, or with a directory: the desktop application of this
// machine, reached through a running one or started afresh.

#include <filesystem>
#include <optional>
#include <string>

#include "backend/backend.h"
#include "commands/report.h"
#include "orvane_core/core/machine.h"

namespace orvane::commands {

using orvane_core::base::Result;

// What became of a request to show something in a running desktop
// application.
struct GuiAnswer {
  bool taken = false;  // a running application took it
  // Why the server could not be asked (unreachable, time-out, refusal).
  std::optional<orvane_core::base::Error> unasked;
};

// Sends GuiOpen through the server; fails only when the server answers with
// something other than a yes or no.
Result<GuiAnswer> ask_gui_open(backend::Backend& backend, std::optional<std::string> path,
                               std::optional<orvane_core::core::machine::WorkspaceId> workspace);

// The bare `orvane [PATH]`.
Result<Report> open_app(const std::optional<std::filesystem::path>& path, const std::optional<std::string>& machine,
                        backend::Backend& backend);

// Whether the word after `orvane` names a directory to open rather than a
// mistyped command: it looks like a path, or something exists there.
bool names_a_path(const std::filesystem::path& word);
// "~", "~/rest" and "~\rest" with the home directory (HOME, else
// USERPROFILE); anything else unchanged.
std::filesystem::path expand_home(const std::filesystem::path& path);
// The path made absolute (not normalised), when it is a directory.
Result<std::filesystem::path> absolute_directory(const std::filesystem::path& path);

}  // namespace orvane::commands
