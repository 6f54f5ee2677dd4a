/*
 * Dispatches the parsed command line. Without a command it opens the desktop app. Otherwise it
 * builds one Inputs, with warnings going to standard error, and recurses through command groups
 * until a leaf's `entry.run` handles it.
 */
#include "commands/execute.h"

#include <variant>

#include "commands/app.h"
#include "commands/command.h"
#include "output/warn.h"

namespace orvane::commands {
namespace {

using orvane_core::base::Result;
using backend::real::RealBackend;

// The parsed record names the command; a group hands on to the command it holds.
template <class T>
Result<Outcome> run(const T& command, const Inputs& inputs) {
  // A group holds a variant of its subcommands; each one is visited in turn until a non-group is
  // reached.
  if constexpr (cli::is_group<T>) {
    return std::visit([&](const auto& held) { return run(held, inputs); }, command.cmd.cmd);
  } else {
    return T::entry.run(command, inputs);
  }
}

}  // namespace

Result<Outcome> reported(Result<Report> report) {
  if (!report) return orvane_core::base::fail(std::move(report).error());
  return Outcome::of(std::move(*report));
}

Result<Outcome> execute(cli::Cli cli, const address::Context& context, RealBackend& backend) {
  if (!cli.command) return reported(open_app(cli.path, cli.machine, backend));
  // The same backend is passed twice, once through the interface and once as the concrete type.
  Inputs inputs{context, backend, backend, cli.machine, cli.json, stdio::stderr_warnings()};
  return std::visit([&](const auto& command) { return run(command, inputs); }, cli.command->cmd);
}

}  // namespace orvane::commands
