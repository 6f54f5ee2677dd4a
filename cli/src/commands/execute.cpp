#include "commands/execute.h"

#include <string_view>

#include "commands/app.h"
#include "commands/capture.h"
#include "commands/doctor.h"
#include "commands/new_split.h"
#include "commands/panes.h"
#include "commands/procs.h"
#include "commands/run.h"
#include "commands/send.h"
#include "commands/server_info.h"
#include "commands/tabs.h"
#include "commands/wait.h"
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

// Only the form that will be printed, for the listings that may be long.
Shown shown_of(const cli::Cli& cli) { return cli.json ? Shown::Json : Shown::Text; }

Result<Outcome> run_ws_ls(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(ws_ls(backend, shown_of(cli)));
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
template <class Sub>
const Sub& tab_sub(const cli::Cli& cli) {
  return std::get<Sub>(std::get<cli::Command::Tab>(cli.command->cmd).cmd.cmd);
}
template <class Sub>
const Sub& pane_sub(const cli::Cli& cli) {
  return std::get<Sub>(std::get<cli::Command::Pane>(cli.command->cmd).cmd.cmd);
}

Result<Outcome> run_tab_ls(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return reported(tab_ls(tab_sub<cli::TabCmd::Ls>(cli).ws, context, backend));
}
Result<Outcome> run_tab_new(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  const auto& args = tab_sub<cli::TabCmd::New>(cli);
  return reported(tab_new(args.ws, args.cwd, args.pane, context, backend));
}
Result<Outcome> run_tab_close(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  return reported(tab_close(tab_sub<cli::TabCmd::Close>(cli).tab, backend));
}
Result<Outcome> run_tab_rename(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  const auto& args = tab_sub<cli::TabCmd::Rename>(cli);
  return reported(tab_rename(args.tab, args.name, backend));
}
Result<Outcome> run_tab_move(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  const auto& args = tab_sub<cli::TabCmd::Move>(cli);
  return reported(tab_move(args.tab, args.index, backend));
}
Result<Outcome> run_pane_ls(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  const auto& args = pane_sub<cli::PaneCmd::Ls>(cli);
  return reported(pane_ls(args.ws, args.all, backend, shown_of(cli)));
}
Result<Outcome> run_pane_close(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  const auto& args = pane_sub<cli::PaneCmd::Close>(cli);
  return pane_close(args.targets, args.orphans, context, backend);
}
Result<Outcome> run_procs(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return reported(procs(std::get<cli::Command::Procs>(cli.command->cmd).target, context, backend, shown_of(cli)));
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

template <class Variant>
const Variant& top(const cli::Cli& cli) {
  return std::get<Variant>(cli.command->cmd);
}

Result<Outcome> run_run(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return run(top<cli::Command::Run>(cli).args, context, backend);
}
Result<Outcome> run_new(cli::Cli& cli, const address::Context&, RealBackend& backend) {
  const auto& args = top<cli::Command::New>(cli);
  return reported(new_workspace(args.path, args.open, backend));
}
Result<Outcome> run_split(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return reported(split(top<cli::Command::Split>(cli).args, context, backend));
}
Result<Outcome> run_pane_split(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  const auto& pane = std::get<cli::Command::Pane>(cli.command->cmd).cmd;
  return reported(split(std::get<cli::PaneCmd::Split>(pane.cmd).args, context, backend));
}
Result<Outcome> run_send(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return reported(send(top<cli::Command::Send>(cli).args, context, backend));
}
Result<Outcome> run_wait(cli::Cli& cli, const address::Context& context, RealBackend& backend) {
  return wait(top<cli::Command::Wait>(cli).args, context, backend);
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
    {"run", run_run},
    {"new", run_new},
    {"split", run_split},
    {"send", run_send},
    {"capture", run_capture},
    {"procs", run_procs},
    {"agents", run_agents},
    {"wait", run_wait},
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
    {"tab ls", run_tab_ls},
    {"tab new", run_tab_new},
    {"tab close", run_tab_close},
    {"tab rename", run_tab_rename},
    {"tab move", run_tab_move},
    {"pane ls", run_pane_ls},
    {"pane split", run_pane_split},
    {"pane close", run_pane_close},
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
