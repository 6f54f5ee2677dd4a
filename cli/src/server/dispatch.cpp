/*
 * Binds each server verb to its lifecycle call. local_server first refuses a set machine option,
 * and only then runs the lambda, so Local::from_environment is read only when the command goes
 * ahead.
 */
#include "server/dispatch.h"

#include <variant>

#include "server/guard.h"
#include "server/server.h"

namespace orvane::server {

using orvane_core::base::Result;

Result<commands::Outcome> start_command(cli::Cli& cli, const address::Context&) {
  return commands::local_server("start", cli.machine, [] { return start(Local::from_environment()); });
}

Result<commands::Outcome> stop_command(cli::Cli& cli, const address::Context&) {
  return commands::local_server("stop", cli.machine, [] { return stop(Local::from_environment()); });
}

Result<commands::Outcome> restart_command(cli::Cli& cli, const address::Context&) {
  // Stays false unless the parsed command is a server restart, so a missing or different command
  // asks for an in-place restart rather than a hard one.
  bool hard = false;
  if (cli.command) {
    if (const auto* group = std::get_if<cli::Command::Server>(&cli.command->cmd)) {
      if (const auto* restart = std::get_if<cli::ServerCmd::Restart>(&group->cmd.cmd)) hard = restart->hard;
    }
  }
  return commands::local_server("restart", cli.machine,
                                [hard] { return restart(Local::from_environment(), hard); });
}

Result<commands::Outcome> logs_command(cli::Cli& cli, const address::Context&) {
  return commands::local_server("logs", cli.machine, [] { return logs(Local::from_environment()); });
}

}  // namespace orvane::server
