/*
 * Refuses any set machine option with an InvalidInput error that names the verb and the machine;
 * otherwise returns whatever the action returns, and the action runs only in that case.
 */
#include "server/guard.h"

namespace orvane::commands {

orvane_core::base::Result<Outcome> local_server(std::string_view verb, const std::optional<std::string>& machine,
                                                const std::function<orvane_core::base::Result<Outcome>()>& action) {
  // An empty machine string still counts as set.
  if (machine) {
    return orvane_core::base::fail(
        orvane_core::base::ErrorKind::InvalidInput,
        "`orvane server " + std::string(verb) + "` manages only the server on THIS machine — with -m " + *machine +
            " it would still have acted on the LOCAL server, so it was refused; a remote machine's server "
            "lifecycle is handled by the install/reconnect flows, not the CLI");
  }
  return action();
}

}  // namespace orvane::commands
