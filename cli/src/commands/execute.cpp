#include "commands/execute.h"

#include <string_view>

#include "commands/app.h"
#include "commands/capture.h"
#include "commands/doctor.h"
#include "commands/server_info.h"
#include "commands/workspaces.h"
#include "server/dispatch.h"

namespace orvane::commands {
namespace {

using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::base::Result;
using backend::real::RealBackend;

using Behaviour = Result<Outcome> (*)(cli::Cli& cli, const address::Context& context, RealBackend& backend);

// A command whose behaviour has not been built says so instead of
// pretending to succeed.
Result<Outcome> not_available(cli::Cli& cli, const address::Context&, RealBackend&) {
  std::string words = cli.command ? "orvane " + cli.command->words : "orvane";
  return fail(ErrorKind::Unsupported, "`" + words + "` is not available yet");
}

Result<Outcome> reported(Result<Report> report) {
  if (!report) return fail(std::move(report).error());
  return Outcome::of(std::move(*report));
}

template <class Sub>
const Sub& ws_sub(const cli::Cli& cli) {
  return std::get<Sub>(std::get<cli::Command::Ws>(cli.command->cmd).cmd.cmd);
}

Result<Outcome> run_ws_ls(cli::Cli&, const address::Context&, RealBackend& backend) {
  return reported(ws_ls(backend));
}
Result<Outcome> run_ws_tree(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return reported(ws_tree(ws_sub<cli::WsCmd::Tree>(cli).ws, context, backend));
}
Result<Outcome> run_ws_new(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(ws_new(ws_sub<cli::WsCmd::New>(cli).name, backend));
}
Result<Outcome> run_ws_rename(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  const auto& args = ws_sub<cli::WsCmd::Rename>(cli);
  return reported(ws_rename(args.ws, args.name, backend));
}
Result<Outcome> run_ws_stop(cli::Cli&, const address::Context&, RealBackend&) {
  return fail(ErrorKind::Unsupported,
              "`orvane ws stop` is not implemented yet — the control dialect has no workspace-stop request; it "
              "arrives with the multi-subscriber slice");
}
Result<Outcome> run_ws_rm(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(ws_rm(ws_sub<cli::WsCmd::Rm>(cli).ws, backend));
}
Result<Outcome> run_ws_attach(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(ws_attach(address::parse_workspace(ws_sub<cli::WsCmd::Attach>(cli).ws), backend));
}
Result<Outcome> run_ws_detach(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(ws_detach(ws_sub<cli::WsCmd::Detach>(cli).ws, backend));
}
Result<Outcome> run_status(cli::Cli&, const address::Context&, RealBackend& backend) {
  return reported(status(backend));
}
Result<Outcome> run_events(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(events(backend, cli.json));
}
Result<Outcome> run_agents(cli::Cli&, const address::Context&, RealBackend& backend) {
  return reported(agents(backend));
}
Result<Outcome> run_open_app(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(open_app(cli.path, cli.machine, backend));
}
Result<Outcome> run_doctor(cli::Cli&, const address::Context& context, RealBackend& backend) {
  return doctor(context, backend);
}
Result<Outcome> run_capture(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return reported(capture(std::get<cli::Command::Capture>(cli.command->cmd).args, context, backend));
}
Result<Outcome> run_machine_ls(cli::Cli&, const address::Context&, RealBackend& backend) {
  return reported(machine_ls(backend));
}
Result<Outcome> run_machine_link(cli::Cli&, const address::Context&, RealBackend&) {
  return fail(machine_links_refused());
}

// The local server commands reach this machine's server on their own.
template <Result<Outcome> (*Command)(cli::Cli&, const address::Context&)>
Result<Outcome> without_backend(cli::Cli& cli, const address::Context& context, RealBackend&) {
  return Command(cli, context);
}

struct Route {
  std::string_view words;  // "" is the bare `orvane`
  Behaviour run;
};

// Every command line of the grammar, by its command words.
const Route DISPATCH[] = {
    {"", run_open_app},
    {"ls", run_ws_ls},
    {"run", not_available},
    {"new", not_available},
    {"split", not_available},
    {"send", not_available},
    {"capture", run_capture},
    {"procs", not_available},
    {"agents", run_agents},
    {"wait", not_available},
    {"events", run_events},
    {"status", run_status},
    {"doctor", run_doctor},
    {"ws ls", run_ws_ls},
    {"ws tree", run_ws_tree},
    {"ws new", run_ws_new},
    {"ws rename", run_ws_rename},
    {"ws stop", run_ws_stop},
    {"ws rm", run_ws_rm},
    {"ws attach", run_ws_attach},
    {"ws detach", run_ws_detach},
    {"tab ls", not_available},
    {"tab new", not_available},
    {"tab close", not_available},
    {"tab rename", not_available},
    {"tab move", not_available},
    {"pane ls", not_available},
    {"pane split", not_available},
    {"pane close", not_available},
    {"machine ls", run_machine_ls},
    {"machine connect", run_machine_link},
    {"machine disconnect", run_machine_link},
    {"server start", without_backend<server::start_command>},
    {"server stop", without_backend<server::stop_command>},
    {"server restart", without_backend<server::restart_command>},
    {"server status", run_status},
    {"server logs", without_backend<server::logs_command>},
};

}  // namespace

Result<Outcome> execute(cli::Cli cli, const address::Context& context, RealBackend& backend) {
  std::string_view words = cli.command ? std::string_view(cli.command->words) : std::string_view();
  for (const auto& route : DISPATCH) {
    if (route.words == words) return route.run(cli, context, backend);
  }
  return not_available(cli, context, backend);
}

}  // namespace orvane::commands
