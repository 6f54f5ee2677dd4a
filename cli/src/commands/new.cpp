/*
 * Creates a workspace with a shell in its first tab, and can ask a desktop GUI to show it.
 * new_workspace sends a WorkspaceCreate request, spawns a shell in the new workspace at the
 * optional path, then files that pane into a new tab. Only after all three succeed is the GUI
 * asked, and a missing or unreachable GUI produces only a warning. The text output is the
 * workspace id; the JSON holds the id, the pane and whether a GUI took the request.
 */
#include "commands/new.h"

#include "commands/command.h"
#include "commands/steps.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
namespace machine = orvane_core::core::machine;
using orvane_core::base::Result;

// Whether a desktop application took the request to show the workspace. Only
// a reply of the wrong kind is an error: the workspace stands either way.
Result<bool> ask_gui_to_open(const machine::WorkspaceId& id, backend::Backend& backend, stdio::Warnings& warnings) {
  // The outer result carries a failed exchange, which becomes a warning below; the inner result
  // carries a reply of the wrong kind, which is returned as an error.
  auto answer = backend::send<control::ReplyOk::Bool>(backend, control::ControlRequest::GuiOpen{std::nullopt, id});
  if (!answer) {
    warnings.warn("could not ask the GUI to open it (" + answer.error().to_string() +
                  "); the workspace was made all the same");
    return false;
  }
  ORVANE_TRY_ASSIGN(auto taken, std::move(*answer));
  if (!taken.value) warnings.warn("no GUI is running on this machine; the workspace was made all the same");
  return taken.value;
}

}  // namespace

Result<Report> new_workspace(const std::optional<std::string>& path, bool open, backend::Backend& backend,
                             stdio::Warnings& warnings) {
  ORVANE_TRY_ASSIGN(auto tree, backend::ask<control::ReplyOk::WorkspaceTree>(
                                   backend, control::ControlRequest::WorkspaceCreate{std::nullopt, std::nullopt}));
  const machine::WorkspaceId id = tree.value->id;
  // The shell is started before any tab exists; the tab request then names it through the seed
  // built from the pane and the path.
  ORVANE_TRY_ASSIGN(std::uint64_t pane, backend.spawn_shell(id, path));
  ORVANE_TRY(backend::ask_any(backend,
                              control::ControlRequest::TabCreate{id, std::nullopt, seed_of(pane, path), std::nullopt}));
  // Stays false when --open was not given, so the JSON reports opened as false without asking
  // anything.
  bool opened = false;
  if (open) {
    ORVANE_TRY_ASSIGN(opened, ask_gui_to_open(id, backend, warnings));
  }

  json::Value value = json::Value::object();
  value.push("id", json::Value::string(id.to_string()));
  value.push("pane", json::Value::u64(pane));
  value.push("opened", json::Value::boolean(opened));
  // The id text alone is the human output, so a script can capture it directly.
  return Report{id.to_string(), std::move(value)};
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const Entry<command::New> command::New::entry{
    "new", "Create a workspace and its first tab, print the id",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::positional("path", "PATH"));
      c.args.push_back(parser::flag("open", "open", "Also open a window on it, if a GUI is running on this machine"));
    },
    [](const parser::Matches& m) {
      return command::New{m.text("path"), m.flag("open")};
    },
    [](const command::New& cmd, const commands::Inputs& in) {
      return commands::reported(commands::new_workspace(cmd.path, cmd.open, in.backend, in.warnings));
    }};

}  // namespace orvane::cli
