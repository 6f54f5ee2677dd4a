/*
 * Runs a command in a new pane, waits for it, and passes its exit code on as the process status.
 * run resolves the workspace and spawns the pane through the backend; with --keep it also files
 * the pane into a new tab of that workspace before waiting. The report has no text, and its JSON
 * holds the pane, the status, whether the real code was known and whether the pane was kept. The
 * outcome ends the process with that status.
 */
#include "commands/run.h"

#include <optional>

#include "address/resolve.h"
#include "commands/command.h"
#include "commands/steps.h"
#include "output/warn.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::base::Result;
using orvane_core::core::session::WorkspaceId;

// --ws is looked up by name or id; orvane_WS is taken only when it is an id,
// and quietly ignored otherwise.
Result<std::optional<WorkspaceId>> workspace_of(const cli::RunArgs& args, const address::Context& context,
                                                backend::Backend& backend) {
  // Only --ws needs the layout to resolve names, so only this branch fetches it.
  if (args.ws) {
    ORVANE_TRY_ASSIGN(auto machine, fetch_machine(backend));
    ORVANE_TRY_ASSIGN(auto* found, resolve::workspace(machine.workspaces, address::parse_workspace(*args.ws)));
    return std::optional<WorkspaceId>(found->id);
  }
  if (context.env_ws) {
    // An environment value that is not a workspace id leads to no workspace rather than to an
    // error.
    if (auto id = WorkspaceId::from_str(*context.env_ws)) return std::optional<WorkspaceId>(*id);
  }
  return std::optional<WorkspaceId>();
}

}  // namespace

// Codes outside 0 to 255 map to 1: 3 stays 3, while 256 and -1 both become 1.
int exit_status_of(std::int32_t code) { return code >= 0 && code <= 255 ? code : 1; }

Result<Outcome> run(const cli::RunArgs& args, const address::Context& context, backend::Backend& backend,
                    stdio::Warnings& warnings) {
  ORVANE_TRY_ASSIGN(auto ws, workspace_of(args, context, backend));
  // Checked before spawning, so a kept pane is never started without a workspace to hold it.
  if (args.keep && !ws) {
    return fail(ErrorKind::InvalidInput,
                "`run --keep` keeps the pane alive, so it must be filed into a workspace — pass --ws, or run inside a "
                "orvane shell where $orvane_WS names one");
  }
  // ws is passed even without --keep; per the --ws help, it sets the pane's orvane_WS.
  ORVANE_TRY_ASSIGN(std::uint64_t pane, backend.run_spawn(backend::RunSpec{args.cmd, args.cwd, ws, args.keep}));
  if (args.keep) {
    orvane_core::core::machine::PaneSeed seed;
    seed.pane = pane;
    seed.cwd = args.cwd;
    // The tab is created before waiting, so the pane is filed while the command still runs; ws is
    // set here because of the check above.
    ORVANE_TRY(backend::ask_any(backend,
                                control::ControlRequest::TabCreate{*ws, std::nullopt, std::move(seed), std::nullopt}));
  }
  // An empty code means the wait ended without a known exit code.
  ORVANE_TRY_ASSIGN(auto code, backend.run_wait());
  // Starts at 1, and stays 1 when the code is unknown.
  int status = 1;
  if (code) {
    status = exit_status_of(*code);
  } else {
    warnings.warn(
        "the command exited but its real exit code could not be determined — exiting 1 as a stand-in, not as the "
        "command's own code");
  }
  json::Value value = json::Value::object();
  value.push("pane", json::Value::u64(pane));
  value.push("exit", json::Value::i64(status));
  value.push("exit_code_known", json::Value::boolean(code.has_value()));
  value.push("kept", json::Value::boolean(args.keep));
  return Outcome::exit(Report{"", std::move(value)}, status);
}

}  // namespace orvane::commands

namespace orvane::cli {

using parser::Arg;
using parser::CommandSpec;
using parser::Matches;

constinit const Entry<command::Run> command::Run::entry{
    "run", "Start a pane running a command, stream it, pass through the exit code",
    [](CommandSpec& c) {
      c.args.push_back(parser::flag("keep", "keep", "Keep the pane after the command exits"));
      c.args.push_back(parser::option("cwd", "cwd", "DIR", "Working directory for the command"));
      c.args.push_back(parser::option("ws", "ws", "WORKSPACE",
                                      "Sets the pane's orvane_WS and, with --keep, the workspace the kept pane is "
                                      "filed into; defaults to $orvane_WS inside a orvane shell"));
      Arg cmd = parser::positional("cmd", "CMD", "The command, after `--`: orvane run -- npm test", true);
      cmd.multiple = true;
      // Tokens after `--` go to cmd, as in the help's npm test example.
      cmd.after_dashes = true;
      c.args.push_back(std::move(cmd));
    },
    [](const Matches& m) {
      return command::Run{RunArgs{m.flag("keep"), m.text("cwd"), m.text("ws"), m.texts("cmd")}};
    },
    [](const command::Run& cmd, const commands::Inputs& in) {
      return commands::run(cmd.args, in.context, in.backend, in.warnings);
    }};

}  // namespace orvane::cli
