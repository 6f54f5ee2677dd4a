#include "commands/execute.h"

#include <string_view>

#include "server/dispatch.h"

namespace orvane::commands {
namespace {

using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::base::Result;

using Behaviour = Result<Outcome> (*)(cli::Cli& cli, const address::Context& context);

// A command whose behaviour has not been built says so instead of
// pretending to succeed.
Result<Outcome> not_available(cli::Cli& cli, const address::Context&) {
  std::string words = cli.command ? "orvane " + cli.command->words : "orvane";
  return fail(ErrorKind::Unsupported, "`" + words + "` is not available yet");
}

struct Route {
  std::string_view words;  // "" is the bare `orvane`
  Behaviour run;
};

// Every command line of the grammar, by its command words.
const Route DISPATCH[] = {
    {"", not_available},
    {"ls", not_available},
    {"run", not_available},
    {"new", not_available},
    {"split", not_available},
    {"send", not_available},
    {"capture", not_available},
    {"procs", not_available},
    {"agents", not_available},
    {"wait", not_available},
    {"events", not_available},
    {"status", not_available},
    {"doctor", not_available},
    {"ws ls", not_available},
    {"ws tree", not_available},
    {"ws new", not_available},
    {"ws rename", not_available},
    {"ws stop", not_available},
    {"ws rm", not_available},
    {"ws attach", not_available},
    {"ws detach", not_available},
    {"tab ls", not_available},
    {"tab new", not_available},
    {"tab close", not_available},
    {"tab rename", not_available},
    {"tab move", not_available},
    {"pane ls", not_available},
    {"pane split", not_available},
    {"pane close", not_available},
    {"machine ls", not_available},
    {"machine connect", not_available},
    {"machine disconnect", not_available},
    {"server start", server::start_command},
    {"server stop", server::stop_command},
    {"server restart", server::restart_command},
    {"server status", not_available},
    {"server logs", server::logs_command},
};

}  // namespace

Result<Outcome> execute(cli::Cli cli, const address::Context& context) {
  std::string_view words = cli.command ? std::string_view(cli.command->words) : std::string_view();
  for (const auto& route : DISPATCH) {
    if (route.words == words) return route.run(cli, context);
  }
  return not_available(cli, context);
}

}  // namespace orvane::commands
